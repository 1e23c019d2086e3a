#include "check/line_heuristics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskar {
namespace {

// Columns 1-12 the name, 13 a blank, 14-24 the size, 25 on the rest.
const std::string kName = "FILE.ZIP    ";
const std::string kEmpty = "an empty line, which counts as a file";
const std::string kShort = "shorter than 12 bytes, which counts as a file";
const std::string kTouches = "the size column touches the text after it (column 25)";

std::string not_plain(const std::string& size) {
  return "the size column is not a plain whole number: \"" + size + "\"";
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
      {kName + " " + "       3.5%", {not_plain("       3.5%")}},
      {kName + " " + "         -5", {not_plain("         -5")}},
      {kName + " " + "        +.5", {not_plain("        +.5")}},
      {kName + " " + "      1,024" + "X", {kTouches, not_plain("      1,024")}},
      // A heading's words over the size column are no size; nor is a blank size column.
      {"Uploads of the week", {}},
      {kName + " " + "  see below", {}},
      {kName + " " + "        ---", {}},
      {std::string(34, ' ') + "continued", {}},
      {"A.ZIP", {kShort}},
  };
  for (const auto& row : rows) EXPECT_EQ(line_suspicions(row.line), row.why) << row.line;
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

}  // namespace
}  // namespace veskar
