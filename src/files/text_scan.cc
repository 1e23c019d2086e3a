#include "files/text_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veskar {

namespace {

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kEndOfData = 26;

bool is_stop(std::uint8_t b, bool sub_ends_data) {
  return b == kCarriageReturn || b == kLineFeed || b == kNul || (sub_ends_data && b == kEndOfData);
}

}  // namespace

const std::uint8_t* find_text_stop(const std::uint8_t* from, const std::uint8_t* to,
                                   bool sub_ends_data) {
  const std::uint8_t* p = from;
#if defined(__SSE2__)
  constexpr std::ptrdiff_t kLane = 16;
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i zero = _mm_setzero_si128();
  // Without Ctrl-Z as a stop, CR stands in its place: the same compare, found anyway.
  const __m128i sub =
      _mm_set1_epi8(static_cast<char>(sub_ends_data ? kEndOfData : kCarriageReturn));
  while (to - p >= kLane) {
    __m128i bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_cmpeq_epi8(bytes, sub)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += kLane;
  }
#endif
  while (p < to && !is_stop(*p, sub_ends_data)) ++p;
  return p;
}

}  // namespace veskar
