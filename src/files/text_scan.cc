#include "files/text_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veskar {

namespace {

bool is_stop(std::uint8_t b, bool sub_ends_data) {
  return b == kCarriageReturn || b == kLineFeed || b == kNul || (sub_ends_data && b == kEndOfData);
}

}  // namespace

const std::uint8_t* find_text_stop(const std::uint8_t* from, const std::uint8_t* to,
                                   bool sub_ends_data) {
  const std::uint8_t* p = from;
#if defined(__SSE2__)
  // Every stop is a byte of at most 26, so one unsigned compare finds them among the plain
  // text; the few other control bytes it finds too (a tab, an escape) are looked at one by one.
  constexpr std::ptrdiff_t kLane = 16;
  const __m128i highest_stop = _mm_set1_epi8(static_cast<char>(kEndOfData));
  while (to - p >= kLane) {
    __m128i bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest_stop), bytes);
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(low)); mask != 0; mask &= mask - 1) {
      const std::uint8_t* candidate = p + __builtin_ctz(mask);
      if (is_stop(*candidate, sub_ends_data)) return candidate;
    }
    p += kLane;
  }
#endif
  while (p < to && !is_stop(*p, sub_ends_data)) ++p;
  return p;
}

LineScan scan_line(const std::uint8_t* from, const std::uint8_t* to, bool sub_ends_data) {
  const std::uint8_t* stop = find_text_stop(from, to, sub_ends_data);
  LineScan scan{LineScan::Kind::kNotPlain, static_cast<std::size_t>(stop - from), stop, nullptr};
  if (stop == to) {
    scan.kind = LineScan::Kind::kRunsOn;
  } else if (*stop == kCarriageReturn && to - stop < 2) {
    scan.kind = LineScan::Kind::kReturnAtEnd;
  } else if (*stop == kCarriageReturn) {
    scan.kind = LineScan::Kind::kPlain;
    scan.next = stop + 1 + (stop[1] == kLineFeed ? 1 : 0);
  }
  return scan;
}

}  // namespace veskar
