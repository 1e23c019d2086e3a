#include "base/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veskar {
namespace {

TEST(Cp437UpperHalf, EachByteIsItsOwnCharacter) {
  const Cp437UpperHalf& table = cp437_upper_half();
  ASSERT_TRUE(table.opened) << "errno " << table.error;
  const struct {
    unsigned byte;
    const char* utf8;
  } rows[] = {
      {0x80, "\xc3\x87"},      // C cedilla, the first
      {0x82, "\xc3\xa9"},      // e acute
      {0xb0, "\xe2\x96\x91"},  // light shade
      {0xc4, "\xe2\x94\x80"},  // the bulletin's single rule
      {0xcd, "\xe2\x95\x90"},  // and its double rule
      {0xe1, "\xc3\x9f"},      // sharp s
      {0xff, "\xc2\xa0"},      // no-break space, the last
  };
  for (const auto& row : rows) EXPECT_EQ(table.utf8[row.byte - 0x80], row.utf8) << row.byte;
  // No byte left out and no two bytes alike: each is a character of more than one byte.
  const std::set<std::string> distinct(table.utf8.begin(), table.utf8.end());
  EXPECT_EQ(distinct.size(), table.utf8.size());
  for (const std::string& utf8 : table.utf8) EXPECT_GE(utf8.size(), 2u);
  EXPECT_EQ(table.error, 0);
}

}  // namespace
}  // namespace veskar
