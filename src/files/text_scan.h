// Finding the bytes that a text file's lines are cut at, and the plain line.
//
// Of all the bytes of an input file, only four need a rule of their own while lines are
// read: CR and LF (line ends), NUL (dropped) and Ctrl-Z (the end of the data, except on a
// character device). The rest is plain text, most of what is read, and is passed over in
// bulk: sixteen bytes at a time where the processor has SSE2, a byte at a time elsewhere.
//
// A plain line is plain text ended by a CR, an LF directly after the CR belonging to the line
// end: the line that most listings are made of, and the one the channel hands out where it
// stands in its block and the read-ahead tallies without the channel. scan_line says whether
// the bytes of a block begin with one; it is the rule both of them follow. Neither limit on a
// line's length is its business: each caller sets its own.
//
// Both are defined here, inline: they run once for every line of every listing, and a call
// with its result passed back through memory costs more than the scan of a line itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veskar {

// The four bytes of a text file that have rules of their own.
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kEndOfData = 26;  // Ctrl-Z ends the data of a text file

inline bool is_text_stop(std::uint8_t b, bool sub_ends_data) {
  return b == kCarriageReturn || b == kLineFeed || b == kNul || (sub_ends_data && b == kEndOfData);
}

// The first byte in [from, to) that is CR, LF or NUL, or Ctrl-Z when sub_ends_data; `to`
// when there is none.
inline const std::uint8_t* find_text_stop(const std::uint8_t* from, const std::uint8_t* to,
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
      if (is_text_stop(*candidate, sub_ends_data)) return candidate;
    }
    p += kLane;
  }
#endif
  while (p < to && !is_text_stop(*p, sub_ends_data)) ++p;
  return p;
}

// What the bytes [from, to) of a block begin with.
struct LineScan {
  enum class Kind : std::uint8_t {
    kPlain,        // a plain line, and the byte after its CR is in the block too
    kReturnAtEnd,  // a plain line whose CR is the block's last byte: an LF may follow
    kRunsOn,       // plain text up to `to`: the line goes on past the block
    kNotPlain,     // plain text up to a NUL, a lone LF or (when sub_ends_data) a Ctrl-Z
  };
  Kind kind;
  std::size_t length;        // the plain text's bytes, before the stop
  const std::uint8_t* stop;  // the first stop (find_text_stop), `to` when there is none
  const std::uint8_t* next;  // kPlain: where the next line starts, past the CR and its LF
};
inline LineScan scan_line(const std::uint8_t* from, const std::uint8_t* to, bool sub_ends_data) {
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

// Hands take(start, length) the plain lines that the bytes [from, to) begin with, one after
// another, as a loop of scan_line would find them: up to the first line that is not kPlain or
// is longer than `longest` bytes, or up to a line for which take says false (it has taken it
// all the same). Gives where the lines not taken begin.
//
// Where the processor has SSE2 the block is looked at 64 bytes at a time, once: a bit for each
// byte of at most 26 (the stops, and the few control bytes that share the compare), and each
// line end found among those bits, with no new search from the start of every line. The last
// bytes of the block, fewer than 64, take the loop of scan_line.
template <class Take>
const std::uint8_t* take_plain_run(const std::uint8_t* from, const std::uint8_t* to,
                                   bool sub_ends_data, std::size_t longest, Take&& take) {
  const std::uint8_t* start = from;  // of the line being looked for
#if defined(__SSE2__)
  constexpr std::ptrdiff_t kWindow = 64;
  const __m128i highest_stop = _mm_set1_epi8(static_cast<char>(kEndOfData));
  // A window ends before the block's last byte, so the byte after a CR in it is in the block.
  for (const std::uint8_t* window = from; to - window > kWindow; window += kWindow) {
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
        if (is_text_stop(b, sub_ends_data)) return start;  // NUL, a lone LF, a Ctrl-Z
        continue;                                          // a tab, an escape: text
      }
      const auto length = static_cast<std::size_t>(at - start);
      if (length > longest) return start;
      const bool line_feed = at[1] == kLineFeed;
      const std::uint8_t* next = at + 1 + (line_feed ? 1 : 0);
      if (!take(start, length)) return next;
      start = next;
      // The LF of the line end, when there is one, is the next bit (or in the next window).
      low &= low - (line_feed ? 1 : 0);
    }
  }
#endif
  for (;;) {
    const LineScan line = scan_line(start, to, sub_ends_data);
    if (line.kind != LineScan::Kind::kPlain || line.length > longest) return start;
    if (!take(start, line.length)) return line.next;
    start = line.next;
  }
}

}  // namespace veskar
