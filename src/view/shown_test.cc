#include "view/shown.h"

#include <gtest/gtest.h>

#include <string>

namespace veskar::view {
namespace {

TEST(ViewShownBytes, Utf8StaysAndEverythingElseIsEscaped) {
  struct Row {
    std::string bytes;
    std::string shown;
  };
  const Row rows[] = {
      {"/srv/board/BULLETIN.BBS", "/srv/board/BULLETIN.BBS"},
      {"caf\xc3\xa9 \xe2\x95\x90 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x95\x90 \xf0\x9f\x98\x80"},
      {"\x1b]52;c;aGk=\x07", "\\x1b]52;c;aGk=\\x07"},  // would set the terminal's clipboard
      {std::string("\0\n\x7f", 3), "\\x00\\x0a\\x7f"},
      {"\x1f \x7e", "\\x1f ~"},  // 31 and 127 are controls, 32 and 126 not
      {"\xc2\x9b"
       "2J \xc2\x9f \xc2\xa0",
       "\\xc2\\x9b"
       "2J \\xc2\\x9f \xc2\xa0"},                           // C1 ends at 9F
      {"x\xe2\x80\xaegpj.exe", "x\\xe2\\x80\\xaegpj.exe"},  // U+202E turns it round
      {"\xe2\x80\xa8 \xe2\x81\xa9 \xd8\x9c",
       "\\xe2\\x80\\xa8 \\xe2\\x81\\xa9 \\xd8\\x9c"},                 // U+2028, U+2069, U+061C
      {"\xe2\x80\xa7 \xe2\x80\xaf", "\xe2\x80\xa7 \xe2\x80\xaf"},     // U+2027, U+202F stay
      {"\xe9t\xe9", "\\xe9t\\xe9"},                                   // Latin-1, not UTF-8
      {"\x80\xbf", "\\x80\\xbf"},                                     // stray continuation bytes
      {"\xc0\xaf \xc1\xbf", "\\xc0\\xaf \\xc1\\xbf"},                 // overlong two-byte forms
      {"\xe0\x9f\xbf \xe0\xa0\x80", "\\xe0\\x9f\\xbf \xe0\xa0\x80"},  // overlong, then U+0800
      {"\xed\xa0\x80 \xed\x9f\xbf", "\\xed\\xa0\\x80 \xed\x9f\xbf"},  // a surrogate, then U+D7FF
      {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},                   // overlong four-byte form
      {"\xf4\x8f\xbf\xbf \xf4\x90\x80\x80", "\xf4\x8f\xbf\xbf \\xf4\\x90\\x80\\x80"},  // U+10FFFF
      {"\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
      {"cut \xe2\x95", "cut \\xe2\\x95"},  // a character cut short at the end
      {"\xe2\x95x", "\\xe2\\x95x"},        // and in the middle
  };
  for (const Row& row : rows) EXPECT_EQ(shown_bytes(row.bytes), row.shown) << row.shown;
}

}  // namespace
}  // namespace veskar::view
