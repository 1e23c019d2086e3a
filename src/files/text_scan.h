// Finding the bytes that a text file's lines are cut at.
//
// Of all the bytes of an input file, only four need a rule of their own while lines are
// read: CR and LF (line ends), NUL (dropped) and Ctrl-Z (the end of the data, except on a
// character device). The rest is plain text, most of what is read, and is passed over in
// bulk: sixteen bytes at a time where the processor has SSE2, a byte at a time elsewhere.
#pragma once

#include <cstdint>

namespace veskar {

// The first byte in [from, to) that is CR, LF or NUL, or Ctrl-Z when sub_ends_data; `to`
// when there is none.
const std::uint8_t* find_text_stop(const std::uint8_t* from, const std::uint8_t* to,
                                   bool sub_ends_data);

// For a reader that goes through a block line after line, the stops 64 bytes at a time: bit i
// is set for chunk[i] when it may be a stop, that is for every stop and for any other byte of
// at most 26 (a tab, an escape), which is_text_stop tells apart. 64 bytes must be readable.
constexpr int kStopChunk = 64;
std::uint64_t stop_candidates(const std::uint8_t* chunk);

// Whether b is CR, LF or NUL, or Ctrl-Z when sub_ends_data.
inline bool is_text_stop(std::uint8_t b, bool sub_ends_data) {
  return b == 13 || b == 10 || b == 0 || (sub_ends_data && b == 26);
}

}  // namespace veskar
