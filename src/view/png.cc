#include "view/png.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "view/view_error.h"

namespace veskar::view {
namespace {

constexpr int kBitDepth = 4;  // 16 palette indices
// A PNG's width and height are at most 2^31 - 1. libpng holds a written image to a lower limit
// of its own unless told otherwise; a long file is a high image, and a valid one.
constexpr png_uint_32 kMaxPngDimension = 0x7fffffff;
constexpr std::uint8_t kFirstLineDrawing = 0xC0;
constexpr std::uint8_t kLastLineDrawing = 0xDF;

// What libpng's callbacks share with the code that calls libpng. libpng is C: nothing may be
// thrown through it, so a callback's failure is an error of libpng, which comes back to
// png_call by a longjmp.
struct PngState {
  std::string pending;  // bytes that libpng has written, not yet passed to the sink
  std::array<char, 256> message{};
};

extern "C" void on_png_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::strncpy(state->message.data(), message, state->message.size() - 1);
  png_longjmp(png, 1);
}

extern "C" void on_png_warning(png_structp, png_const_charp) {}

extern "C" void on_png_write(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    state->pending.append(reinterpret_cast<const char*>(data), size);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");
}

extern "C" void on_png_flush(png_structp) {}

// Makes one call of libpng, which reports an error by a longjmp back here: the frames that the
// jump leaves (libpng's, the callbacks', call's) hold no object that needs destroying.
template <typename Call>
bool png_call(png_structp png, Call call) {
  if (setjmp(png_jmpbuf(png))) return false;
  call();
  return true;
}

class PngWriteStruct {
 public:
  explicit PngWriteStruct(PngState& state) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      png_destroy_write_struct(&png_, nullptr);
      fail(ViewErrorKind::kWrite, "libpng: cannot start an image: out of memory");
    }
  }
  ~PngWriteStruct() { png_destroy_write_struct(&png_, &info_); }
  PngWriteStruct(const PngWriteStruct&) = delete;
  PngWriteStruct& operator=(const PngWriteStruct&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

void draw_line(const Row& row, const PsfFont& font, int line, std::span<std::uint8_t> pixels) {
  std::fill(pixels.begin(), pixels.end(), std::uint8_t{0});  // black past the row's end
  std::size_t x = 0;
  std::size_t cells = std::min(row.size(), static_cast<std::size_t>(kScreenColumns));
  for (std::size_t i = 0; i < cells; ++i) {
    const Cell& cell = row[i];
    std::uint8_t bits = font.glyph(cell.byte)[static_cast<std::size_t>(line)];
    auto front = static_cast<std::uint8_t>(foreground(cell.colour));
    auto back = static_cast<std::uint8_t>(background(cell.colour));
    for (int column = 0; column < kGlyphWidth; ++column) {
      pixels[x++] = (bits & (0x80 >> column)) ? front : back;
    }
    bool line_drawing = cell.byte >= kFirstLineDrawing && cell.byte <= kLastLineDrawing;
    pixels[x++] = line_drawing && (bits & 0x01) ? front : back;
  }
}

struct PngWriter::Image {
  PngState state;
  PngWriteStruct image{state};
};

PngWriter::PngWriter(const PsfFont& font, std::function<void(std::string_view)> sink)
    : font_(font), sink_(std::move(sink)), image_(std::make_unique<Image>()) {}

PngWriter::~PngWriter() = default;

void PngWriter::check(bool done) {
  if (!done) fail(ViewErrorKind::kWrite, std::string("libpng: ") + image_->state.message.data());
}

void PngWriter::pass_on() {
  std::string& pending = image_->state.pending;
  if (pending.empty()) return;
  sink_(pending);
  pending.clear();
}

void PngWriter::begin(std::uint64_t rows) {
  rows_ = rows;
  const std::uint64_t cell_rows = std::max<std::uint64_t>(rows, 1);
  if (cell_rows > kMaxPngDimension / kCellHeight) {
    fail(ViewErrorKind::kWrite,
         "the file's " + std::to_string(rows) + " rows are more than a PNG image can be high");
  }
  auto height = static_cast<png_uint_32>(cell_rows * kCellHeight);
  png_structp png = image_->image.png();
  png_infop info = image_->image.info();
  std::array<png_color, 16> palette{};
  for (std::size_t number = 0; number < palette.size(); ++number) {
    palette[number] = {static_cast<png_byte>(kPalette[number] >> 16),
                       static_cast<png_byte>(kPalette[number] >> 8),
                       static_cast<png_byte>(kPalette[number])};
  }
  check(png_call(png, [&] {
    png_set_write_fn(png, &image_->state, on_png_write, on_png_flush);
    png_set_user_limits(png, kMaxPngDimension, kMaxPngDimension);
    png_set_IHDR(png, info, kImageWidth, height, kBitDepth, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    png_set_packing(png);  // a pixel a byte in, two a byte out
  }));
  pass_on();
  pixels_.assign(kImageWidth, 0);
}

void PngWriter::write_row(const Row& row) {
  png_structp png = image_->image.png();
  for (int line = 0; line < kCellHeight; ++line) {
    draw_line(row, font_, line, pixels_);
    check(png_call(png, [&] { png_write_row(png, pixels_.data()); }));
    pass_on();
  }
}

void PngWriter::finish() {
  // An empty file's one row.
  if (rows_ == 0) write_row(Row());
  png_structp png = image_->image.png();
  check(png_call(png, [&] { png_write_end(png, nullptr); }));
  pass_on();
}

void write_png(const std::vector<Row>& rows, const PsfFont& font,
               const std::function<void(std::string_view)>& sink) {
  PngWriter writer(font, sink);
  writer.begin(rows.size());
  for (const Row& row : rows) writer.write_row(row);
  writer.finish();
}

}  // namespace veskar::view
