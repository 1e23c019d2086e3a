// Double-extended arithmetic with integers: values with a 64-bit significand.
//
// An Extended holds significand * 2^exponent with bit 63 of the significand set; the
// exponent is never near its limits here (the decimal scaling stays within about 2^+-1100).
// Products are rounded to nearest, ties to even, at 64 significant bits, and the final value
// is rounded the same way to binary64, subnormals included. Everything is done with 64- and
// 128-bit integers, so the bits are the same on every platform and in every FPU mode.
// Raises nothing; the caller tests the overflow threshold before rounding to binary64.
#pragma once

#include <cstdint>

namespace veskar {

struct Extended {
  std::uint64_t significand;  // bit 63 set
  std::int32_t exponent;      // the value is significand * 2^exponent
};

// m (not 0) held exactly: shifted up until bit 63 is set.
Extended extended_from_integer(std::uint64_t m);

// x * y rounded to nearest, ties to even, at 64 significant bits.
Extended round_to_64_bits(Extended x, Extended y);

// True when x >= 2^1024 - 2^970, the smallest value that rounds to infinity in binary64.
bool reaches_binary64_overflow(Extended x);

// x rounded to the nearest binary64, ties to even; below 2^-1022 on the subnormal grid of
// 2^-1074, down to +0. x must lie below the overflow threshold.
double round_to_binary64(Extended x);

}  // namespace veskar
