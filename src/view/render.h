// The two ways veskar-view shows the rows of a display file (view/display_file.h): on a
// terminal (TerminalWriter), as UTF-8 with or without colour, and as a standalone web page
// (html_page, or its three parts as the file is read). Never raises.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "view/display_file.h"

namespace veskar::view {

// The sequence that gives the terminal its own colours back.
inline constexpr std::string_view kResetColours = "\x1b[0m";

// The SGR sequence that sets the board's colour.
std::string colour_sequence(std::uint8_t colour);

// Each row as UTF-8 followed by LF, written cell by cell as the file comes in. With colour,
// each change of colour is an ECMA-48 SGR sequence in the 16-colour forms (30-37 and 90-97 for
// the foreground, 40-47 and 100-107 for the background, so that a background of 8 to F is the
// bright one), and a row that set a colour ends with a reset before its LF, so that the
// terminal never fills a new line with the board's background and has its own colours back
// after the last row. Without colour, the glyphs alone.
class TerminalWriter {
 public:
  TerminalWriter(const CodePage437& glyphs, bool colour) : glyphs_(glyphs), colour_(colour) {}
  // Appends to out what is new since the last call: the rows completed since (the first of
  // them perhaps begun already), then the cells of the row under way.
  void write(const std::vector<Row>& completed, const Row& under_way, std::string& out);

 private:
  void write_cells(const Row& row, std::string& out);

  const CodePage437& glyphs_;
  bool colour_;
  std::size_t written_ = 0;  // cells of the row under way already written
  int shown_colour_ = -1;    // the colour the terminal is set to; -1 for its own
};

// The cell of the page, in CSS pixels, and the black margin around the screen.
inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;
inline constexpr int kPageMargin = 16;

// One standalone HTML document (no external resource, no script) showing the screen as an
// 80-column block of fixed cells on black, in the palette's exact colours. The title, the
// file's name as view/shown.h shows it, and the text are HTML-escaped.
//
// The page in three parts, so that it can go out as the file is read: its head (the title,
// from file_name, and the style), then the rows, each call appending the next ones, then its
// tail.
void append_page_head(std::string_view file_name, std::string& out);
void append_page_rows(const std::vector<Row>& rows, const CodePage437& glyphs, std::string& out);
void append_page_tail(std::string& out);

// The whole page at once.
std::string html_page(const std::vector<Row>& rows, const CodePage437& glyphs,
                      std::string_view file_name);

}  // namespace veskar::view
