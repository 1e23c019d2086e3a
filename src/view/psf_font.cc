/*
 * Turns the bytes of a PSF1 or PSF2 font into the 256 glyphs of the screen font. The magic number
 * selects a header reader, and both readers fill the same Layout, so the checks on dimensions,
 * count and length are written once. Those checks must come before the copy, which indexes the
 * data without testing bounds again.
 */
#include "view/psf_font.h"

#include <string>

#include "view/view_error.h"

namespace veskar::view {
namespace {

// The view's length ends at the first zero byte of the literal, so this works only because neither
// magic number contains one.
constexpr std::string_view kPsf1Magic = "\x36\x04";
constexpr std::size_t kPsf1Mode = 2;
constexpr std::size_t kPsf1CharSize = 3;
constexpr std::size_t kPsf1HeaderSize = 2 + 1 + 1;
constexpr unsigned kPsf1Mode512 = 0x01;

constexpr std::string_view kPsf2Magic = "\x72\xb5\x4a\x86";
constexpr std::size_t kPsf2HeaderSizeAt = 8;
constexpr std::size_t kPsf2LengthAt = 16;
constexpr std::size_t kPsf2CharSizeAt = 20;
constexpr std::size_t kPsf2HeightAt = 24;
constexpr std::size_t kPsf2WidthAt = 28;
constexpr std::size_t kPsf2HeaderSize = 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4;

// What a font's header says of its glyphs.
struct Layout {
  // The fields are 64 bits wide, though the headers hold at most 32, to leave room for products
  // and sums.
  std::uint64_t first = 0;  // offset of glyph 0
  std::uint64_t count = 0;
  std::uint64_t size = 0;  // bytes per glyph
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

[[noreturn]] void malformed(std::string_view name, const std::string& what) {
  fail(ViewErrorKind::kRead, std::string(name) + ": " + what);
}

// Reads a little-endian number from its last byte down: 10 00 00 00 in hex gives 16. The cast
// keeps a byte of 80 or more from being sign-extended over the higher bits. The caller must have
// checked that four bytes exist at offset.
std::uint32_t u32_at(std::string_view data, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;)
    value = value << 8 | static_cast<std::uint8_t>(data[offset + i]);
  return value;
}

Layout psf1_layout(std::string_view data, std::string_view name) {
  if (data.size() < kPsf1HeaderSize) malformed(name, "not a PSF font: its header is cut short");
  Layout layout;
  layout.first = kPsf1HeaderSize;
  layout.count = (static_cast<std::uint8_t>(data[kPsf1Mode]) & kPsf1Mode512) ? 512 : 256;
  // A row 8 pixels wide is one byte, so this single field gives both the glyph's bytes and its
  // height.
  layout.size = static_cast<std::uint8_t>(data[kPsf1CharSize]);
  layout.width = 8;  // PSF1 knows no other width
  layout.height = layout.size;
  return layout;
}

Layout psf2_layout(std::string_view data, std::string_view name) {
  if (data.size() < kPsf2HeaderSize) malformed(name, "not a PSF font: its header is cut short");
  Layout layout;
  // Glyphs start where the header says it ends, so a header longer than 32 bytes is skipped whole.
  layout.first = u32_at(data, kPsf2HeaderSizeAt);
  layout.count = u32_at(data, kPsf2LengthAt);
  layout.size = u32_at(data, kPsf2CharSizeAt);
  layout.height = u32_at(data, kPsf2HeightAt);
  layout.width = u32_at(data, kPsf2WidthAt);
  if (layout.first < kPsf2HeaderSize) malformed(name, "not a PSF font: its header is too short");
  // Each pixel row is whole bytes; 64-bit arithmetic, so that no 32-bit field can overflow it.
  if (layout.size != layout.height * ((layout.width + 7) / 8)) {
    // For 8x16 the size must be 16 * 1 = 16; a width of 9 would need two bytes a row, so 32.
    malformed(name, "not a PSF font: its glyph size does not match its width and height");
  }
  return layout;
}

}  // namespace

PsfFont parse_psf(std::string_view data, std::string_view name) {
  Layout layout;
  if (data.starts_with(kPsf2Magic)) {
    layout = psf2_layout(data, name);
  } else if (data.starts_with(kPsf1Magic)) {
    layout = psf1_layout(data, name);
  } else {
    malformed(name, "not a PSF font (no PSF1 or PSF2 magic number)");
  }
  // Past this check layout.size is 16 for either format, so the division below cannot be by zero
  // and kGlyphHeight is the right step between glyphs.
  if (layout.width != kGlyphWidth || layout.height != kGlyphHeight) {
    malformed(name, "a font of " + std::to_string(layout.width) + "x" +
                        std::to_string(layout.height) + " pixels: the VGA's is 8x16");
  }
  if (layout.count < kGlyphs) {
    malformed(name, "a font of " + std::to_string(layout.count) + " glyphs: one for each of " +
                        "the 256 bytes is needed");
  }
  // Only the first 256 glyphs are read, but a font that lacks any of those its header counts
  // is cut short, and whatever else it says is not to be trusted.
  std::uint64_t held = data.size() < layout.first ? 0 : (data.size() - layout.first) / layout.size;
  // A PSF1 font of 256 glyphs needs 4 + 256 * 16 = 4100 bytes; with 4099 it holds 255 and is
  // refused. Bytes after the glyphs are ignored.
  if (held < layout.count) {
    malformed(name, "cut short: its header counts " + std::to_string(layout.count) +
                        " glyphs, it holds " + std::to_string(held));
  }
  std::array<PsfFont::Glyph, kGlyphs> glyphs{};
  for (std::size_t byte = 0; byte < kGlyphs; ++byte) {
    // In a PSF1 font the glyph of byte 41 hex starts at 4 + 65 * 16 = 1044.
    std::size_t at = static_cast<std::size_t>(layout.first) + byte * kGlyphHeight;
    for (std::size_t row = 0; row < kGlyphHeight; ++row) {
      glyphs[byte][row] = static_cast<std::uint8_t>(data[at + row]);
    }
  }
  return PsfFont(glyphs);
}

}  // namespace veskar::view
