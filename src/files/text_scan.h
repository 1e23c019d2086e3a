// Finding the bytes that a text file's lines are cut at.
//
// Of all the bytes of an input file, only four need a rule of their own while lines are
// read: CR and LF (line ends), NUL (dropped) and Ctrl-Z (the end of the data, except on a
// character device). The rest is plain text, most of what is read, and is passed over in
// bulk: sixteen bytes at a time where the processor has SSE2, a byte at a time elsewhere.
#pragma once

#include <cstdint>

namespace veskar {

// The four bytes of a text file that have rules of their own.
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kEndOfData = 26;  // Ctrl-Z ends the data of a text file

// The first byte in [from, to) that is CR, LF or NUL, or Ctrl-Z when sub_ends_data; `to`
// when there is none.
const std::uint8_t* find_text_stop(const std::uint8_t* from, const std::uint8_t* to,
                                   bool sub_ends_data);

}  // namespace veskar
