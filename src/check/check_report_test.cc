#include "check/check_report.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace veskar
