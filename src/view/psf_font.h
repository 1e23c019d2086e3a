// A console font in the PC Screen Font format (PSF), the form in which the Linux console's
// fonts come, read from its bytes once they are gunzipped.
//
// parse_psf takes a PSF1 or PSF2 file's bytes and gives the bitmaps of its first 256 glyphs, the
// glyph of byte N at N; a file it cannot take raises ViewError with ViewErrorKind::kRead.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace veskar::view {

inline constexpr int kGlyphWidth = 8;    // pixels, the VGA's font
inline constexpr int kGlyphHeight = 16;  // pixel rows
inline constexpr int kGlyphs = 256;      // one per byte value

// Where Debian's console-data puts the VGA's font, in code page 437 order, among the console's
// fonts.
inline constexpr std::string_view kStandardFont = "/usr/share/consolefonts/default8x16.psf.gz";

class PsfFont {
 public:
  using Glyph = std::array<std::uint8_t, kGlyphHeight>;  // a row a byte, the high bit leftmost

  explicit PsfFont(const std::array<Glyph, kGlyphs>& glyphs) : glyphs_(glyphs) {}
  const Glyph& glyph(std::uint8_t byte) const { return glyphs_[byte]; }

 private:
  std::array<Glyph, kGlyphs> glyphs_;
};

// The font in data, the whole of a PSF1 or PSF2 file; name is the file's, for messages.
//
// Glyph N is the one that byte N shows: a console font for code page 437 keeps its glyphs in
// the code page's order. Only a font of 8 by 16 pixels is taken, the VGA's text-mode character. A
// file that is not a PSF font, holds fewer than 256 glyphs, is cut short or has glyphs of another
// size raises ViewError with ViewErrorKind::kRead (view/view_error.h), its message naming the
// file by the name it is given. The Unicode table that may follow the glyphs is not read.
//
// The two headers, little-endian:
//   PSF1   offset size
//     magic     0    2   0x36 0x04
//     mode      2    1   bit 0: 512 glyphs rather than 256; bits 1-2: a Unicode table follows
//     charsize  3    1   bytes per glyph, which is its height: one byte per pixel row
//     glyphs    4        256 or 512 of charsize bytes
//   PSF2   offset size
//     magic     0    4   0x72 0xb5 0x4a 0x86
//     version   4    4   0
//     headersize 8   4   where the glyphs start (32 or more)
//     flags    12    4   bit 0: a Unicode table follows
//     length   16    4   glyphs
//     charsize 20    4   bytes per glyph: height * ((width + 7) / 8)
//     height   24    4
//     width    28    4
//     glyphs  headersize  length of charsize bytes
// In both, a glyph is its pixel rows from the top, each row whole bytes, the leftmost pixel the
// high bit of the first byte.
PsfFont parse_psf(std::string_view data, std::string_view name);

}  // namespace veskar::view
