// The sixteen decimal digits that a pictured number is written from.
//
// Takes a finite magnitude m > 0 (binary64; a binary32 value converts to it exactly). Writes m
// as F * 10^E with 0.1 <= F < 1 and gives floor((F + 922 * 2^-64) * 10^16): F is cut after its
// sixteenth decimal place once 922 * 2^-64 has been added to it. That rounds up only from
// 0.500183 of a unit in the sixteenth place, so an exact half rounds down, and the digits can
// differ from correctly rounded ones. When the sum reaches 10^16 (F within 922 * 2^-64 of 1),
// the digits become a single 1 and E goes up by one. Everything is exact integer arithmetic on
// the value's significand and binary exponent; F is never approximated. Raises nothing.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace veskar {

// 10^0 to 10^19, every power of ten that fits in 64 bits; worked out by the compiler.
inline constexpr std::array<std::uint64_t, 20> kTenToThe = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t p = 1;
  for (auto& entry : powers) {
    entry = p;
    p *= 10;  // wraps only after the last entry has been stored
  }
  return powers;
}();

// The number of decimal digits of v, 0 for v = 0. Inline: every pictured number measures its
// digits with it.
inline int decimal_length(std::uint64_t v) {
  // 1233 / 4096 lies just below log10(2), so from the bit length b this gives
  // floor(b * log10(2)), which is the digit count or one less (10^n has floor(n * log2(10)) + 1
  // bits); one comparison settles it. For b = 64 it gives 19, the last entry of the table.
  const int guess = (std::bit_width(v) * 1233) >> 12;
  return guess + (v >= kTenToThe[guess] ? 1 : 0);
}

struct SixteenDigits {
  // d1 d2 ... d16 as one integer, 10^15 <= digits < 10^16; trailing zeros stand for the
  // dropped ones, so the magnitude reads 0.d1...d16 * 10^exponent.
  std::uint64_t digits;
  int exponent;  // E, from -323 (the smallest binary64) to 309
};

// m > 0 and finite.
SixteenDigits sixteen_digits(double magnitude);

// The same for a whole number 1 <= v < 10^16, with no arithmetic beyond one product: F * 10^16
// is then the integer v * 10^(16 - E), and the 922 * 2^-64 * 10^16 (about 0.0005) added to it
// cannot reach the next integer, so the cut gives v's own digits.
SixteenDigits sixteen_digits_of_whole(std::uint64_t v);

}  // namespace veskar
