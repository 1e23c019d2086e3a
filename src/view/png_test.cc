#include "view/png.h"

#include <png.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/view_error.h"

namespace veskar::view {
namespace {

// A font whose glyphs are all blank but for a few, each row of them one byte of its own.
PsfFont test_font() {
  std::array<PsfFont::Glyph, kGlyphs> glyphs{};
  glyphs['A'] = {0x81, 0x01, 0x80};  // the glyph's outer columns, then the eighth, then the first
  for (int byte : {0xBF, 0xC0, 0xC9, 0xDF, 0xE0}) glyphs[static_cast<std::size_t>(byte)] = {0x01};
  glyphs[0xDB].fill(0xFF);  // the full block
  return PsfFont(glyphs);
}

Row cells(std::initializer_list<std::pair<int, int>> byte_and_colour) {
  Row row;
  for (auto [byte, colour] : byte_and_colour)
    row.push_back({static_cast<std::uint8_t>(byte), static_cast<std::uint8_t>(colour)});
  return row;
}

// Pixel columns x to x + 8 of a line, as palette indices.
std::vector<int> cell_pixels(const std::vector<std::uint8_t>& line, std::size_t cell) {
  return std::vector<int>(line.begin() + static_cast<std::ptrdiff_t>(cell * 9),
                          line.begin() + static_cast<std::ptrdiff_t>(cell * 9 + 9));
}

TEST(PngDraw, TheNinthColumnRepeatsOnlyForLineDrawing) {
  // Yellow on blue; the bytes on either side of C0-DF leave their ninth column blank.
  const PsfFont font = test_font();
  const Row row = cells({{0xBF, 0x1E}, {0xC0, 0x1E}, {0xC9, 0x1E}, {0xDF, 0x1E}, {0xE0, 0x1E}});
  std::vector<std::uint8_t> line(kImageWidth);
  draw_line(row, font, 0, line);
  const std::vector<int> blank_ninth = {1, 1, 1, 1, 1, 1, 1, 14, 1};
  const std::vector<int> repeated_ninth = {1, 1, 1, 1, 1, 1, 1, 14, 14};
  EXPECT_EQ(cell_pixels(line, 0), blank_ninth);
  EXPECT_EQ(cell_pixels(line, 1), repeated_ninth);
  EXPECT_EQ(cell_pixels(line, 2), repeated_ninth);
  EXPECT_EQ(cell_pixels(line, 3), repeated_ninth);
  EXPECT_EQ(cell_pixels(line, 4), blank_ninth);
  // Past the row's end, black.
  EXPECT_EQ(cell_pixels(line, 5), std::vector<int>(9, 0));
  EXPECT_EQ(cell_pixels(line, 79), std::vector<int>(9, 0));
}

TEST(PngDraw, GlyphRowsInTheirColours) {
  const PsfFont font = test_font();
  // A white A on a bright red background (C), a full block in brown on black: DB lies among the
  // line-drawing bytes, so that blocks side by side make one bar.
  const Row row = cells({{'A', 0xCF}, {0xDB, 0x06}});
  std::vector<std::uint8_t> line(kImageWidth);
  draw_line(row, font, 0, line);
  EXPECT_EQ(cell_pixels(line, 0), (std::vector<int>{15, 12, 12, 12, 12, 12, 12, 15, 12}));
  EXPECT_EQ(cell_pixels(line, 1), std::vector<int>(9, 6));
  draw_line(row, font, 2, line);
  EXPECT_EQ(cell_pixels(line, 0), (std::vector<int>{15, 12, 12, 12, 12, 12, 12, 12, 12}));
  draw_line(row, font, 15, line);
  EXPECT_EQ(cell_pixels(line, 0), std::vector<int>(9, 12));
  EXPECT_EQ(cell_pixels(line, 1), std::vector<int>(9, 6));
}

struct Decoded {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t pixel(png_uint_32 x, png_uint_32 y) const {
    std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return static_cast<std::uint32_t>(rgb[at] << 16 | rgb[at + 1] << 8 | rgb[at + 2]);
  }
};

// The PNG as libpng's own reader decodes it, in 8-bit RGB.
Decoded decode(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
  image.format = PNG_FORMAT_RGB;
  Decoded out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) << image.message;
  return out;
}

std::string png_of(const std::vector<Row>& rows) {
  std::string out;
  write_png(rows, test_font(), [&](std::string_view bytes) { out += bytes; });
  return out;
}

TEST(PngImage, DecodesToThePaletteColours) {
  // Row 1: each of the 16 backgrounds behind a blank; row 2 empty; row 3 a full block in each
  // of the 16 foregrounds.
  Row backgrounds, blocks;
  for (int number = 0; number < 16; ++number) {
    backgrounds.push_back({' ', static_cast<std::uint8_t>(number << 4 | 0x07)});
    blocks.push_back({0xDB, static_cast<std::uint8_t>(number)});
  }
  const Decoded image = decode(png_of({backgrounds, {}, blocks}));
  ASSERT_EQ(image.width, 720u);
  ASSERT_EQ(image.height, 48u);
  for (png_uint_32 number = 0; number < 16; ++number) {
    EXPECT_EQ(image.pixel(number * 9 + 4, 8), kPalette[number]) << number;
    EXPECT_EQ(image.pixel(number * 9 + 4, 16 + 8), 0x000000u) << number;
    EXPECT_EQ(image.pixel(number * 9 + 4, 32 + 8), kPalette[number]) << number;
  }
  EXPECT_EQ(image.pixel(719, 47), 0x000000u);
}

TEST(PngImage, IsOneRowHighAtLeast) {
  const Decoded empty = decode(png_of({}));
  EXPECT_EQ(empty.width, 720u);
  EXPECT_EQ(empty.height, 16u);
  EXPECT_EQ(empty.pixel(360, 8), 0x000000u);
  // The same picture twice is the same bytes: nothing in it tells two runs apart.
  EXPECT_EQ(png_of({cells({{'A', 0x1E}})}), png_of({cells({{'A', 0x1E}})}));
}

TEST(PngImage, TheSinksErrorGoesThrough) {
  int calls = 0;
  try {
    write_png({cells({{'A', 0x1E}})}, test_font(), [&](std::string_view) {
      ++calls;
      fail(ViewErrorKind::kWrite, "out.png: No space left on device");
    });
    ADD_FAILURE() << "no error";
  } catch (const ViewError& error) {
    EXPECT_EQ(error.kind, ViewErrorKind::kWrite);
    EXPECT_EQ(error.message, "out.png: No space left on device");
  }
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace veskar::view
