/*
 * Builds PSF1 and PSF2 files in memory and checks what parse_psf makes of them. The glyph bytes
 * follow a formula, so the accepting test can work out the expected value of a pixel row without a
 * font file on disk. The header builders write the numbers they are given without checking them
 * against the glyph data, which lets the rejecting test make headers that contradict their
 * contents. There the exact message is compared, so rewording an error in the parser means
 * changing the table here too.
 */
#include "view/psf_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/view_error.h"

namespace veskar::view {
namespace {

// Gives the low byte first whatever the host's byte order: u32(256) is the bytes 00 01 00 00.
std::string u32(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

// count glyphs of height rows each, glyph g's row r being the byte g + 16 * r, so that every
// glyph and row can be told apart.
std::string glyph_bytes(int count, int height, int bytes_per_row = 1) {
  std::string out;
  // The sum wraps at 256: row 15 of glyph 255 is 255 + 240 = 495, stored as 239.
  for (int g = 0; g < count; ++g)
    for (int r = 0; r < height; ++r)
      for (int b = 0; b < bytes_per_row; ++b) out += static_cast<char>((g + 16 * r) & 0xff);
  return out;
}

std::string psf1(std::uint8_t mode, std::uint8_t charsize, const std::string& glyphs) {
  // The length 2 is explicit, as it must be for a magic number or prefix that holds a NUL.
  return std::string("\x36\x04", 2) + static_cast<char>(mode) + static_cast<char>(charsize) +
         glyphs;
}

std::string psf2(std::uint32_t header_size, std::uint32_t length, std::uint32_t charsize,
                 std::uint32_t height, std::uint32_t width, const std::string& glyphs) {
  // The flags field is fixed at 1, so these headers announce a Unicode table even where no bytes
  // follow the glyphs.
  std::string out = "\x72\xb5\x4a\x86" + u32(0) + u32(header_size) + u32(1) + u32(length) +
                    u32(charsize) + u32(height) + u32(width);
  // The fields fill 32 bytes. A header size of 40 gets 8 zero bytes before the glyphs, while 28
  // and 32 add nothing. The bound of 1024 keeps the 0xffffffff case from allocating 4 GiB.
  if (header_size > out.size() && header_size < 1024) out.resize(header_size, '\0');
  return out + glyphs;
}

void expect_glyphs_in_order(const PsfFont& font) {
  // Takes both ends of the byte range and some values between; 255 would catch an index treated as
  // signed.
  for (int byte : {0, 1, 65, 0xC9, 255}) {
    for (int row : {0, 7, 15}) {
      EXPECT_EQ(font.glyph(static_cast<std::uint8_t>(byte))[static_cast<std::size_t>(row)],
                (byte + 16 * row) & 0xff)
          << byte << " row " << row;
    }
  }
}

TEST(PsfFont, ReadsBothHeaders) {
  const std::string unicode_table = "\x41\x00\xff\xff";  // never read
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"PSF1, 256 glyphs", psf1(0, 16, glyph_bytes(256, 16))},
      {"PSF1, 256 glyphs and a table", psf1(2, 16, glyph_bytes(256, 16) + unicode_table)},
      {"PSF1, 512 glyphs", psf1(3, 16, glyph_bytes(512, 16))},
      {"PSF2", psf2(32, 256, 16, 16, 8, glyph_bytes(256, 16))},
      {"PSF2, 512 glyphs", psf2(32, 512, 16, 16, 8, glyph_bytes(512, 16) + unicode_table)},
      {"PSF2, a longer header", psf2(40, 256, 16, 16, 8, glyph_bytes(256, 16))},
  };
  for (const Case& c : cases) {
    // The expectations fail inside the shared helper, so the trace is what tells which file was
    // being read.
    SCOPED_TRACE(c.what);
    expect_glyphs_in_order(parse_psf(c.file, "font"));
  }
}

TEST(PsfFont, MalformedFontsAreNamedErrors) {
  struct Case {
    std::string file;
    const char* message;
  } cases[] = {
      {"", "font.psf: not a PSF font (no PSF1 or PSF2 magic number)"},
      {"\x1f\x8b\x08\x00", "font.psf: not a PSF font (no PSF1 or PSF2 magic number)"},
      {std::string("\x36\x04\x00", 3), "font.psf: not a PSF font: its header is cut short"},
      {psf2(32, 256, 16, 16, 8, "").substr(0, 31),
       "font.psf: not a PSF font: its header is cut short"},
      {psf2(28, 256, 16, 16, 8, glyph_bytes(256, 16)),
       "font.psf: not a PSF font: its header is too short"},
      {psf2(32, 256, 15, 16, 8, glyph_bytes(256, 16)),
       "font.psf: not a PSF font: its glyph size does not match its width and height"},
      // Fonts of another size: the VGA's 8x14 and 8x8, a 9-pixel-wide one.
      {psf1(0, 14, glyph_bytes(256, 14)), "font.psf: a font of 8x14 pixels: the VGA's is 8x16"},
      {psf1(0, 0, ""), "font.psf: a font of 8x0 pixels: the VGA's is 8x16"},
      {psf2(32, 256, 8, 8, 8, glyph_bytes(256, 8)),
       "font.psf: a font of 8x8 pixels: the VGA's is 8x16"},
      {psf2(32, 256, 32, 16, 9, glyph_bytes(256, 16, 2)),
       "font.psf: a font of 9x16 pixels: the VGA's is 8x16"},
      {psf2(32, 255, 16, 16, 8, glyph_bytes(255, 16)),
       "font.psf: a font of 255 glyphs: one for each of the 256 bytes is needed"},
      // A byte short, glyphs past the 256th missing, glyphs past the end of the file.
      {psf1(0, 16, glyph_bytes(256, 16).substr(1)),
       "font.psf: cut short: its header counts 256 glyphs, it holds 255"},
      {psf1(1, 16, glyph_bytes(256, 16)),
       "font.psf: cut short: its header counts 512 glyphs, it holds 256"},
      {psf2(0xffffffff, 256, 16, 16, 8, glyph_bytes(256, 16)),
       "font.psf: cut short: its header counts 256 glyphs, it holds 0"},
      {psf2(32, 0xffffffff, 16, 16, 8, glyph_bytes(256, 16)),
       "font.psf: cut short: its header counts 4294967295 glyphs, it holds 256"},
  };
  for (const Case& c : cases) {
    try {
      parse_psf(c.file, "font.psf");
      // Reached only when nothing was thrown. It is not fatal, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const ViewError& error) {
      EXPECT_EQ(error.kind, ViewErrorKind::kRead);
      EXPECT_EQ(error.message, c.message);
    }
  }
}

}  // namespace
}  // namespace veskar::view
