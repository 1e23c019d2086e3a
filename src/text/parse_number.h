// Reads the number at the front of a byte string, as a listing's size column holds it.
//
// Leading spaces, tabs and LFs are skipped. Decimal form: blanks, tabs, LFs and CRs are ignored
// inside it; an optional sign, digits with at most one point, an optional exponent (E or D,
// its magnitude held at 32767). Prefixed form: &H hexadecimal, &O or & octal, with 16- and
// 32-bit results; a digit that would carry the value past 32 bits is read and ends the number,
// which keeps the value it had before that digit. Text with no number gives 0; bytes after the
// number are ignored; at most 255 bytes take part, counted from where the number begins (after
// the prefix in the prefixed form), and a byte past them is never read as a type mark. The
// decimal value is scaled with a table of powers of ten in 64-bit-significand arithmetic done
// with integers, then rounded to binary64, so the result is the same on every platform; it is
// never -0. Errors: 13 "Type mismatch" (a % or & type mark that the number does not fit, judged
// before the value is scaled), 6 "Overflow" (the value reaches the binary64 overflow threshold).
#pragma once

#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veskar {

double parse_number(std::string_view field);

// parse_number for a listing's size column, with its common form (spaces, then 1 to 11
// digits up to the end of the field) read directly; any other field is given to
// parse_number. The result is always parse_number's.
double parse_size_column(std::string_view field);

// The size column's value where its reading is sure to raise no error, for a thread that must
// not raise: a field of spaces (0); spaces, then an ASCII letter other than E and D, which
// starts no number (0); spaces, then digits with spaces among and after them, up to the
// field's end or to an ASCII letter other than E and D, '-', ',', '/' or ':', with anything
// after it (the digits joined: `   1234 12-` gives 123412). False for any other field, which
// only parse_size_column reads. Where it gives true, *value is exactly parse_size_column's
// result.
bool size_column_without_error(std::string_view field, double* value);

#if defined(__SSE2__)
// The size column whose 11 bytes are lanes 5-15 of `lanes` (lanes 0-4 are never looked at), read
// sixteen lanes at a time with no branch on the number of digits: a listing's sizes have any
// number of them, and a loop over them mispredicts its end on nearly every line. The digits of
// the common form (blanks, then 1 to 11 digits up to the end of the column) fill a 16-digit
// number from the right, and its value is what parse_size_column gives. kBlankSizeColumn for 11
// blanks, kOtherSizeColumn for a column of any other form.
constexpr std::int64_t kOtherSizeColumn = -1;
constexpr std::int64_t kBlankSizeColumn = -2;
inline std::int64_t common_size_lanes(__m128i lanes) {
  const __m128i leading = _mm_set_epi64x(0, 0xFFFFFFFFFF);
  const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(lanes, _mm_set1_epi8(' ')), leading);
  const __m128i values = _mm_sub_epi8(lanes, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
  const auto blank_lanes = static_cast<unsigned>(_mm_movemask_epi8(blanks));
  const auto digit_lanes = static_cast<unsigned>(_mm_movemask_epi8(is_digit));
  // Blanks first and digits after them, at least one: the blank lanes are a run from lane 0
  // that stops before lane 15, and every other lane is a digit.
  constexpr unsigned kAllLanes = 0xFFFF;
  if (blank_lanes == kAllLanes) return kBlankSizeColumn;
  if ((blank_lanes | digit_lanes) != kAllLanes || (blank_lanes & (blank_lanes + 1)) != 0) {
    return kOtherSizeColumn;
  }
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
#endif

}  // namespace veskar
