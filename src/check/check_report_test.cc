#include "check/check_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskar {
namespace {

// A report caught whole, as the check writes it: the areas handed over one by one, each counted
// first as the check counts it.
class Caught final : public ReportOutput {
 public:
  bool put(const std::string& text) override {
    text_ += text;
    return true;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::string report(ReportForm form, BoardCheck check, const std::vector<AreaCheck>& areas) {
  Caught out;
  ReportWriter writer(form, out);
  for (const AreaCheck& a : areas) {
    count_area(check.areas, a);
    EXPECT_TRUE(writer.area_done(check, a));
  }
  EXPECT_TRUE(writer.finish(check));
  return out.text();
}

// Three columns go to the dots and the rest is split between the two ends, the head taking the odd
// one: width 10 leaves 7, so 4 characters in front and 3 behind.
TEST(CheckReportTest, LongTextIsShortenedInTheMiddle) {
  const struct {
    std::string text;
    std::size_t width;
    std::string shortened;
  } rows[] = {
      {"/srv/board/LISTS", 16, "/srv/board/LISTS"},  // fits exactly
      {"/srv/board/LISTS", 15, "/srv/b.../LISTS"},
      {"/srv/board/LISTS", 10, "/srv...STS"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 5,
       "\xc3\xa9...\xc3\xa9"},  // by characters
  };
  for (const auto& row : rows) {
    EXPECT_EQ(shortened_in_the_middle(row.text, row.width), row.shortened) << row.text;
  }
}

TEST(CheckReportTest, TableFitsEightyColumnsAndJsonKeepsPathsWhole) {
  BoardCheck check;
  check.directory = "/srv/" + std::string(200, 'd');
  check.config = {"VESKAR.CFG", "C:\\VESKAR.CFG", check.directory + "/VESKAR.CFG"};
  check.config_read = true;
  check.title = "A \"quoted\" \\x1b title";
  check.database_read = true;
  check.records = 1;
  AreaCheck area;
  area.number = 1;
  area.description = std::string(40, 'D');
  area.listing = "LISTS\\UPLOADS.LST";
  area.host_path = check.directory + "/LISTS/UPLOADS.LST";
  area.scanned = true;
  area.files = 12;
  area.bytes = 3456789;
  area.stop = Stop{53, "error 53 (File not found) " + std::string(150, 'w') + " and more words"};
  check.total_files = 12;
  check.total_bytes = 80894929.5;  // a total with a fraction, from a size such as 3.5
  const std::string table = report(ReportForm::kTable, check, {area});
  std::size_t start = 0;
  while (start < table.size()) {
    const std::size_t end = table.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 80u) << table.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_NE(table.find("none           12       3,456,789"), std::string::npos) << table;

  const std::string json = report(ReportForm::kJson, check, {area});
  EXPECT_NE(json.find("\"host_path\": \"" + area.host_path + "\""), std::string::npos);
  EXPECT_NE(json.find("\"title\": \"A \\\"quoted\\\" \\\\x1b title\""), std::string::npos) << json;
  // Every total a JSON number, exactly its value, with the bulletin's text beside it.
  for (const char* part : {"\"files\": 12, \"files_text\": \"12\", \"bytes\": 3456789, "
                           "\"bytes_text\": \"3,456,789\"",
                           "\"totals\": {\"warnings\": [], \"files\": 12, \"files_text\": \"12\", "
                           "\"bytes\": 80894929.5, \"bytes_text\": \"80,894,930\"}"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// Areas 1 to 8 and 12 on an unmapped drive D:, 9 on E:, 10 and 11 with line feeds alone: one
// cause each for the table and the problems, an entry each in the JSON. Area 1's number is
// part of area 12's, which must not keep them apart.
TEST(CheckReportTest, ACauseThatAreasShareIsGivenOnce) {
  BoardCheck check;
  check.config_read = true;
  check.database_read = true;
  std::vector<AreaCheck> areas;
  for (long n = 1; n <= 12; ++n) {
    AreaCheck a;
    a.number = n;
    const std::string drive = n == 9 ? "E" : "D";
    a.listing = drive + ":\\FILES\\A" + std::to_string(n) + ".LST";
    if (n == 10 || n == 11) {
      a.listing = "LISTS\\A" + std::to_string(n) + ".LST";
      a.scanned = true;
      a.line_ends = LineEndStyle::kLineFeedsAlone;
      a.warnings.push_back({"line_feeds", 0, "warning: line feeds alone: read as one line"});
    } else {
      a.stop = Stop{53,
                    "error 53 (File not found) opening the listing of area " + std::to_string(n) +
                        ": " + a.listing + ": drive " + drive + ": is not mapped",
                    Step::kListingScan, n};
    }
    areas.push_back(a);
  }
  const struct {
    ReportForm form;
    // The cause's text in full; the D: cause's also in the result, where the run stops.
    std::size_t d_texts, e_texts, line_feeds_texts;
    std::vector<std::string> parts;
  } rows[] = {
      // In full where first met and once after the areas; short in each area after.
      {ReportForm::kTable,
       3,
       1,
       2,
       {"error 53 (File not found) opening the listing of area 12: as area 1\n",
        "warning: line feeds alone [line_feeds]: as area 10\n",
        "9 areas (1, 2, 3, 4, 5 and 4 more), as area 1: D:\\FILES\\A1.LST\n      error 53",
        "2 areas (10, 11), as area 10: LISTS\\A10.LST\n      warning: line feeds"}},
      // Only after the areas, an area's own cause under its heading.
      {ReportForm::kProblems,
       2,
       1,
       1,
       {"9 areas (1, 2, 3, 4, 5 and 4 more), as area 1: D:\\FILES\\A1.LST\n      error 53",
        "2 areas (10, 11), as area 10: LISTS\\A10.LST\n      warning: line feeds",
        "Area 9: E:\\FILES\\A9.LST\n      error 53"}},
      {ReportForm::kJson, 10, 1, 2, {"\"kind\": \"line_feeds\", \"line\": 0"}},
  };
  for (const auto& row : rows) {
    const std::string text = report(row.form, check, areas);
    EXPECT_EQ(occurrences(text, "is not mapped"), row.d_texts + row.e_texts) << text;
    EXPECT_EQ(occurrences(text, "drive E: is not mapped"), row.e_texts) << text;
    EXPECT_EQ(occurrences(text, "read as one line"), row.line_feeds_texts) << text;
    for (const std::string& part : row.parts)
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

// Every warning of an area is in its JSON entry, the suspicious lines with their names, and an
// accepted one says so; the table shows each name beside its warning.
TEST(CheckReportTest, EveryWarningOfAnAreaIsInItsJsonWithItsName) {
  BoardCheck check;
  check.config_read = true;
  check.database_read = true;
  AreaCheck a;
  a.number = 4;
  a.listing = "LISTS\\A.LST";
  a.scanned = true;
  a.line_ends = LineEndStyle::kMixed;
  a.warnings.push_back({"mixed_line_ends", 0, "warning: mixed line ends", true});
  a.suspicious.push_back({3, "the size column touches", "touches_column_25", false});
  a.suspicious_total = 1;
  const std::string json = report(ReportForm::kJson, check, {a});
  EXPECT_NE(json.find("\"warnings\": [{\"kind\": \"mixed_line_ends\", \"line\": 0, \"text\": "
                      "\"warning: mixed line ends\", \"accepted\": true}, {\"kind\": "
                      "\"touches_column_25\", \"line\": 3, \"text\": \"line 3: the size column "
                      "touches\", \"accepted\": false}]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"warnings\": 1,\n  \"accepted_warnings\": 1,\n"), std::string::npos)
      << json;
  const std::string table = report(ReportForm::kTable, check, {a});
  EXPECT_NE(table.find("warning: mixed line ends [mixed_line_ends, accepted]\n"), std::string::npos)
      << table;
  EXPECT_NE(table.find("line 3: the size column touches [touches_column_25]\n"), std::string::npos)
      << table;
  EXPECT_NE(table.find("with 1 warning and 1 accepted warning.\n"), std::string::npos) << table;
  // The problems leave the accepted one out, and count it.
  const std::string problems = report(ReportForm::kProblems, check, {a});
  EXPECT_EQ(problems.find("mixed line ends"), std::string::npos) << problems;
}

}  // namespace
}  // namespace veskar
