// The rows of a display file (view/display_file.h) as an ANSI display file: the form that a
// board reached by telnet or SSH sends its callers, code page 437 bytes with ANSI colour
// sequences, ended by Ctrl-Z and followed by a SAUCE record (sauce_record). Never raises.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "view/display_file.h"

namespace veskar::view {

// What a byte of the bulletin becomes in the ANSI file: itself, save the controls 0-31 and
// 127, each written as the byte that code page 437 shows most like the glyph the board's
// screen shows for it (veskar-view(1) lists them). CR, LF and Ctrl-Z end a line or the file
// before they can reach a cell; they have stand-ins all the same.
std::uint8_t stand_in(std::uint8_t byte);

// The colour in force before the file's first sequence: the terminal's own, not known.
inline constexpr int kColourUnknown = -1;

// The one SGR sequence that changes the colour in force, from (a board colour, background
// << 4 | foreground, or kColourUnknown), to the board colour to; empty when they are the same.
// Its parameters are only 0, 1, 5, 30-37 and 40-47, which all ANSI display software knows:
// ANSI numbers its eight colours red-first (1 red, 4 blue) where the board numbers them
// blue-first; a bright foreground (8-F) is bold (1), a bright background (8-F) is blink (5),
// which the SAUCE record's flag asks to be shown as a bright background. Bold and blink are
// turned off only by the reset (0). Of the sequences that reach the colour, the shortest:
// either without a reset, changing what differs, or with one, setting what differs from the
// reset's light grey on black; the one without a reset on a tie. Parameters in the order 0,
// 1, 5, foreground, background.
std::string colour_change(int from, std::uint8_t to);

// What AnsiWriter writes, row by row as the file is read:
//   - each cell's byte as it is, save the controls 0-31 and 127, each written as its stand-in
//     (stand_in), a byte that code page 437 shows, so that no byte of the bulletin acts on the
//     caller's terminal or starts a sequence of its own;
//   - CR LF after each row, save a row of exactly 80 columns, which the terminal's own wrap
//     ends;
//   - before a cell whose colour differs from the one in force, one SGR sequence
//     (colour_change); the first cell's sets every attribute from a reset, since the terminal's
//     state before the file is not known;
//   - at the end, a reset and the end-of-file byte (Ctrl-Z).
class AnsiWriter {
 public:
  // Appends the rows to out.
  void write(const std::vector<Row>& rows, std::string& out);
  // Appends the reset and the end-of-file byte.
  void finish(std::string& out);
  // The rows written, and the bytes before the end-of-file byte: the SAUCE record's figures.
  std::uint64_t rows() const { return rows_; }
  std::uint64_t size() const { return size_; }

 private:
  int in_force_ = kColourUnknown;
  std::uint64_t rows_ = 0;
  std::uint64_t size_ = 0;
};

// The SAUCE record, 128 bytes after the end-of-file byte, that ANSI display software reads
// for the file's title, size and form. Fields, at their offsets (strings padded with blanks,
// numbers little-endian):
//     0  5       "SAUCE"
//     5  2       "00", the version
//     7  35      title
//    42  20      author (blank)
//    62  20      group (blank)
//    82  8       date, CCYYMMDD
//    90  4       file size: the bytes before the end-of-file byte
//    94  1       data type: 1, character
//    95  1       file type: 1, ANSI
//    96  2       width: 80 columns
//    98  2       rows
//   100  2 + 2   two numbers unused by ANSI files: 0
//   104  1       comment lines: 0
//   105  1       flags: bit 0 set, the non-blink mode (blink shows as a bright background);
//                bits 1-2 the letter spacing, 10 for 9 pixels a cell (5 in all) or 01 for 8
//                (3 in all); bits 3-4, the aspect ratio, 00: no preference
//   106  22      font name: "IBM VGA", NUL-padded
// A figure too large for its field is written as the field's largest value.
inline constexpr std::size_t kSauceLength = 128;
inline constexpr std::size_t kSauceTitleLength = 35;

// How wide a viewer that reads the record draws a cell of the VGA's font: 9 pixels, the
// font's 8 and the column that the VGA's text mode adds (720 pixels a row, as veskar-view
// --png draws it), or the font's 8 alone (640).
enum class LetterSpacing { kNinePixels, kEightPixels };

struct SauceFigures {
  std::string title;      // code page 437, at most 35 bytes
  std::int64_t modified;  // seconds since 1970-01-01 UTC: the date
  std::uint64_t size;     // AnsiWriter::size()
  std::uint64_t rows;     // AnsiWriter::rows()
  LetterSpacing spacing = LetterSpacing::kNinePixels;
};
std::string sauce_record(const SauceFigures& figures);

// The SAUCE title for a file's name (its last component): each UTF-8 character that code
// page 437 has, other than a control, as its byte, and '?' for every other character and
// for each byte that is not part of a well-formed one; cut to 35 bytes.
std::string sauce_title(std::string_view file_name, const CodePage437& glyphs);

// The SAUCE date of a time, CCYYMMDD in UTC; a time outside the years 0-9999 is written as
// the nearest date inside them.
std::string sauce_date(std::int64_t seconds);

}  // namespace veskar::view
