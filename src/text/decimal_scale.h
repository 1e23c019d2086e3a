// The scaling of a decimal significand: M * 10^e in 64-bit-significand arithmetic.
//
// Takes M, the 18-digit significand (1 <= M < 10^18), and the clamped decimal scale e
// (-346 <= e <= 314). x starts as M, exactly; for each non-zero octal digit a_g of |e|
// (g = 0, 1, 2) it is multiplied by the table entry 10^(+-a_g * 8^g), each product rounded
// to nearest, ties to even, at 64 bits; x is then rounded to binary64. Gives the magnitude,
// never negative. Error 6 "Overflow" when x reaches 2^1024 - 2^970.
#pragma once

#include <cstdint>

#include "text/extended.h"

namespace veskar {

constexpr int kMinDecimalScale = -346;
constexpr int kMaxDecimalScale = 314;

// x = M * 10^e with at most three rounded products, before the overflow test.
Extended scale_by_powers(std::uint64_t m, int e);

// scale_by_powers, the overflow test, and the rounding to binary64.
double scale_decimal(std::uint64_t m, int e);

// scale_decimal for a reader that must not stop: false, with *out as it was, where
// scale_decimal raises error 6.
bool scale_decimal_quietly(std::uint64_t m, int e, double* out);

}  // namespace veskar
