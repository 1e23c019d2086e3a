// The screen as a picture: the rows of a display file (view/display_file.h) drawn in the VGA's
// text-mode font, as a PNG image. PngWriter passes the image's bytes to a sink as they come; an
// error of libpng, or a screen too high for a PNG, raises ViewError with ViewErrorKind::kWrite
// (view/view_error.h). An error the sink raises goes through unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "view/display_file.h"
#include "view/picture.h"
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

// The PNG of a screen, written a row of cells at a time (PictureRows, view/picture.h) and passed
// to sink in order as it is made: begin with the number of rows, which the image's header
// gives, then each row, then finish. The screen is 80 cells wide and as many rows high as
// begin says, at least one: a row shorter than 80 cells, and an empty file's one row, are black
// past their end. The PNG is an image of 4-bit palette indices whose palette is the 16 colours,
// in their order, so that every pixel is exactly a palette colour; it has no chunk that would
// make two runs' bytes differ. Its memory is one pixel row and the compressor's, whatever the
// number of rows. The caller gives begin's number of rows, no more and no fewer.
class PngWriter final : public PictureRows {
 public:
  PngWriter(const PsfFont& font, std::function<void(std::string_view)> sink);
  ~PngWriter() override;
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  void begin(std::uint64_t rows) override;
  void write_row(const Row& row) override;
  void finish() override;

 private:
  struct Image;  // libpng's structures and what its callbacks share
  void check(bool done);
  void pass_on();

  const PsfFont& font_;
  std::function<void(std::string_view)> sink_;
  std::unique_ptr<Image> image_;
  std::uint64_t rows_ = 0;  // as begin gave them
  std::vector<std::uint8_t> pixels_;
};

// The PNG of rows at once.
void write_png(const std::vector<Row>& rows, const PsfFont& font,
               const std::function<void(std::string_view)>& sink);

}  // namespace veskar::view
