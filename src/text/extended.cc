#include "text/extended.h"

#include <bit>
#include <cstring>

#include "base/binary64.h"

namespace veskar {

namespace {

__extension__ typedef unsigned __int128 u128;

using binary64::kExponentBias;
using binary64::kFractionBits;
using binary64::kMinNormalExponent;
using binary64::kSubnormalQuantumExponent;

// The overflow threshold 2^1024 - 2^970 written in the form significand * 2^(1023 - 63): with
// bit 63 of the significand at 2^1023 it is (2^64 - 2^10) * 2^960, so a value whose top bit is
// 2^1023 reaches it exactly when its significand is at least 2^64 - 2^10.
constexpr std::uint64_t kOverflowSignificand = ~std::uint64_t{0} - 1023;
constexpr int kTopBitOfLargestFinite = binary64::kMaxExponent;

// Keeps the bits of v above `shift` (1 <= shift <= 127), rounded to nearest with ties to even.
u128 shift_right_rounded(u128 v, int shift) {
  const u128 kept = v >> shift;
  const u128 dropped = v & ((u128{1} << shift) - 1);
  const u128 half = u128{1} << (shift - 1);
  if (dropped > half || (dropped == half && (kept & 1) != 0)) return kept + 1;
  return kept;
}

double from_bits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

Extended extended_from_integer(std::uint64_t m) {
  const int shift = std::countl_zero(m);
  return Extended{m << shift, -shift};
}

Extended round_to_64_bits(Extended x, Extended y) {
  // Both significands lie in [2^63, 2^64), so the exact product lies in [2^126, 2^128): its top
  // bit is bit 127 or bit 126, and 64 or 63 bits fall away.
  const u128 product = u128{x.significand} * y.significand;
  int shift = (product >> 127) != 0 ? 64 : 63;
  u128 kept = shift_right_rounded(product, shift);
  if ((kept >> 64) != 0) {  // rounded up to 2^64: one bit more to drop, and it is a zero
    kept >>= 1;
    ++shift;
  }
  return Extended{static_cast<std::uint64_t>(kept), x.exponent + y.exponent + shift};
}

bool reaches_binary64_overflow(Extended x) {
  const int top_bit = x.exponent + 63;
  if (top_bit != kTopBitOfLargestFinite) return top_bit > kTopBitOfLargestFinite;
  return x.significand >= kOverflowSignificand;
}

double round_to_binary64(Extended x) {
  const int top_bit = x.exponent + 63;
  if (top_bit >= kMinNormalExponent) {
    // Normal: 53 significant bits stay, 11 fall away. A carry to 2^53 moves into the
    // exponent field by itself, because the fraction bits are then all zero and the sum below
    // adds the carried bit to the biased exponent.
    const std::uint64_t kept =
        static_cast<std::uint64_t>(shift_right_rounded(x.significand, 63 - kFractionBits));
    const std::uint64_t biased = static_cast<std::uint64_t>(top_bit + kExponentBias);
    return from_bits((biased << kFractionBits) + (kept - binary64::kHiddenBit));
  }
  // Subnormal: count in units of 2^-1074. The value is below 2^-1022, so at least 12 bits fall
  // away; past 64 of them, the value is below half a unit and gives +0.
  const int shift = kSubnormalQuantumExponent - x.exponent;
  if (shift > 64) return 0.0;
  // A carry to 2^52 units is the smallest normal, whose bits are exactly 2^52.
  return from_bits(static_cast<std::uint64_t>(shift_right_rounded(x.significand, shift)));
}

}  // namespace veskar
