#include "text/powers_of_ten.h"

#include <gtest/gtest.h>

#include "text/exact_model_for_tests.h"

namespace veskar {
namespace {

using testing::BigNatural;

// The decimal exponent that entry i of a table stands for, from the layout alone.
int decimal_exponent(int i) {
  const int g = i < kPowerRowStart[1] ? 0 : i < kPowerRowStart[2] ? 1 : 2;
  const int a = i - kPowerRowStart[g] + 1;
  return a * (g == 0 ? 1 : g == 1 ? 8 : 64);
}

// {s, b} is the exact value p / d rounded to nearest, ties to even, at 64 bits, when s has
// bit 63 set and |s * 2^b - p/d| is below half a unit of 2^b (or exactly half, s even).
// Multiplied out by 2 * d * 2^max(0, -b): |2 s d 2^b - 2 p| against d 2^b, all integers.
void expect_nearest(const Extended& entry, const BigNatural& p, const BigNatural& d, int n) {
  ASSERT_NE(entry.significand >> 63, 0u) << "10^" << n << " not normalized";
  const BigNatural s(entry.significand);
  const int b = entry.exponent;
  const BigNatural lhs = (s * d).shifted_left(1 + std::max(0, b));
  const BigNatural rhs = p.shifted_left(1 + std::max(0, -b));
  const BigNatural error = lhs < rhs ? rhs - lhs : lhs - rhs;
  const BigNatural half_unit = d.shifted_left(std::max(0, b));
  const int c = compare(error, half_unit);
  EXPECT_TRUE(c < 0 || (c == 0 && (entry.significand & 1) == 0))
      << "10^" << n << " is not the nearest 64-bit value";
}

TEST(PowersOfTen, EveryEntryIsTheExactPowerRoundedTo64Bits) {
  for (int i = 0; i < kPowerTableLength; ++i) {
    const int n = decimal_exponent(i);
    const BigNatural power = BigNatural::power_of_ten(n);
    expect_nearest(kPowersOfTen[i], power, BigNatural(1), n);
    expect_nearest(kInversePowersOfTen[i], BigNatural(1), power, -n);
  }
  EXPECT_EQ(decimal_exponent(kPowerTableLength - 1), 320);
}

TEST(PowersOfTen, KnownEntries) {
  // Up to 10^27 the power fits in 64 bits (5^27 < 2^64) and is held exactly.
  EXPECT_EQ(kPowersOfTen[0].significand, 0xA000000000000000u);  // 10 = 0b1010
  EXPECT_EQ(kPowersOfTen[0].exponent, -60);
  EXPECT_EQ(kPowersOfTen[8].significand, 0x8E1BC9BF04000000u);  // 10^16
  EXPECT_EQ(kPowersOfTen[8].exponent, -10);
  // 10^-1 = 0.1100110011... in binary: the 65th bit is 1 and rounds the last 0xC up to 0xD.
  EXPECT_EQ(kInversePowersOfTen[0].significand, 0xCCCCCCCCCCCCCCCDu);
  EXPECT_EQ(kInversePowersOfTen[0].exponent, -67);
}

}  // namespace
}  // namespace veskar
