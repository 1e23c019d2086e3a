#include "check/line_heuristics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "areas/listing_scan.h"
#include "files/channels.h"
#include "files/fake_host.h"
#include "files/files_state.h"
#include "tests/support/scratch_dir.h"
#include "text/display.h"

namespace veskar {
namespace {

// Columns 1-12 the name, 13 a blank, 14-24 the size, 25 on the rest.
const std::string kName = "FILE.ZIP    ";
const std::string kEmpty = "an empty line, which counts as a file";
const std::string kShort = "shorter than 12 bytes, which counts as a file";
const std::string kTouches = "the size column touches the text after it (column 25)";

std::string not_plain(const std::string& size) {
  return "the size column is not a plain whole number: \"" + shown_name(size) + "\"";
}

std::string no_size(const std::string& bytes, const std::string& size) {
  return "the size column adds " + bytes + (bytes == "1" ? " byte" : " bytes") +
         " to a line that shows no size: \"" + shown_name(size) + "\"";
}

TEST(LineSuspicions, Table) {
  const struct {
    std::string line;
    std::vector<std::string> why;
  } rows[] = {
      {kName + " " + "        100" + " 01-15-26 A file", {}},
      {"", {kEmpty}},
      {"SHORT.ZIP", {kShort}},
      {"ABCDEFG.ZIP", {kShort}},          // 11 bytes
      {"ABCDEFGH.ZIP", {}},               // 12: a name alone, with no size, is as meant
      {kName + " " + "        100", {}},  // ends at column 24
      {kName + " " + "        100" + "X", {kTouches}},
      {kName + " " + "        100" + " ", {}},
      {kName + " " + "12345678901" + "01-15-26", {kTouches}},
      {kName + " " + "      1 024", {not_plain("      1 024")}},
      {kName + " " + "      1,024", {not_plain("      1,024")}},
      {kName + " " + "        3.5", {not_plain("        3.5")}},
      {kName + " " + "       3.5%", {}},  // the run stops here, and the area's error says so
      {kName + " " + "       100%", {not_plain("       100%")}},
      {kName + " " + "         -5", {not_plain("         -5")}},
      {kName + " " + "        +.5", {not_plain("        +.5")}},
      {kName + " " + "      1,024" + "X", {kTouches, not_plain("      1,024")}},
      {kName + " " + "          0" + "1-15-26", {}},  // adds nothing
      // A heading's words over the size column are no size; nor is a blank size column.
      {"Uploads of the week", {}},
      {kName + " " + "  see below", {}},
      {kName + " " + "        ---", {}},
      {std::string(34, ' ') + "continued", {}},
      {"A.ZIP", {kShort}},
      // A heading's number in the size columns.
      {"===== Area 123: Utilities", {no_size("3", "3: Utilitie")}},
      {"=== Area 12345 ===", {no_size("5", "5 ===")}},
      {"====== Area 1 ======", {}},
      {"===== Version 2.5 =====", {no_size("2.5", " 2.5 =====")}},
  };
  for (const auto& row : rows) EXPECT_EQ(line_suspicions(row.line), row.why) << row.line;
}

// The corpus of listing shapes (testdata/listing_shapes.txt, whose head says how it is
// written): every line gives exactly the warnings of its verdict.
struct ShapeLine {
  std::string shape;
  int number;  // the corpus file's line
  std::string verdict;
  std::string line;
};

std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<ShapeLine> listing_shapes() {
  constexpr std::size_t kMargin = 18;  // the '|' before the listing line
  std::ifstream in(std::string(VESKAR_SOURCE_DIR) + "/src/check/testdata/listing_shapes.txt",
                   std::ios::binary);
  std::vector<ShapeLine> lines;
  std::string shape;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (text.rfind("## ", 0) == 0) {
      shape = text.substr(3);
      continue;
    }
    if (text.empty() || text[0] == '#') continue;
    if (text.size() <= kMargin || text[kMargin] != '|') {
      ADD_FAILURE() << "line " << number << " has no margin";
      continue;
    }
    std::string line = unescaped(text.substr(kMargin + 1));
    if (!line.empty() && line.back() == '$') line.pop_back();
    const std::size_t end = text.find_last_not_of(' ', kMargin - 1);
    lines.push_back({shape, number, text.substr(0, end + 1), line});
  }
  return lines;
}

std::vector<std::string> warnings_of(const std::string& verdict, const std::string& line) {
  const std::string size = line.size() < 13 ? "" : line.substr(13, 11);
  std::istringstream words(verdict);
  std::vector<std::string> why;
  for (std::string word; words >> word;) {
    if (word == "quiet") continue;
    if (word == "empty") {
      why.push_back(kEmpty);
    } else if (word == "short") {
      why.push_back(kShort);
    } else if (word == "touches") {
      why.push_back(kTouches);
    } else if (word == "plain") {
      why.push_back(not_plain(size));
    } else if (word == "nosize") {
      std::string bytes;
      words >> bytes;
      why.push_back(no_size(bytes, size));
    } else {
      ADD_FAILURE() << "no such verdict: " << word;
    }
  }
  return why;
}

TEST(LineSuspicions, ListingShapesOfTheBoards) {
  const std::vector<ShapeLine> lines = listing_shapes();
  std::map<std::string, int> loud;
  std::map<std::string, int> quiet;
  for (const ShapeLine& s : lines) {
    EXPECT_EQ(line_suspicions(s.line), warnings_of(s.verdict, s.line))
        << "listing_shapes.txt:" << s.number << " (" << s.shape << "): \"" << shown_name(s.line)
        << "\"";
    (s.verdict == "quiet" ? quiet : loud)[s.shape] += 1;
  }
  // Every shape has its lines, and the file was read to its end.
  for (const char* shape : {"headings with area numbers", "rules", "box drawing",
                            "continuation lines", "uploader lines", "summary lines",
                            "file lines with the size right-aligned in columns 14-24",
                            "file lines whose size the rules read otherwise than it is written",
                            "file lines whose size goes on past column 24", "short lines"}) {
    EXPECT_GT(loud[shape] + quiet[shape], 0) << shape;
  }
  EXPECT_EQ(loud["rules"], 0);
  EXPECT_EQ(loud["file lines with the size right-aligned in columns 14-24"], 0);
}

TEST(SuspiciousLines, NumbersEveryLineAndKeepsTheFirstFindings) {
  std::vector<SuspiciousLine> shown;
  SuspiciousLines watch(shown);
  watch.line(kName + " " + "        100");
  for (int i = 0; i < 11; ++i) watch.line("");
  watch.line(kName + " " + "      1,024" + "X");  // line 13: two findings, neither kept
  EXPECT_EQ(watch.count(), 13);
  ASSERT_EQ(shown.size(), kSuspiciousShown);
  EXPECT_EQ(shown.front().number, 2);
  EXPECT_EQ(shown.front().why, kEmpty);
  EXPECT_EQ(shown.back().number, 11);
}

// What the read-ahead's workers note of a listing's lines, taken by the watch, is what the
// watch finds in the lines themselves: the same findings kept, under the same line numbers,
// with the same marks of acceptance, and the same counts, however the lines come in batches
// and whether the findings kept run out in a batch or not.
TEST(SuspiciousLines, TheNotesOfTheLinesAreWhatTheLinesShow) {
  std::vector<std::string> lines;
  lines.push_back(kName + " " + "        100");
  lines.push_back("");
  lines.push_back(kName + " " + "      1,024" + "X");  // two findings
  lines.push_back("--- Files ---");
  lines.push_back("SHORT");
  for (int i = 0; i < 6; ++i) {
    lines.push_back(kName + " " + "        3.5K");
    lines.push_back(kName + " " + "         77");
  }
  lines.push_back("Total:   " + std::string(5, ' ') + "  12 files");
  lines.push_back("");
  const auto accepts = [](std::string_view kind) { return kind == "short_line"; };
  std::vector<SuspiciousLine> seen;
  SuspiciousLines watch(seen, accepts);
  for (const std::string& line : lines) watch.line(line);
  ASSERT_GT(watch.count(), static_cast<long>(kSuspiciousShown));
  ASSERT_GT(watch.accepted(), 0);
  for (const std::size_t batch : {std::size_t{1}, std::size_t{4}, lines.size()}) {
    SCOPED_TRACE(batch);
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    LineNotes notes;
    for (std::size_t at = 0; at < views.size(); at += batch) {
      const std::size_t count = std::min(batch, views.size() - at);
      ASSERT_TRUE(note_suspicions(std::span(views).subspan(at, count), at + 1, notes));
    }
    std::vector<SuspiciousLine> taken;
    SuspiciousLines from_notes(taken, accepts);
    from_notes.noted(notes);
    EXPECT_EQ(from_notes.count(), watch.count());
    EXPECT_EQ(from_notes.accepted(), watch.accepted());
    ASSERT_EQ(taken.size(), seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(taken[i].number, seen[i].number) << i;
      EXPECT_EQ(taken[i].why, seen[i].why) << i;
      EXPECT_EQ(std::string_view(taken[i].kind), seen[i].kind) << i;
      EXPECT_EQ(taken[i].accepted, seen[i].accepted) << i;
    }
  }
}

// The generator's boards, whose bulletins are right, read as the check reads them: every
// listing through the scan, every line shown to the watch, and not one warning.
TEST(SuspiciousLines, NoneOnTheGeneratorsBoards) {
  const struct {
    int areas;
    int lines;
    int seed;
  } boards[] = {{2000, 30, 1}, {20000, 10, 3}};
  for (const auto& b : boards) {
    testing::ScratchDir board;
    const std::string command =
        "python3 " VESKAR_SOURCE_DIR "/tools/make_board.py synthetic --areas " +
        std::to_string(b.areas) + " --lines " + std::to_string(b.lines) + " --seed " +
        std::to_string(b.seed) + " " + board.path() + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The configuration held open on channel 1 as the run holds it, and with it the host's
    // view of the board and the listings of its directories, which would otherwise be taken
    // again for every listing.
    Files files(posix_host());
    open_channel(files, "VESKAR.CFG", 1, Mode::kInput);
    std::vector<SuspiciousLine> shown;
    SuspiciousLines watch(shown);
    double lines = 0;
    for (int area = 1; area <= b.areas; ++area) {
      const std::string number = std::to_string(area);
      const Bytes listing = "LISTS\\A" + std::string(7 - number.size(), '0') + number + ".LST";
      lines += scan_listing(files, listing, 3, nullptr, &watch, area).count;
    }
    close_channels(files, {1});
    EXPECT_GT(lines, 0.875 * b.areas * b.lines) << command;  // about 15 lines in 16 count
    EXPECT_EQ(watch.count(), 0) << command;
    for (const SuspiciousLine& s : shown) ADD_FAILURE() << "line " << s.number << ": " << s.why;
  }
}

}  // namespace
}  // namespace veskar
