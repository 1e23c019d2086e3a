#include "format/sixteen_digits.h"

#include <array>
#include <bit>
#include <cstdint>

#include "base/binary64.h"

namespace veskar {

namespace {

__extension__ typedef unsigned __int128 u128;

// The 922 * 2^-64 of the rule, in units of 10^-16 and scaled by 2^64: the sum F + 922 * 2^-64,
// times 10^16 * 2^64, is Q + kThresholdScaled with Q = F * 10^16 * 2^64.
constexpr u128 kThresholdScaled = u128{922} * 10'000'000'000'000'000u;
constexpr std::uint64_t kTenTo15 = 1'000'000'000'000'000u;
constexpr std::uint64_t kTenTo16 = 10'000'000'000'000'000u;
// Q reaches this exactly when F >= 1, that is when the guessed E is one too small.
constexpr u128 kScaledOne = u128{kTenTo16} << 64;

// The largest power of ten that one 64-bit limb can multiply or divide by.
constexpr int kLimbDecimalDigits = 19;

// A natural number of up to kWideLimbs 64-bit limbs, lowest first. The largest number held is
// M * 10^k for the smallest magnitudes: with m = M * 2^b below 10^E, 10^k at most 10^(17 - E)
// (k from a guessed E at most one too small) and 2^-b at most 2^1074, it is
// m * 10^k * 2^-b < 10^17 * 2^1074 < 2^1131, 18 limbs. The other path holds M * 2^(b + 64) =
// m * 2^64 < 2^1088, 17 limbs.
constexpr int kWideLimbs = 18;

struct Wide {
  std::array<std::uint64_t, kWideLimbs> limb{};
  int used = 0;
};

void trim(Wide& x) {
  while (x.used > 0 && x.limb[x.used - 1] == 0) --x.used;
}

void multiply(Wide& x, std::uint64_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < x.used; ++i) {
    const u128 t = u128{x.limb[i]} * factor + carry;
    x.limb[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
  if (carry != 0) x.limb[x.used++] = carry;
}

// x = floor(x / divisor).
void divide(Wide& x, std::uint64_t divisor) {
  std::uint64_t remainder = 0;
  for (int i = x.used; i-- > 0;) {
    const u128 t = (u128{remainder} << 64) | x.limb[i];
    x.limb[i] = static_cast<std::uint64_t>(t / divisor);
    remainder = static_cast<std::uint64_t>(t % divisor);
  }
  trim(x);
}

void shift_left(Wide& x, int n) {
  const int whole = n / 64;
  const int bits = n % 64;
  Wide r;
  for (int i = 0; i < x.used; ++i) {
    r.limb[i + whole] |= x.limb[i] << bits;
    if (bits != 0 && x.limb[i] >> (64 - bits) != 0)
      r.limb[i + whole + 1] = x.limb[i] >> (64 - bits);
  }
  r.used = x.used + whole + 1;
  if (r.used > kWideLimbs) r.used = kWideLimbs;  // the top limb would be zero: see kWideLimbs
  trim(r);
  x = r;
}

// x = floor(x / 2^n).
void shift_right(Wide& x, int n) {
  const int whole = n / 64;
  const int bits = n % 64;
  Wide r;
  for (int i = whole; i < x.used; ++i) {
    std::uint64_t v = x.limb[i] >> bits;
    if (bits != 0 && i + 1 < x.used) v |= x.limb[i + 1] << (64 - bits);
    r.limb[i - whole] = v;
  }
  r.used = x.used > whole ? x.used - whole : 0;
  trim(r);
  x = r;
}

void multiply_by_power_of_ten(Wide& x, int k) {
  for (; k >= kLimbDecimalDigits; k -= kLimbDecimalDigits)
    multiply(x, kTenToThe[kLimbDecimalDigits]);
  if (k > 0) multiply(x, kTenToThe[k]);
}

void divide_by_power_of_ten(Wide& x, int j) {
  for (; j >= kLimbDecimalDigits; j -= kLimbDecimalDigits) divide(x, kTenToThe[kLimbDecimalDigits]);
  if (j > 0) divide(x, kTenToThe[j]);
}

// floor(e * log10(2)) for -1074 <= e <= 1023, the range of a binary64's leading bit: 78913 / 2^18
// lies just below log10(2), close enough that the product's floor is exact over this range
// (the tests check every e in it against the exact decimal exponents of 2^e).
int floor_log10_of_power_of_two(int e) {
  return (e * 78913) >> 18;  // an arithmetic shift: the floor for negative e as well
}

// Q = floor(M * 2^b * 10^k * 2^64), which the caller knows to lie below 10^17 * 2^64 < 2^121.
u128 scaled_fraction(std::uint64_t significand, int binary_exponent, int k) {
  const int shift = binary_exponent + 64;
  // M < 2^53 and 10^k <= 10^19 < 2^64 keep the product below 2^117; the shift then brings it
  // to Q itself, which fits.
  if (k >= 0 && k < static_cast<int>(kTenToThe.size()) && shift >= 0) {
    return (u128{significand} * kTenToThe[k]) << shift;
  }
  // Exact products first, then the cuts: a floor of a floor by positive integers is the floor
  // by their product, so the order of the divisions does not change Q.
  Wide x;
  x.limb[0] = significand;
  x.used = 1;
  if (k > 0) multiply_by_power_of_ten(x, k);
  if (shift >= 0) {
    shift_left(x, shift);
  } else {
    shift_right(x, -shift);
  }
  if (k < 0) divide_by_power_of_ten(x, -k);
  return (u128{x.limb[1]} << 64) | x.limb[0];
}

}  // namespace

SixteenDigits sixteen_digits_of_whole(std::uint64_t v) {
  const int e = decimal_length(v);
  return SixteenDigits{v * kTenToThe[16 - e], e};
}

SixteenDigits sixteen_digits(double magnitude) {
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased =
      static_cast<int>(bits >> binary64::kFractionBits) & binary64::kBiasedExponentMask;
  std::uint64_t significand = bits & binary64::kFractionMask;
  int binary_exponent = binary64::kSubnormalQuantumExponent;
  if (biased != 0) {
    significand |= binary64::kHiddenBit;
    binary_exponent = biased - binary64::kIntegerSignificandBias;
  }

  // 2^t <= m < 2^(t + 1) puts E at floor(t * log10(2)) + 1 or one above it. Guess the lower
  // one; when F comes out at 1 or more, E is the upper one and Q one tenth as large (again a
  // floor of a floor).
  const int t = std::bit_width(significand) - 1 + binary_exponent;
  int e = floor_log10_of_power_of_two(t) + 1;
  u128 q = scaled_fraction(significand, binary_exponent, 16 - e);
  if (q >= kScaledOne) {
    q /= 10;
    ++e;
  }

  // floor((F + 922 * 2^-64) * 10^16) = floor((Q + 922 * 10^16) / 2^64): adding an integer
  // before the cut does not care that Q was cut already.
  auto digits = static_cast<std::uint64_t>((q + kThresholdScaled) >> 64);
  if (digits == kTenTo16) {
    digits = kTenTo15;
    ++e;
  }
  return SixteenDigits{digits, e};
}

}  // namespace veskar
