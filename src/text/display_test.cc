#include "text/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskar {
namespace {

TEST(ShownName, CodePage437BecomesUtf8AndControlsAreEscaped) {
  struct Row {
    std::string cp437;
    std::string shown;
  };
  const Row rows[] = {
      {"C:\\BBS\\AREA1.LST", "C:\\BBS\\AREA1.LST"},  // plain ASCII, backslashes kept
      {"\x84", "\xc3\xa4"},                          // a-umlaut
      {"\xcd\xc4", "\xe2\x95\x90\xe2\x94\x80"},      // the bulletin's two rules
      {"\x80", "\xc3\x87"},                          // first of the upper half
      {"\xff", "\xc2\xa0"},                          // last: no-break space
      {"A\x1b[2JB", "A\\x1b[2JB"},                   // an escape cannot clear the screen
      {std::string("\0\r\n\x7f", 4), "\\x00\\x0d\\x0a\\x7f"},
      {"\x1f ~", "\\x1f ~"},  // 31 is a control, 32 and 126 are not
  };
  for (const Row& row : rows) EXPECT_EQ(shown_name(row.cp437), row.shown) << row.cp437;
}

TEST(ShownHostPath, Utf8StaysAndEverythingElseIsEscaped) {
  struct Row {
    std::string path;
    std::string shown;
  };
  const Row rows[] = {
      {"/srv/board/LISTS/a.lst", "/srv/board/LISTS/a.lst"},
      {"/srv/b\xc3\xa4rd", "/srv/b\xc3\xa4rd"},                              // two bytes
      {"/\xe2\x95\x90/\xf0\x9f\x98\x80", "/\xe2\x95\x90/\xf0\x9f\x98\x80"},  // three, four
      {"/srv/\x84.lst", "/srv/\\x84.lst"},     // a lone code page 437 byte
      {"/a\x1b]0;x\x07", "/a\\x1b]0;x\\x07"},  // controls
      {"/\xc2\x9b"
       "2J",
       "/\\xc2\\x9b2J"},                               // C1: U+009B is a CSI
      {"/\xc2\xa0", "/\xc2\xa0"},                      // U+00A0 is the first after C1
      {"/\xc0\xaf", "/\\xc0\\xaf"},                    // overlong slash
      {"/\xed\xa0\x80", "/\\xed\\xa0\\x80"},           // a surrogate
      {"/\xe2\x95", "/\\xe2\\x95"},                    // cut short at the end
      {"/\xf4\x90\x80\x80", "/\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
  };
  for (const Row& row : rows) EXPECT_EQ(shown_host_path(row.path), row.shown) << row.path;
}

// Printable ASCII goes across a run at a time: each byte between two such runs is shown as it
// is shown alone, and the runs as they are.
TEST(ShownText, EveryByteBetweenPrintableRunsIsShownAsAlone) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(shown_name("AB" + byte + "CD"), "AB" + shown_name(byte) + "CD") << b;
    EXPECT_EQ(shown_host_path("/a" + byte + "b/"), "/a" + shown_host_path(byte) + "b/") << b;
    EXPECT_EQ(shown_host_path(byte + byte + "x"),
              shown_host_path(byte) + shown_host_path(byte) + "x")
        << b;
  }
}

// Well-formed characters that a terminal obeys or that turn the text round are escaped byte by
// byte; their neighbours stay as they are.
TEST(ShownHostPath, C1BidirectionalAndSeparatorCharactersAreEscaped) {
  struct Row {
    std::string path;
    std::string shown;
  };
  const Row rows[] = {
      {"/\xc2\x80/", "/\\xc2\\x80/"},           // U+0080, the first C1 control
      {"/\xc2\x9f/", "/\\xc2\\x9f/"},           // U+009F, the last
      {"/\xd8\x9b/", "/\xd8\x9b/"},             // U+061B, an Arabic semicolon
      {"/\xd8\x9c/", "/\\xd8\\x9c/"},           // U+061C, the Arabic letter mark
      {"/\xd8\x9d/", "/\xd8\x9d/"},             // U+061D
      {"/\xe2\x80\x8d/", "/\xe2\x80\x8d/"},     // U+200D, the zero-width joiner
      {"/\xe2\x80\x8e/", "/\\xe2\\x80\\x8e/"},  // U+200E, left-to-right mark
      {"/\xe2\x80\x8f/", "/\\xe2\\x80\\x8f/"},  // U+200F, right-to-left mark
      {"/\xe2\x80\x90/", "/\xe2\x80\x90/"},     // U+2010, a hyphen
      {"/\xe2\x80\xa7/", "/\xe2\x80\xa7/"},     // U+2027, hyphenation point
      {"/\xe2\x80\xa8/", "/\\xe2\\x80\\xa8/"},  // U+2028, line separator
      {"/\xe2\x80\xa9/", "/\\xe2\\x80\\xa9/"},  // U+2029, paragraph separator
      {"/\xe2\x80\xaa/", "/\\xe2\\x80\\xaa/"},  // U+202A, left-to-right embedding
      {"/\xe2\x80\xab/", "/\\xe2\\x80\\xab/"},  // U+202B
      {"/\xe2\x80\xac/", "/\\xe2\\x80\\xac/"},  // U+202C, pop directional formatting
      {"/\xe2\x80\xad/", "/\\xe2\\x80\\xad/"},  // U+202D
      {"/\xe2\x80\xae/", "/\\xe2\\x80\\xae/"},  // U+202E, right-to-left override
      {"/\xe2\x80\xaf/", "/\xe2\x80\xaf/"},     // U+202F, narrow no-break space
      {"/\xe2\x81\xa5/", "/\xe2\x81\xa5/"},     // U+2065
      {"/\xe2\x81\xa6/", "/\\xe2\\x81\\xa6/"},  // U+2066, left-to-right isolate
      {"/\xe2\x81\xa7/", "/\\xe2\\x81\\xa7/"},  // U+2067
      {"/\xe2\x81\xa8/", "/\\xe2\\x81\\xa8/"},  // U+2068
      {"/\xe2\x81\xa9/", "/\\xe2\\x81\\xa9/"},  // U+2069, pop directional isolate
      {"/\xe2\x81\xaa/", "/\xe2\x81\xaa/"},     // U+206A
      {"/\xef\xbb\xbf/", "/\xef\xbb\xbf/"},     // U+FEFF, the byte order mark, which moves nothing
  };
  for (const Row& row : rows) EXPECT_EQ(shown_host_path(row.path), row.shown) << row.path;
}

TEST(ReadsAsUtf8, WellFormedMultiByteCharactersAndNoLoneHighBytes) {
  struct Row {
    std::string bytes;
    bool utf8;
    std::vector<std::string> not_in_cp437;
  };
  const Row rows[] = {
      {"Cafe", false, {}},        // ASCII alone is either
      {"Caf\xc3\xa9", true, {}},  // é, which code page 437 has (0x82)
      {"Caf\x82", false, {}},     // é as code page 437 writes it
      {"\xe2\x82\xac 5 \xe2\x82\xac", true, {"\xe2\x82\xac"}},  // €, once however often
      {"\xc3\xa9t\xc3\xa9 \xc5\x93", true, {"\xc5\x93"}},       // œ is not in it
      {"\xc3\xa9 \x82", false, {}},                             // a lone high byte: code page 437
      {"\xcd\xcd\xcd", false, {}},                              // ═══: no continuation bytes
      {"\xe2\x95\x90", true, {}},                               // ═ in UTF-8, which it has
      {"", false, {}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> missing = {"untouched"};
    EXPECT_EQ(reads_as_utf8(row.bytes, &missing), row.utf8) << row.bytes;
    if (row.utf8) {
      EXPECT_EQ(missing, row.not_in_cp437) << row.bytes;
    }
  }
}

}  // namespace
}  // namespace veskar
