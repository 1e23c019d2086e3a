#include "view/render.h"

#include "view/shown.h"

namespace veskar::view {
namespace {

// ECMA-48 numbers its eight colours red-first (1 red, 4 blue); the palette numbers them
// blue-first (1 blue, 4 red), as the board's screen does.
constexpr std::array<int, 8> kEcmaColour = {0, 4, 2, 6, 1, 5, 3, 7};

int foreground_parameter(int number) {
  return (number < 8 ? 30 : 90) + kEcmaColour[number & 7];
}
int background_parameter(int number) {
  return (number < 8 ? 40 : 100) + kEcmaColour[number & 7];
}

std::string hex_digits(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    out[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return out;
}

void append_escaped(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

std::string colour_sequence(std::uint8_t colour) {
  return "\x1b[" + std::to_string(foreground_parameter(foreground(colour))) + ";" +
         std::to_string(background_parameter(background(colour))) + "m";
}

void TerminalWriter::write_cells(const Row& row, std::string& out) {
  for (; written_ < row.size(); ++written_) {
    const Cell& cell = row[written_];
    if (colour_ && cell.colour != shown_colour_) {
      out += colour_sequence(cell.colour);
      shown_colour_ = cell.colour;
    }
    out += glyphs_.utf8(cell.byte);
  }
}

void TerminalWriter::write(const std::vector<Row>& completed, const Row& under_way,
                           std::string& out) {
  for (const Row& row : completed) {
    write_cells(row, out);
    if (shown_colour_ >= 0) {
      out += kResetColours;
      shown_colour_ = -1;
    }
    out += '\n';
    written_ = 0;
  }
  write_cells(under_way, out);
}

void append_page_head(std::string_view file_name, std::string& out) {
  const std::string width = std::to_string(kCellWidth) + "px";
  const std::string height = std::to_string(kCellHeight) + "px";
  out +=
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>";
  // The name shows as it does on standard error, so that a name that is not UTF-8, or holds
  // controls, keeps the page valid and still tells its bytes.
  append_escaped(shown_bytes(base_name(file_name)), out);
  out += "</title>\n<style>\n";
  out += "html,body{margin:0;background:#000}\n";
  out += "body{padding:" + std::to_string(kPageMargin) + "px}\n";
  // Every cell is a box of its own, so that a glyph that the font lacks, drawn from another
  // font with another width, cannot shift the columns after it. The font is a little larger
  // than the cell, so that box-drawing glyphs meet their neighbours, and so its accented
  // capitals are taller than the cell: their marks draw over the bottom of the row above, as
  // a glyph may draw outside its cell. Each cell paints its own background, exactly its 9 by
  // 16 pixels, before its glyph: a row's glyphs come after the row above, so the marks show
  // over it, and no background reaches past its cell.
  out += ".screen{width:" + std::to_string(kScreenColumns * kCellWidth) +
         "px;background:#000;font:15px/" + height +
         " \"DejaVu Sans Mono\",\"Liberation Mono\",\"Courier New\",monospace}\n";
  out += ".screen div{height:" + height + ";white-space:pre}\n";
  out += ".screen i{display:inline-block;width:" + width + ";height:" + height +
         ";font-style:normal;text-align:center;vertical-align:top}\n";
  for (int number = 0; number < 16; ++number) {
    std::string colour = hex_digits(kPalette[static_cast<std::size_t>(number)], 6);
    std::string digit = hex_digits(static_cast<unsigned>(number), 1);
    out += ".f" + digit + "{color:#" + colour + "}.b" + digit + ">i{background:#" + colour + "}\n";
  }
  out += "</style>\n</head>\n<body>\n<div class=\"screen\">\n";
}

void append_page_rows(const std::vector<Row>& rows, const CodePage437& glyphs, std::string& out) {
  for (const Row& row : rows) {
    out += "<div>";
    for (std::size_t i = 0; i < row.size(); ++i) {
      std::uint8_t colour = row[i].colour;
      if (i == 0 || colour != row[i - 1].colour) {
        if (i != 0) out += "</span>";
        out += "<span class=\"f" + hex_digits(static_cast<unsigned>(foreground(colour)), 1) + " b" +
               hex_digits(static_cast<unsigned>(background(colour)), 1) + "\">";
      }
      out += "<i>";
      append_escaped(glyphs.utf8(row[i].byte), out);
      out += "</i>";
    }
    if (!row.empty()) out += "</span>";
    out += "</div>\n";
  }
}

void append_page_tail(std::string& out) {
  out += "</div>\n</body>\n</html>\n";
}

std::string html_page(const std::vector<Row>& rows, const CodePage437& glyphs,
                      std::string_view file_name) {
  std::string out;
  append_page_head(file_name, out);
  append_page_rows(rows, glyphs, out);
  append_page_tail(out);
  return out;
}

}  // namespace veskar::view
