#include "console/screen.h"

#include <string>

#include "base/error.h"
#include "console/terminal.h"

namespace veskar {

namespace {

// Colour numbers above these are refused with error 5.
constexpr int kHighestForeground = 31;  // 16-31 are 0-15 blinking
constexpr int kHighestBackground = 15;
constexpr int kBlinkingForeground = 16;
constexpr std::uint8_t kBlinkBit = 0x80;

// The palette's order (black, blue, green, cyan, red, magenta, brown, light grey) against the
// terminal's (black, red, green, yellow, blue, magenta, cyan, white): the PC puts blue in bit
// 0 and red in bit 2, the terminal the other way round.
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const Bytes kDefaultColours = "\x1b[0m";
const Bytes kHideCursor = "\x1b[?25l";
const Bytes kShowCursor = "\x1b[?25h";
const Bytes kEraseDisplay = "\x1b[2J";
const Bytes kLineEnd = "\r\n";

Bytes cursor_sequence(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

void line_end(Console& console) {
  // A line end on the last row of the text area scrolls it; the cursor stays on that row.
  if (console.row > 0 && console.row < kTextAreaLastRow) ++console.row;
}

}  // namespace

void start_console(Console& console) {
  Terminal& terminal = console.terminal;
  console.foreground = kStartForeground;
  console.background = kStartBackground;
  console.attribute = kStartAttribute;
  console.row = 0;
  console.touched = false;
  console.flags.output = terminal.is_terminal(1);
  console.flags.input = terminal.is_terminal(0);
  console.error_is_screen = terminal.error_is_screen();
}

ConsoleFlags console_flags(const Console& console) {
  return console.flags;
}

std::uint8_t colour_attribute(int foreground, int background) {
  std::uint8_t attribute = static_cast<std::uint8_t>((foreground % 16) + 16 * (background % 8));
  if (foreground >= kBlinkingForeground) attribute |= kBlinkBit;
  return attribute;
}

Bytes attribute_sequence(std::uint8_t attribute) {
  if (attribute == kStartAttribute) return kDefaultColours;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  // Colours 8-15 are the bright forms of 0-7.
  const int foreground_code = (foreground >= 8 ? 90 : 30) + kTerminalColour[foreground & 0x07];
  Bytes sequence = "\x1b[0;";
  if (attribute & kBlinkBit) sequence += "5;";
  sequence += std::to_string(foreground_code) + ";" +
              std::to_string(40 + kTerminalColour[background]) + "m";
  return sequence;
}

void clear_screen(Console& console) {
  // Erased cells take the colours in force, so the current attribute is set for the erase.
  console.terminal.write_screen(attribute_sequence(console.attribute) + kEraseDisplay +
                                cursor_sequence(1, 1) + kHideCursor + kDefaultColours);
  console.row = 1;
  console.touched = true;
}

void place_cursor(Console& console, int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    raise(ErrorCode::kIllegalFunctionCall);
  }
  console.terminal.write_screen(cursor_sequence(row, column));
  console.row = row;
  console.touched = true;
}

void set_colours(Console& console, int foreground, int background) {
  if (foreground < 0 || foreground > kHighestForeground || background < 0 ||
      background > kHighestBackground) {
    raise(ErrorCode::kIllegalFunctionCall);
  }
  console.foreground = foreground;
  console.background = background;
  console.attribute = colour_attribute(foreground, background);
}

void write_text(Console& console, const Bytes& text, bool end_line) {
  Bytes bytes;
  if (console.flags.output) {
    bytes = attribute_sequence(console.attribute) + text + kDefaultColours;
  } else {
    bytes = text;
  }
  if (end_line) bytes += kLineEnd;
  console.terminal.write_output(bytes);
  if (end_line) line_end(console);
}

void write_plain(Console& console, const Bytes& bytes) {
  console.terminal.write_output(bytes);
  for (std::size_t at = bytes.find(kLineEnd); at != Bytes::npos;
       at = bytes.find(kLineEnd, at + kLineEnd.size())) {
    line_end(console);
  }
}

void write_error_line(Console& console, const Bytes& line) {
  console.terminal.write_error(line + "\n");
  if (!console.error_is_screen) return;
  // The line is UTF-8: each character that does not continue another takes one column.
  std::size_t columns = 0;
  for (const char c : line) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  const std::size_t width = kScreenColumns;
  const std::size_t rows = columns == 0 ? 1 : (columns + width - 1) / width;
  for (std::size_t i = 0; i < rows; ++i) line_end(console);
}

void give_back_console(Console& console) {
  if (!console.touched) return;
  Bytes bytes = kDefaultColours;
  if (!console.flags.output) bytes += cursor_sequence(console.row, 1);
  console.terminal.write_screen(bytes + kShowCursor);
}

int cursor_row(const Console& console) {
  return console.row;
}

}  // namespace veskar
