// The screen as a picture: the rows of a display file (view/display_file.h) drawn in the VGA's
// text-mode font, as a PNG image. write_png passes the image's bytes to a sink as they come; an
// error of libpng, or a screen too high for a PNG, raises ViewError with ViewErrorKind::kWrite
// (view/view_error.h). An error the sink raises goes through unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "view/display_file.h"
#include "view/psf_font.h"
#include "view/render.h"

namespace veskar::view {

// The page's cell (view/render.h) is the VGA's character cell: the glyph and a ninth column.
static_assert(kCellWidth == kGlyphWidth + 1 && kCellHeight == kGlyphHeight);
inline constexpr int kImageWidth = kScreenColumns * kCellWidth;

// Each cell is 9 pixels wide and 16 high, as the VGA's text mode shows a character: the glyph's
// 8 columns in the cell's foreground on its background, and a ninth column that is the
// background, save for the line-drawing bytes C0-DF, whose eighth column goes on into the
// ninth, so that their lines meet the next cell's. A background of 8 to F is the bright one, as
// on the page.
//
// The pixel rows of one row of cells, from its top (line 0) to its bottom (line 15), as
// palette indices: kImageWidth of them.
void draw_line(const Row& row, const PsfFont& font, int line, std::span<std::uint8_t> pixels);

// Writes the PNG of rows, passing its bytes to sink in order. The screen is 80 cells wide and as
// many rows high as the file has, at least one: a row shorter than 80 cells, and an empty file's
// one row, are black past their end. The PNG is an image of 4-bit palette indices whose palette
// is the 16 colours, in their order, so that every pixel is exactly a palette colour; it has no
// chunk that would make two runs' bytes differ. It is made a pixel row at a time: its memory is
// one pixel row and the compressor's, whatever the number of rows.
void write_png(const std::vector<Row>& rows, const PsfFont& font,
               const std::function<void(std::string_view)>& sink);

}  // namespace veskar::view
