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

namespace {

constexpr std::ptrdiff_t kWindow = 64;

// Bit i: window[i] is at most 26 (a stop, or one of the few control bytes that share the
// compare).
std::uint64_t low_bytes(const std::uint8_t* window) {
  const __m128i highest_stop = _mm_set1_epi8(static_cast<char>(kEndOfData));
  std::uint64_t low = 0;
  for (int lane = 0; lane < 4; ++lane) {
    __m128i bytes;
    std::memcpy(&bytes, window + 16 * lane, sizeof bytes);
    const __m128i is_low = _mm_cmpeq_epi8(_mm_max_epu8(bytes, highest_stop), highest_stop);
    low |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is_low)))
           << (16 * lane);
  }
  return low;
}

}  // namespace

// The block is looked at 64 bytes at a time, once: a bit for each byte of at most 26, and each
// line end found among those bits, with no new search from the start of every line. The last
// window is the block's last 64 bytes, with the bits of the bytes that a window before it has
// dealt with taken off, or the whole of a block shorter than that, copied out beside text bytes
// that fill the window. The block's last byte is never a line end found here: were it a CR, the
// byte after it, which says whether the line end takes an LF too, is not in the block.
std::size_t find_plain_lines(const std::uint8_t* from, const std::uint8_t* to, bool sub_ends_data,
                             std::span<std::string_view> lines, const std::uint8_t** rest) {
  const std::uint8_t* start = from;  // of the line being looked for
  std::string_view* const first = lines.data();
  std::string_view* const end = first + lines.size();
  std::string_view* next = first;  // where the next line found goes
  // The line ends among the bits of low, of the window that starts at `window`: false once the
  // run has ended (*rest is set), true when the next window is to be looked at.
  const auto lines_in = [&](const std::uint8_t* window, std::uint64_t low) {
    // The bytes before the line's start (an earlier line and its end) are behind us.
    if (start > window) low &= ~std::uint64_t{0} << (start - window);
    while (low != 0) {
      const std::uint8_t* at = window + static_cast<std::size_t>(__builtin_ctzll(low));
      low &= low - 1;
      const std::uint8_t b = *at;
      if (b != kCarriageReturn) {
        if (is_text_stop(b, sub_ends_data)) {  // NUL, a lone LF, a Ctrl-Z
          *rest = start;
          return false;
        }
        continue;  // a tab, an escape: text
      }
      const auto length = static_cast<std::size_t>(at - start);
      if (!fits_in_line(length)) {
        *rest = start;
        return false;
      }
      *next = {reinterpret_cast<const char*>(start), length};
      const bool line_feed = at[1] == kLineFeed;
      start = at + 1 + (line_feed ? 1 : 0);
      // The LF of the line end, when there is one, is the next bit (or in the next window).
      low &= low - (line_feed ? 1 : 0);
      if (++next == end) {
        *rest = start;
        return false;
      }
    }
    return true;
  };
  const auto found = [&] { return static_cast<std::size_t>(next - first); };
  if (next == end || from == to) {
    *rest = from;
    return 0;
  }
  // A window ends before the block's last byte, so the byte after a CR in it is in the block.
  const std::uint8_t* window = from;
  for (; to - window > kWindow; window += kWindow) {
    if (!lines_in(window, low_bytes(window))) return found();
  }
  // The last window: the bytes from `window` up to the block's last byte. Where that byte is all
  // that is left, no line ends there.
  const auto left = static_cast<std::size_t>(to - window);  // 1 to 64
  if (left > 1) {
    const std::uint64_t before_last = (std::uint64_t{1} << (left - 1)) - 1;
    bool more;
    if (to - from >= kWindow) {
      const std::uint8_t* last = to - kWindow;
      more = lines_in(last, low_bytes(last) & (before_last << (kWindow - left)));
    } else {
      std::uint8_t bytes[kWindow];
      std::memset(bytes, 'x', sizeof bytes);
      std::memcpy(bytes, from, left);
      more = lines_in(from, low_bytes(bytes) & before_last);
    }
    if (!more) return found();
  }
  *rest = start;
  return found();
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
