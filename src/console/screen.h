// The console: a 25-row, 80-column colour text screen, driven through the Terminal
// (console/terminal.h) as ECMA-48 control sequences. When standard output is not a terminal,
// text goes to it as plain bytes and the screen operations still act on the process's
// terminal, if it has one. Errors: 5 (a cursor position or a colour number out of range).
#pragma once

#include <cstdint>

#include "text/bytes.h"

namespace veskar {

class Terminal;  // console/terminal.h

// Screen geometry: rows 1-24 scroll, row 25 lies outside the text area.
constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kTextAreaLastRow = 24;

// The colours at start: light grey (7) on black (0), attribute 7.
constexpr int kStartForeground = 7;
constexpr int kStartBackground = 0;
constexpr std::uint8_t kStartAttribute = 7;

// Whether standard input and standard output are the console: terminals, on this host.
struct ConsoleFlags {
  bool input = false;
  bool output = false;
};

// The run's console: the Terminal it drives and the model of the screen. Its caller makes it
// with the Terminal and hands it to every operation below.
//
// The model is the PC text console's: colour numbers 0-15 of the 16-colour palette, an
// attribute byte (bits 0-3 foreground, bits 4-6 background, bit 7 blink) made from the
// current foreground (0-31, 16 and up blinking) and background (0-15, only its low three bits
// reach the attribute), a cursor row that each line end moves down, and a cursor hidden from
// the first screen operation on. Attribute 7, light grey on black, is the terminal's own
// default colours, and every written text leaves the terminal in them again, so that only the
// cells of the text carry its colours.
struct Console {
  explicit Console(Terminal& terminal) : terminal(terminal) {}

  Terminal& terminal;
  ConsoleFlags flags;
  bool error_is_screen = false;
  int foreground = kStartForeground;
  int background = kStartBackground;
  std::uint8_t attribute = kStartAttribute;
  int row = 0;  // 0 until a screen operation has put the cursor somewhere known
  bool touched = false;
};

// The start of the run: takes the console flags and puts the model in its starting state
// (colours 7 on 0, cursor where it stands, shown, screen not yet touched).
void start_console(Console& console);
ConsoleFlags console_flags(const Console& console);

// The attribute byte for colour numbers already in range.
std::uint8_t colour_attribute(int foreground, int background);
// The control sequence that makes the terminal write in an attribute's colours.
Bytes attribute_sequence(std::uint8_t attribute);

// Every cell becomes a blank in the current attribute; the cursor goes to row 1, column 1
// and is hidden.
void clear_screen(Console& console);
// Error 5 for a row outside 1-25 or a column outside 1-80.
void place_cursor(Console& console, int row, int column);
// Error 5 for a foreground above 31 or a background above 15.
void set_colours(Console& console, int foreground, int background);
// The bytes in the current attribute; end_line moves to column 1 of the next row.
void write_text(Console& console, const Bytes& text, bool end_line);

// Bytes for standard output without colours (the report, the key prompt); each CR LF in
// them is a line end of the cursor model.
void write_plain(Console& console, const Bytes& bytes);

// One line for standard error (the operator's diagnostic), given without its line end. When
// standard error is the screen's terminal, the rows it fills, at 80 columns, count as line
// ends of the cursor model.
void write_error_line(Console& console, const Bytes& line);

// The end of every run: the cursor shown again at column 1 of the row that the line ends
// since the banner have reached. A terminal on standard output has moved it there itself;
// otherwise it is placed on the screen. Nothing happens when the screen was never touched.
void give_back_console(Console& console);

// The cursor row of the model (for tests).
int cursor_row(const Console& console);

}  // namespace veskar
