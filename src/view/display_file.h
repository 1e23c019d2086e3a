// A display file as the board's callers see it: its bytes read into rows of coloured cells.
//
// A display file is code page 437 text with the board's in-band colour codes. Reading one
// (ScreenReader, read_screen) gives rows of at most 80 cells, each cell a byte of the file (its
// glyph) and the colour it was written in; reading never fails. CodePage437 gives each byte its
// glyph as UTF-8, and raises ViewError (view/view_error.h) when the host cannot convert from
// code page 437.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veskar::view {

inline constexpr int kScreenColumns = 80;           // the board's screen width
inline constexpr std::uint8_t kStartColour = 0x07;  // light grey on black
inline constexpr char kEndOfFile = 0x1a;            // Ctrl-Z

// The palette's colours as 0xRRGGBB, by colour number: the low eight, then their bright forms.
inline constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

inline int foreground(std::uint8_t colour) {
  return colour & 0x0f;
}
inline int background(std::uint8_t colour) {
  return colour >> 4;
}

struct Cell {
  std::uint8_t byte;    // the file's byte, whose glyph the cell shows
  std::uint8_t colour;  // background << 4 | foreground
  bool operator==(const Cell&) const = default;
};
using Row = std::vector<Cell>;

// Each of the 256 byte values' glyph as UTF-8, so that no byte of a file can reach a terminal
// as a control.
class CodePage437 {
 public:
  // Builds the table: bytes 128-255 as the host converts them (base/cp437.h), bytes 0-31 and
  // 127 from the glyphs the board's screen shows for them, the rest as themselves.
  CodePage437();
  const std::string& utf8(std::uint8_t byte) const { return utf8_[byte]; }

 private:
  std::array<std::string, 256> utf8_;
};

// The rules, in the order a byte meets them:
//   - Ctrl-Z (26) ends the file; nothing after it is shown.
//   - CR LF, a lone CR and a lone LF each end a line.
//   - "@X" and two hexadecimal digits (either case) set the colour (base/colour_code.h): the
//     first digit is the background, the second the foreground, numbers of the 16-colour
//     palette (kPalette). The code takes no column. "@X" without two hexadecimal digits after
//     it is ordinary text.
//   - Every other byte takes the next column, in the current colour. The colour starts as
//     kStartColour and holds until the next code, across line ends.
//   - A line wider than 80 columns goes on in a new row, as the board's screen wraps it; a
//     line of exactly 80 columns followed by its line end is one row, not a row and a blank.
// The file may come in pieces of any size (feed): a line end or a colour code split between
// two pieces reads as if it had come in one.
class ScreenReader {
 public:
  // Reads the next piece of the file, appending each row it completes to rows.
  void feed(std::string_view piece, std::vector<Row>& rows);
  // The end of the file: appends the last row, if it holds any cell.
  void finish(std::vector<Row>& rows);
  // The cells read so far of the row that is not yet complete.
  const Row& row_under_way() const { return row_; }

 private:
  // Reads pending_ up to the point where the next byte could change its meaning, or to its
  // end when final.
  void read_pending(bool final, std::vector<Row>& rows);
  void end_line(std::vector<Row>& rows);

  std::string pending_;  // bytes not yet read: at most the start of a line end or a code
  Row row_;
  std::uint8_t colour_ = kStartColour;
  bool ended_ = false;  // Ctrl-Z seen
};

// The whole file at once.
std::vector<Row> read_screen(std::string_view file);

}  // namespace veskar::view
