// The layout of an IEEE 754 binary64, for the code that takes one apart or puts one together.
//
// From the top bit down: the sign, 11 bits of biased exponent, 52 stored fraction bits. A
// biased exponent b of 1 to 2046 gives a normal value (1 + f / 2^52) * 2^(b - 1023), which is
// the same as the whole-number significand (2^52 + f) times 2^(b - 1075); a b of 0 gives a
// subnormal f * 2^-1074 (or zero); a b of 2047 is an infinity or a NaN.
#pragma once

#include <cstdint>
#include <limits>

namespace veskar::binary64 {

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr int kFractionBits = 52;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;
// The leading 1 of a normal value's significand, which is not stored.
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kFractionBits;
// The biased exponent, once shifted down past the fraction bits.
constexpr int kBiasedExponentMask = 0x7FF;
constexpr int kBiasedNotFinite = 0x7FF;  // infinities and NaNs
// value = 1.f * 2^(biased - kExponentBias)
constexpr int kExponentBias = 1023;
// value = (2^52 + f) * 2^(biased - kIntegerSignificandBias), the significand a whole number
constexpr int kIntegerSignificandBias = kExponentBias + kFractionBits;  // 1075
// The exponents of the top bit of the smallest and largest normal values.
constexpr int kMinNormalExponent = 1 - kExponentBias;               // -1022
constexpr int kMaxExponent = kBiasedNotFinite - 1 - kExponentBias;  // 1023
// The weight of a subnormal's lowest bit, 2^-1074.
constexpr int kSubnormalQuantumExponent = kMinNormalExponent - kFractionBits;

static_assert(std::numeric_limits<double>::is_iec559);
static_assert(std::numeric_limits<double>::digits == kFractionBits + 1);
static_assert(std::numeric_limits<double>::min_exponent - 1 == kMinNormalExponent);
static_assert(std::numeric_limits<double>::max_exponent - 1 == kMaxExponent);

}  // namespace veskar::binary64
