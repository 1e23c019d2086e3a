#include "text/line_columns.h"

#include <cstring>

// The fast forms look at sixteen bytes at a time with SSE2; a build with VESKAR_SCALAR, and a
// processor without SSE2, takes the byte-by-byte twins instead.
#if defined(__SSE2__) && !defined(VESKAR_SCALAR)
#define VESKAR_LINE_COLUMNS_SSE2 1
#include <emmintrin.h>
#endif

namespace veskar {

namespace {

constexpr char kBlanks[] = "            ";  // as long as the longer column
static_assert(sizeof kBlanks - 1 >= kNameColumns && sizeof kBlanks - 1 >= kSizeColumnWidth);

constexpr SizeColumn kOther{SizeColumn::Kind::kOther, 0};

}  // namespace

SizeColumn classify_size_column_bytewise(std::string_view field) {
  // Only a whole column can be 11 blanks.
  if (field.size() == kSizeColumnWidth && std::memcmp(field.data(), kBlanks, kSizeColumnWidth) == 0)
    return {SizeColumn::Kind::kBlank, 0};
  // Eleven digits at most: every such whole number is below 2^53, exact in binary64, and has
  // neither sign nor type mark.
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i == field.size() || field.size() - i > kSizeColumnWidth) return kOther;
  std::int64_t v = 0;
  for (; i < field.size(); ++i) {
    const auto d = static_cast<unsigned>(static_cast<unsigned char>(field[i]) - '0');
    if (d > 9) return kOther;
    v = v * 10 + d;
  }
  return {SizeColumn::Kind::kValue, v};
}

LineColumns classify_line_bytewise(std::string_view line) {
  // A line shorter than 12 bytes, an empty one included, never equals 12 blanks: it counts.
  const bool counts =
      line.size() < kNameColumns || std::memcmp(line.data(), kBlanks, kNameColumns) != 0;
  return {counts, classify_size_column_bytewise(size_field_of(line))};
}

#if defined(VESKAR_LINE_COLUMNS_SSE2)

namespace {

// The size column whose 11 bytes are lanes 5-15 of `lanes` (lanes 0-4 are never looked at), read
// sixteen lanes at a time with no branch on the number of digits: a listing's sizes have any
// number of them, and a loop over them mispredicts its end on nearly every line. The digits of
// the common form fill a 16-digit number from the right. Gives that number, 0 for 11 blanks
// (whose lanes join to 0 as well, with no branch of their own: a listing's lines mix blank
// columns and sized ones), or kNotCommon for a column of any other form.
constexpr std::int64_t kNotCommon = -1;
std::int64_t size_lanes_value(__m128i lanes) {
  const __m128i leading = _mm_set_epi64x(0, 0xFFFFFFFFFF);
  const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(lanes, _mm_set1_epi8(' ')), leading);
  const __m128i values = _mm_sub_epi8(lanes, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
  const auto blank_lanes = static_cast<unsigned>(_mm_movemask_epi8(blanks));
  const auto digit_lanes = static_cast<unsigned>(_mm_movemask_epi8(is_digit));
  // Blanks first and digits after them: the blank lanes are a run from lane 0, and every other
  // lane is a digit.
  constexpr unsigned kAllLanes = 0xFFFF;
  if ((blank_lanes | digit_lanes) != kAllLanes || (blank_lanes & (blank_lanes + 1)) != 0)
    return kNotCommon;
  // Groups of four digits from the lanes of the first digit of each pair (the low byte of a
  // 16-bit lane) and of the second, then groups of eight: each step joins neighbours as
  // high * 10^k + low, and 99,999,999 still fits a 32-bit lane. The two groups of eight are
  // joined in 64 bits.
  const __m128i digits = _mm_andnot_si128(blanks, values);
  const __m128i firsts = _mm_and_si128(digits, _mm_set1_epi16(0xFF));
  const __m128i seconds = _mm_srli_epi16(digits, 8);
  const __m128i fours = _mm_add_epi32(_mm_madd_epi16(firsts, _mm_set1_epi32((10 << 16) | 1000)),
                                      _mm_madd_epi16(seconds, _mm_set1_epi32((1 << 16) | 100)));
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32((1 << 16) | 10000));
  const __m128i high = _mm_mul_epu32(eights, _mm_set_epi32(0, 0, 0, 100000000));
  const __m128i low = _mm_srli_epi64(eights, 32);
  std::int64_t value;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&value), _mm_add_epi64(high, low));
  return value;
}

SizeColumn size_lanes(__m128i lanes) {
  const auto blank_lanes =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes, _mm_set1_epi8(' '))));
  constexpr unsigned kColumnLanes = 0xFFFF & ~0x1FU;  // lanes 5-15
  if ((blank_lanes & kColumnLanes) == kColumnLanes) return {SizeColumn::Kind::kBlank, 0};
  const std::int64_t value = size_lanes_value(lanes);
  if (value == kNotCommon) return kOther;
  return {SizeColumn::Kind::kValue, value};
}

// A line that holds the whole of both columns.
constexpr std::size_t kBothColumns = kSizeColumnFirst - 1 + kSizeColumnWidth;

// Whether a line whose first 16 bytes are `lanes` counts: its first 12 are not all blanks.
bool name_counts(__m128i lanes) {
  constexpr unsigned kNameLanes = (1U << kNameColumns) - 1;
  const auto blank_lanes =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes, _mm_set1_epi8(' '))));
  return (blank_lanes & kNameLanes) != kNameLanes;
}

}  // namespace

SizeColumn classify_size_column(std::string_view field) {
  if (field.size() != kSizeColumnWidth) return classify_size_column_bytewise(field);
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::memcpy(&first, field.data(), sizeof first);    // bytes 0-7
  std::memcpy(&last, field.data() + 3, sizeof last);  // bytes 3-10
  constexpr int kLeadingLanes = 16 - kSizeColumnWidth;
  return size_lanes(_mm_set_epi64x(static_cast<long long>(last),
                                   static_cast<long long>(first << (8 * kLeadingLanes))));
}

// Most of a listing's lines hold the whole of both columns, read with two loads and no compare
// of its own for either column: bytes 0-15 for the name, bytes 8-23 for the size column, which
// fill that load's lanes 5-15.
LineColumns classify_line(std::string_view line) {
  static_assert(kNameColumns <= 16 && kBothColumns >= 16);
  if (line.size() < kBothColumns) return classify_line_bytewise(line);
  __m128i name;
  __m128i size;
  std::memcpy(&name, line.data(), sizeof name);
  std::memcpy(&size, line.data() + kBothColumns - sizeof size, sizeof size);
  return {name_counts(name), size_lanes(size)};
}

// The loop of classify_line with the common line's columns taken where they are, each sum kept in
// a register: a line that is shorter than both columns, rare in a listing, goes the plain way.
std::size_t add_common_lines(std::span<const std::string_view> lines, double& count,
                             double& bytes) {
  double counted = count;
  double sized = bytes;
  const std::string_view* next = lines.data();
  const std::string_view* const end = next + lines.size();
  for (; next != end; ++next) {
    const std::string_view line = *next;
    if (line.size() < kBothColumns) {
      const LineColumns c = classify_line_bytewise(line);
      if (c.size.kind == SizeColumn::Kind::kOther) break;
      if (c.counts) counted += 1;
      if (c.size.kind == SizeColumn::Kind::kValue) sized += static_cast<double>(c.size.value);
      continue;
    }
    __m128i name;
    __m128i size;
    std::memcpy(&name, line.data(), sizeof name);
    std::memcpy(&size, line.data() + kBothColumns - sizeof size, sizeof size);
    const std::int64_t value = size_lanes_value(size);
    if (value == kNotCommon) break;
    // Added as 0 or 1, with no branch: entries and their continuation lines alternate.
    counted += static_cast<double>(static_cast<int>(name_counts(name)));
    sized += static_cast<double>(value);
  }
  count = counted;
  bytes = sized;
  return static_cast<std::size_t>(next - lines.data());
}

#else

SizeColumn classify_size_column(std::string_view field) {
  return classify_size_column_bytewise(field);
}

LineColumns classify_line(std::string_view line) {
  return classify_line_bytewise(line);
}

std::size_t add_common_lines(std::span<const std::string_view> lines, double& count,
                             double& bytes) {
  double counted = count;
  double sized = bytes;
  std::size_t i = 0;
  for (; i < lines.size(); ++i) {
    const LineColumns c = classify_line_bytewise(lines[i]);
    if (c.size.kind == SizeColumn::Kind::kOther) break;
    if (c.counts) counted += 1;
    if (c.size.kind == SizeColumn::Kind::kValue) sized += static_cast<double>(c.size.value);
  }
  count = counted;
  bytes = sized;
  return i;
}

#endif

}  // namespace veskar
