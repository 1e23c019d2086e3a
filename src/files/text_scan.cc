#include "files/text_scan.h"

#include <cstring>

// The fast forms look at sixteen bytes at a time with SSE2; a build with VESKAR_SCALAR, and a
// processor without SSE2, takes the byte-by-byte twins instead.
#if defined(__SSE2__) && !defined(VESKAR_SCALAR)
#define VESKAR_TEXT_SCAN_SSE2 1
#include <emmintrin.h>
#endif

namespace veskar {

const std::uint8_t* find_text_stop_bytewise(const std::uint8_t* from, const std::uint8_t* to,
                                            bool sub_ends_data) {
  const std::uint8_t* p = from;
  while (p < to && !is_text_stop(*p, sub_ends_data)) ++p;
  return p;
}

std::size_t find_plain_lines_bytewise(const std::uint8_t* from, const std::uint8_t* to,
                                      bool sub_ends_data, std::span<std::string_view> lines,
                                      const std::uint8_t** rest) {
  const std::uint8_t* start = from;
  std::size_t count = 0;
  while (count < lines.size()) {
    const std::uint8_t* stop = find_text_stop_bytewise(start, to, sub_ends_data);
    // A plain line: its CR, and the byte after it, in the block.
    if (to - stop < 2 || *stop != kCarriageReturn) break;
    const auto length = static_cast<std::size_t>(stop - start);
    if (!fits_in_line(length)) break;
    lines[count++] = {reinterpret_cast<const char*>(start), length};
    start = stop + 1 + (stop[1] == kLineFeed ? 1 : 0);
  }
  *rest = start;
  return count;
}

#if defined(VESKAR_TEXT_SCAN_SSE2)

const std::uint8_t* find_text_stop(const std::uint8_t* from, const std::uint8_t* to,
                                   bool sub_ends_data) {
  const std::uint8_t* p = from;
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
      if (is_text_stop(*candidate, sub_ends_data)) return candidate;
    }
    p += kLane;
  }
  return find_text_stop_bytewise(p, to, sub_ends_data);
}

// The block is looked at 64 bytes at a time, once: a bit for each byte of at most 26 (the
// stops, and the few control bytes that share the compare), and each line end found among
// those bits, with no new search from the start of every line. The last bytes of the block,
// 64 or fewer, take the byte-by-byte loop.
std::size_t find_plain_lines(const std::uint8_t* from, const std::uint8_t* to, bool sub_ends_data,
                             std::span<std::string_view> lines, const std::uint8_t** rest) {
  const std::uint8_t* start = from;  // of the line being looked for
  std::size_t count = 0;
  const std::size_t room = lines.size();
  constexpr std::ptrdiff_t kWindow = 64;
  const __m128i highest_stop = _mm_set1_epi8(static_cast<char>(kEndOfData));
  // A window ends before the block's last byte, so the byte after a CR in it is in the block.
  for (const std::uint8_t* window = from; to - window > kWindow && count < room;
       window += kWindow) {
    std::uint64_t low = 0;  // bit i: window[i] is at most 26
    for (int lane = 0; lane < 4; ++lane) {
      __m128i bytes;
      std::memcpy(&bytes, window + 16 * lane, sizeof bytes);
      const __m128i is_low = _mm_cmpeq_epi8(_mm_max_epu8(bytes, highest_stop), highest_stop);
      low |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is_low)))
             << (16 * lane);
    }
    // The bytes before the line's start (an earlier line and its end) are behind us.
    if (start > window) low &= ~std::uint64_t{0} << (start - window);
    while (low != 0) {
      const std::uint8_t* at = window + static_cast<unsigned>(__builtin_ctzll(low));
      low &= low - 1;
      const std::uint8_t b = *at;
      if (b != kCarriageReturn) {
        if (is_text_stop(b, sub_ends_data)) {  // NUL, a lone LF, a Ctrl-Z
          *rest = start;
          return count;
        }
        continue;  // a tab, an escape: text
      }
      const auto length = static_cast<std::size_t>(at - start);
      if (!fits_in_line(length)) {
        *rest = start;
        return count;
      }
      const bool line_feed = at[1] == kLineFeed;
      lines[count++] = {reinterpret_cast<const char*>(start), length};
      start = at + 1 + (line_feed ? 1 : 0);
      if (count == room) {
        *rest = start;
        return count;
      }
      // The LF of the line end, when there is one, is the next bit (or in the next window).
      low &= low - (line_feed ? 1 : 0);
    }
  }
  return count + find_plain_lines_bytewise(start, to, sub_ends_data, lines.subspan(count), rest);
}

#else

const std::uint8_t* find_text_stop(const std::uint8_t* from, const std::uint8_t* to,
                                   bool sub_ends_data) {
  return find_text_stop_bytewise(from, to, sub_ends_data);
}

std::size_t find_plain_lines(const std::uint8_t* from, const std::uint8_t* to, bool sub_ends_data,
                             std::span<std::string_view> lines, const std::uint8_t** rest) {
  return find_plain_lines_bytewise(from, to, sub_ends_data, lines, rest);
}

#endif

}  // namespace veskar
