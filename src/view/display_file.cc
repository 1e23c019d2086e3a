#include "view/display_file.h"

#include <cstring>

#include "base/colour_code.h"
#include "base/cp437.h"
#include "view/view_error.h"

namespace veskar::view {
namespace {

// The glyphs the board's screen shows for bytes 0-31, which the host's code page 437 takes
// as controls. CR, LF and Ctrl-Z are here too, for completeness: they end a line or the file
// before any glyph is looked up. NUL shows as a blank.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
constexpr char32_t kDeleteGlyph = U'\u2302';  // byte 127, a house

std::string encode_utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Every glyph of the table lies in the Basic Multilingual Plane.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

CodePage437::CodePage437() {
  for (int byte = 0; byte < 128; ++byte) {
    char32_t glyph = byte < 32 ? kLowGlyphs[byte] : byte == 127 ? kDeleteGlyph : byte;
    utf8_[byte] = encode_utf8(glyph);
  }
  const Cp437UpperHalf& upper = cp437_upper_half();
  if (!upper.opened) {
    fail(ViewErrorKind::kRead,
         std::string("cannot convert from code page 437: ") + std::strerror(upper.error));
  }
  for (int byte = 128; byte < 256; ++byte) {
    utf8_[byte] = upper.utf8[byte - 128];
    if (utf8_[byte].empty()) {
      fail(ViewErrorKind::kRead, "cannot convert byte " + std::to_string(byte) +
                                     " from code page 437: " + std::strerror(upper.error));
    }
  }
}

void ScreenReader::feed(std::string_view piece, std::vector<Row>& rows) {
  if (ended_) return;
  pending_.append(piece);
  read_pending(false, rows);
}

void ScreenReader::finish(std::vector<Row>& rows) {
  read_pending(true, rows);
  pending_.clear();
  if (!row_.empty()) end_line(rows);
  ended_ = true;
}

void ScreenReader::end_line(std::vector<Row>& rows) {
  rows.push_back(std::move(row_));
  row_.clear();
}

void ScreenReader::read_pending(bool final, std::vector<Row>& rows) {
  std::string_view text = pending_;
  std::size_t at = 0;
  while (at < text.size() && !ended_) {
    char c = text[at];
    if (c == kEndOfFile) {
      ended_ = true;
      break;
    }
    if (c == '\r') {
      // A CR at the end of a piece may be the first half of CR LF.
      if (at + 1 == text.size() && !final) break;
      end_line(rows);
      at += (at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c == '\n') {
      end_line(rows);
      ++at;
      continue;
    }
    if (c == '@') {
      std::string_view rest = text.substr(at);
      if (rest.size() < kColourCodeLength && !final && could_start_colour_code(rest)) break;
      if (auto colour = colour_code(rest)) {
        colour_ = *colour;
        at += kColourCodeLength;
        continue;
      }
    }
    if (row_.size() == kScreenColumns) end_line(rows);
    row_.push_back(Cell{static_cast<std::uint8_t>(c), colour_});
    ++at;
  }
  pending_.erase(0, ended_ ? pending_.size() : at);
}

std::vector<Row> read_screen(std::string_view file) {
  std::vector<Row> rows;
  ScreenReader reader;
  reader.feed(file, rows);
  reader.finish(rows);
  return rows;
}

}  // namespace veskar::view
