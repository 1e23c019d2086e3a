// Byte strings and the eleven string operations of the run.
//
// A Bytes value holds 0 to 32767 bytes of any value, NUL included, with no terminator and no
// character set. Counts, lengths and positions are signed 16-bit; positions are 1-based.
// Every operation leaves its operands alone and gives a new value.
//
// Errors: 5 "Illegal function call" for a negative count, a start position below 1, a code
// outside 0-255 and a join longer than 32767 bytes; 14 "Out of string space" when the memory
// for a new string cannot be had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veskar {

using Bytes = std::string;

constexpr std::int16_t kMaxStringLength = 32767;

// Whether a string of this many bytes may be made: a longer join or text is error 5.
constexpr bool within_string_limit(std::size_t length) {
  return length <= static_cast<std::size_t>(kMaxStringLength);
}

// a followed by b. Error 5 when the result would pass 32767 bytes, before any room is taken.
Bytes join(const Bytes& a, const Bytes& b);
// target gets a copy of source; what it held is released.
void assign(Bytes& target, const Bytes& source);
// target gets the bytes of source followed by `blanks` blanks, in the room that it already has
// when that is enough: a text taken anew over and over (a record's field, area after area)
// takes its room once. Error 5 for blanks < 0 and for a result longer than 32767 bytes.
void assign_in_place(Bytes& target, std::string_view source, std::int16_t blanks = 0);
std::int16_t length(const Bytes& s);
// n blanks (byte 32); n repeated bytes of value c. Error 5 for n < 0.
Bytes blank_string(std::int16_t n);
Bytes repeated_byte(std::int16_t n, std::uint8_t c);
// The n bytes of a fixed field of a record exactly as they stand, NULs included.
Bytes field_string(const std::uint8_t* field, std::size_t n);
// A one-byte string holding code c. Error 5 for c outside 0-255.
Bytes one_byte_string(int c);
// 1-based position of the first t in s, 0 when there is none; an empty s gives 0, an empty t
// in a non-empty s gives 1.
std::int16_t position(const Bytes& s, const Bytes& t);
// The first n bytes of s, all of s when n >= length(s). Error 5 for n < 0.
Bytes left(const Bytes& s, std::int16_t n);
// At most n bytes of s from position p. Error 5 for n < 0, then for p < 1.
Bytes mid(const Bytes& s, std::int16_t p, std::int16_t n);
bool equal(const Bytes& a, const Bytes& b);

}  // namespace veskar
