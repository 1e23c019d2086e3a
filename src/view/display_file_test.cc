/*
 * Checks how the bytes of a display file become rows of coloured cells, and how a byte becomes its
 * UTF-8 glyph. Tables of cases pass whole files through read_screen, and shown turns the rows into
 * strings that can be compared with literals. A further test feeds files to ScreenReader in pieces
 * and compares the result with read_screen's, so it proves only that splitting changes nothing;
 * what the rows should be is settled by the tables. The glyph test decodes the strings of
 * CodePage437 and compares them with a chart written out separately.
 */
#include "view/display_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskar::view {
namespace {

// Rows as text and colours: "ab" in yellow on blue is {"ab", "1E1E"}.
struct Shown {
  std::string text;
  // Two digits a cell, background first; a blank row is a pair of empty strings.
  std::string colours;
  bool operator==(const Shown&) const = default;
};

// The byte is kept raw, not turned into its glyph, so these tests need no conversion from the
// host.
std::vector<Shown> shown(const std::vector<Row>& rows) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::vector<Shown> out;
  for (const Row& row : rows) {
    Shown s;
    for (Cell cell : row) {
      s.text += static_cast<char>(cell.byte);
      // Colour 0x1E gives 1 here and E on the next line; an eight-bit colour keeps both indexes
      // within 0-15.
      s.colours += kDigits[cell.colour >> 4];
      s.colours += kDigits[cell.colour & 15];
    }
    out.push_back(s);
  }
  return out;
}

// Here n counts cells, not characters: repeat("07", 80) is 160 characters long.
std::string repeat(std::string_view colour, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += colour;
  return out;
}

// Lets GoogleTest print a failed comparison as text and colours. It must stay in the namespace of
// Shown, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << '"' << s.text << "\" " << s.colours;
}

struct ScreenCase {
  const char* note;
  // A std::string rather than a C string, since one case holds a NUL, which would end a C string
  // early.
  std::string file;
  std::vector<Shown> rows;
};

void expect_screens(const std::vector<ScreenCase>& cases) {
  for (const ScreenCase& c : cases) {
    // EXPECT rather than ASSERT, so one failing case does not hide those after it; the note tells
    // which one failed.
    EXPECT_EQ(shown(read_screen(c.file)), c.rows) << c.note;
  }
}

// An @ that starts no code becomes one cell, and reading goes on at the very next byte: in
// "@@X1Ea" the first @ is text in 07, and the second still starts a code. An unfinished code at
// the end of the file is held back until finish, which makes it text.
TEST(ViewColourCodes, SetTheColourAndTakeNoColumn) {
  expect_screens({
      {"upper-case digits", "@X1Eab", {{"ab", "1E1E"}}},
      {"lower-case digits", "@X1eab@Xc0c", {{"abc", "1E1EC0"}}},
      {"background 8-F kept whole", "@XF0a", {{"a", "F0"}}},
      {"one hex digit is text", "@X1 a", {{"@X1 a", "0707070707"}}},
      {"no hex digit is text", "@Xyz", {{"@Xyz", "07070707"}}},
      {"second digit not hex", "@X1G", {{"@X1G", "07070707"}}},
      {"lower-case x is text", "@x1E", {{"@x1E", "07070707"}}},
      {"@X at the very end", "a@X", {{"a@X", "070707"}}},
      {"@X and one digit at the very end", "a@X1", {{"a@X1", "07070707"}}},
      {"a lone @ at the very end", "a@", {{"a@", "0707"}}},
      {"codes back to back: the last counts", "@X1E@X2Fa", {{"a", "2F"}}},
      {"a code followed by a broken one", "@X1E@X", {{"@X", "1E1E"}}},
      {"a code right before a line end holds on", "a@X4F\r\nb", {{"a", "07"}, {"b", "4F"}}},
      {"a code alone on its line", "@X1E\r\nb", {{"", ""}, {"b", "1E"}}},
      {"a code at the end of the file", "a@X1E", {{"a", "07"}}},
      {"an @ before a code", "@@X1Ea", {{"@a", "071E"}}},
  });
}

// The wrap comes before the 81st cell is added, not after the 80th, so a line end or a colour code
// at column 80 opens no new row.
TEST(ViewLines, EndsAndWraps) {
  const std::string w79(79, 'w');
  const std::string w80(80, 'w');
  const std::string g07 = "07";
  // The Ctrl-Z case splits its literal in two because a hexadecimal escape takes every hex digit
  // that follows: "\x1aa" would be a single escape.
  expect_screens({
      {"empty file", "", {}},
      {"CR LF", "a\r\nb\r\n", {{"a", "07"}, {"b", "07"}}},
      {"lone CR", "a\rb", {{"a", "07"}, {"b", "07"}}},
      {"lone LF", "a\nb", {{"a", "07"}, {"b", "07"}}},
      {"LF CR is two line ends", "a\n\rb", {{"a", "07"}, {"", ""}, {"b", "07"}}},
      {"CR CR LF", "a\r\r\nb", {{"a", "07"}, {"", ""}, {"b", "07"}}},
      {"blank lines", "\r\n\r\n", {{"", ""}, {"", ""}}},
      {"last line without its end", "a\r\nb", {{"a", "07"}, {"b", "07"}}},
      {"Ctrl-Z ends the file", "a\x1a\r\nb", {{"a", "07"}}},
      {"Ctrl-Z at the start",
       "\x1a"
       "a",
       {}},
      {"79 columns", w79 + "\r\nb", {{w79, repeat(g07, 79)}, {"b", "07"}}},
      {"80 columns and a line end: no blank row",
       w80 + "\r\nb",
       {{w80, repeat(g07, 80)}, {"b", "07"}}},
      {"81 columns wrap", w80 + "x\r\nb", {{w80, repeat(g07, 80)}, {"x", "07"}, {"b", "07"}}},
      {"160 columns are two rows",
       w80 + w80 + "\r\n",
       {{w80, repeat(g07, 80)}, {w80, repeat(g07, 80)}}},
      {"a code at column 80 takes no column", w80 + "@X1E\r\n", {{w80, repeat(g07, 80)}}},
      {"a code at column 80, then text", w80 + "@X1Ex", {{w80, repeat(g07, 80)}, {"x", "1E"}}},
      {"the colour holds across line ends", "@X1Ea\r\n\r\nb", {{"a", "1E"}, {"", ""}, {"b", "1E"}}},
      {"NUL and controls are cells",
       std::string("\0\x01\x1b", 3),
       {{std::string("\0\x01\x1b", 3), "070707"}}},
  });
}

// The same file read in pieces of every size, and split in two at every point, reads as if
// it came whole: line ends and codes split between pieces included.
TEST(ViewLines, PiecesReadAsTheWhole) {
  // Between them the files end in a held CR and in codes cut after "@", "@X" and "@X0", and one
  // has bytes after Ctrl-Z, which must stay ignored even when a later feed brings them.
  const std::vector<std::string> files = {"@X1Ea\r\nb\rc\n\r\n@X2Fd@X1\r\n@X",
                                          std::string(81, 'w') + "@X4F\r\nq\x1a@X1E\r\n", "a\r",
                                          "@X0", "x@"};
  for (const std::string& file : files) {
    const auto whole = shown(read_screen(file));
    // With size 3 the first file arrives as "@X1", "Ea\r", "\nb\r": the code and the CR LF are
    // both split, and taking the CR at once would add a blank row.
    for (std::size_t size = 1; size <= file.size(); ++size) {
      // A new reader for each run, since the colour and the end-of-file mark outlast a feed.
      ScreenReader reader;
      std::vector<Row> rows;
      for (std::size_t at = 0; at < file.size(); at += size) {
        reader.feed(std::string_view(file).substr(at, size), rows);
      }
      reader.finish(rows);
      EXPECT_EQ(shown(rows), whole) << "pieces of " << size << " in " << file;
    }
    // The first and last cuts make one piece empty, which must change nothing.
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
      ScreenReader reader;
      std::vector<Row> rows;
      reader.feed(file.substr(0, cut), rows);
      reader.feed(file.substr(cut), rows);
      reader.finish(rows);
      EXPECT_EQ(shown(rows), whole) << "cut at " << cut << " in " << file;
    }
  }
}

// The glyph of each byte value as the board's screen shows it, written out by hand from the
// code page's chart, 16 to a line.
constexpr char32_t kExpectedGlyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195,
    0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, ' ',    '!',    '"',
    '#',    '$',    '%',    '&',    '\'',   '(',    ')',    '*',    '+',    ',',    '-',
    '.',    '/',  // 20
    '0',    '1',    '2',    '3',    '4',    '5',    '6',    '7',    '8',    '9',    ':',
    ';',    '<',    '=',    '>',    '?',    '@',    'A',    'B',    'C',    'D',    'E',
    'F',    'G',    'H',    'I',    'J',    'K',    'L',    'M',    'N',    'O',  // 40
    'P',    'Q',    'R',    'S',    'T',    'U',    'V',    'W',    'X',    'Y',    'Z',
    '[',    '\\',   ']',    '^',    '_',    '`',    'a',    'b',    'c',    'd',    'e',
    'f',    'g',    'h',    'i',    'j',    'k',    'l',    'm',    'n',    'o',  // 60
    'p',    'q',    'r',    's',    't',    'u',    'v',    'w',    'x',    'y',    'z',
    '{',    '|',    '}',    '~',    0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0,
    0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6,
    0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3,
    0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593,
    0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565,
    0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265,
    0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The one code point that text holds as UTF-8, or 0xFFFFFFFF when it holds anything else.
char32_t only_code_point(const std::string& text) {
  if (text.empty()) return 0xFFFFFFFF;
  // Plain char may be signed, which would make bytes from 0x80 up negative and spoil the
  // comparisons below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t length = byte(0) < 0x80 ? 1 : byte(0) < 0xE0 ? 2 : byte(0) < 0xF0 ? 3 : 4;
  if (text.size() != length) return 0xFFFFFFFF;
  // The shift leaves the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for three.
  char32_t c = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0xFFFFFFFF;
    // E2 98 BA goes from 2 to 0x98 to 0x263A, six bits at a time.
    c = c << 6 | (byte(i) & 0x3F);
  }
  return c;
}

TEST(ViewCodePage, EveryByteValueHasItsGlyph) {
  CodePage437 glyphs;
  // An int counter, as a std::uint8_t would wrap to 0 and never reach 256.
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(only_code_point(glyphs.utf8(static_cast<std::uint8_t>(byte))), kExpectedGlyphs[byte])
        << "byte " << byte;
  }
}

}  // namespace
}  // namespace veskar::view
