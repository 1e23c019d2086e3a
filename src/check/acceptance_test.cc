/*
 * Tests that accepted warnings cover the board or just their areas, and that arguments which do
 * not read are refused with a reason.
 */
#include "check/acceptance.h"

#include <gtest/gtest.h>

namespace veskar {
namespace {

TEST(AcceptedWarningsTest, ANameForTheBoardOrForItsAreas) {
  AcceptedWarnings accepted;
  std::string why;
  ASSERT_TRUE(accepted.add("many_areas", &why)) << why;
  // Both entries live in one object, so the rows also show that the areas of one kind do not
  // narrow the other.
  ASSERT_TRUE(accepted.add("line_feeds:3,10-12", &why)) << why;
  const struct {
    const char* kind;
    long area;  // 0: outside the areas
    bool accepted;
  } rows[] = {
      {"many_areas", 0, true},   {"many_areas", 7, true},
      {"line_feeds", 3, true},   {"line_feeds", 9, false},  // 10 - 1
      {"line_feeds", 10, true},  {"line_feeds", 12, true},
      {"line_feeds", 13, false}, {"line_feeds", 0, false},  // areas given: never outside them
      {"utf8", 0, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(accepted.accepts(row.kind, row.area), row.accepted) << row.kind << " " << row.area;
  }
}

TEST(AcceptedWarningsTest, NamesAndAreasThatDoNotReadAreRefused) {
  // "overflows" is refused as an unknown name, "line_feeds:1234567890" for its ten digits, one
  // more than an area number may have.
  for (const char* given :
       {"", "overflows", "line_feeds:", "line_feeds:0", "line_feeds:3,", "line_feeds:5-3",
        "line_feeds:a", "line_feeds:1234567890", "line_feeds:-3"}) {
    AcceptedWarnings accepted;
    std::string why;
    EXPECT_FALSE(accepted.add(given, &why)) << given;
    EXPECT_FALSE(why.empty()) << given;
  }
}

}  // namespace
}  // namespace veskar
