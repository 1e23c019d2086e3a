/*
 * Checks the 64-bit-significand arithmetic in two ways: tables of chosen inputs pin down ties,
 * carries and range edges, and seeded random inputs are compared with exact big-integer rounding.
 * Inputs must have bit 63 of the significand set, as the arithmetic assumes, so random words get
 * that bit forced on. Results are compared as integers, never as floating-point values, so a
 * single wrong bit shows.
 */
#include "text/extended.h"

#include <gtest/gtest.h>

#include <random>

#include "text/exact_model_for_tests.h"

namespace veskar {
namespace {

using testing::BigNatural;
using testing::bits_of;

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

// With both factor exponents 0, the expected exponent is simply the number of low bits dropped
// from the 128-bit product: 63 or 64, plus one after a carry.
struct ProductRow {
  std::uint64_t x, y;
  std::uint64_t significand;
  int exponent;  // of the product, both factors taken with exponent 0
  const char* note;
};

TEST(RoundTo64Bits, TiesAndCarry) {
  const ProductRow rows[] = {
      {kTop, kTop, kTop, 63, "2^63 * 2^63: exact"},
      // (2^63 + k) * 3 * 2^62 = (3 * 2^62 + 1.5k) * 2^63: a tie for every odd k.
      {kTop + 1, 3 * (kTop >> 1), 3 * (kTop >> 1) + 2, 63, "tie, 3*2^62+1 is odd: up"},
      {kTop + 3, 3 * (kTop >> 1), 3 * (kTop >> 1) + 4, 63, "tie, 3*2^62+4 is even: stays"},
      {kTop + 2, 3 * (kTop >> 1), 3 * (kTop >> 1) + 3, 63, "exact"},
      {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0} - 1, 64,
       "(2^64-1)^2: top bit 127, one unit below half dropped"},
      {0x9027C4D1C386BBC4u, 0xE34F72048812C911u, kTop, 64,
       "rounds up to 2^64: carried into the exponent"},
  };
  for (const auto& r : rows) {
    const Extended p = round_to_64_bits(Extended{r.x, 0}, Extended{r.y, 0});
    EXPECT_EQ(p.significand, r.significand) << r.note;
    EXPECT_EQ(p.exponent, r.exponent) << r.note;
  }
  // The exponents of the factors add.
  const Extended p = round_to_64_bits(Extended{kTop, -100}, Extended{kTop, 7});
  // 2^63 * 2^63 is 2^126, whose top bit is bit 126, so 63 bits fall away and the exponent comes to
  // -30.
  EXPECT_EQ(p.exponent, -100 + 7 + 63);
}

TEST(RoundTo64Bits, RandomProductsMatchExactRounding) {
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t x = random() | kTop;
    const std::uint64_t y = random() | kTop;
    const Extended p = round_to_64_bits(Extended{x, 3}, Extended{y, -5});
    // The scale -2 is the sum of the factor exponents 3 and -5.
    testing::Dyadic expected =
        testing::round_to_grid(BigNatural(x) * BigNatural(y), BigNatural(1), -2, 64);
    // The model may leave a carry as 2^64, which to_u64 cannot hold; halving it and raising the
    // exponent gives the same value in normalized form.
    if (expected.significand == BigNatural(1).shifted_left(64)) {
      expected.significand = BigNatural(kTop);
      ++expected.exponent;
    }
    ASSERT_EQ(p.significand, expected.significand.to_u64()) << std::hex << x << " " << y;
    ASSERT_EQ(p.exponent, expected.exponent);
  }
}

TEST(ExtendedFromInteger, Normalizes) {
  EXPECT_EQ(extended_from_integer(1).significand, kTop);
  EXPECT_EQ(extended_from_integer(1).exponent, -63);
  // This value lies between 2^59 and 2^60, so it has four leading zeros and moves up by 4.
  EXPECT_EQ(extended_from_integer(999999999999999999u).significand, 999999999999999999u << 4);
  EXPECT_EQ(extended_from_integer(999999999999999999u).exponent, -4);
}

TEST(Binary64Overflow, ThresholdIs2To1024Minus2To970) {
  // 2^1024 - 2^970 = (2^64 - 2^10) * 2^960.
  constexpr std::uint64_t kThreshold = ~std::uint64_t{0} - 1023;
  EXPECT_TRUE(reaches_binary64_overflow(Extended{kThreshold, 960}));
  EXPECT_FALSE(reaches_binary64_overflow(Extended{kThreshold - 1, 960}));
  EXPECT_TRUE(reaches_binary64_overflow(Extended{kTop, 961}));  // 2^1024
  // At exponent 959 the top bit is 2^1022, so even an all-ones significand stays below the
  // threshold.
  EXPECT_FALSE(reaches_binary64_overflow(Extended{~std::uint64_t{0}, 959}));
  EXPECT_FALSE(reaches_binary64_overflow(Extended{kTop, -2000}));
}

struct RoundRow {
  std::uint64_t significand;
  int exponent;
  std::uint64_t bits;
  const char* note;
};

TEST(RoundToBinary64, NormalSubnormalAndTies) {
  const RoundRow rows[] = {
      {kTop, -63, 0x3FF0000000000000u, "1"},
      {kTop + 0x400, -63, 0x3FF0000000000000u, "1 + half an ulp: tie, even stays"},
      {kTop + 0x401, -63, 0x3FF0000000000001u, "just past the tie"},
      {kTop + 0xC00, -63, 0x3FF0000000000002u, "1 + 1.5 ulp: tie, odd goes up"},
      {~std::uint64_t{0}, -63, 0x4000000000000000u, "carry to 2"},
      {~std::uint64_t{0} - 2047, 960, 0x7FEFFFFFFFFFFFFFu, "largest finite"},
      {~std::uint64_t{0} - 1024, 960, 0x7FEFFFFFFFFFFFFFu, "one below the threshold"},
      {kTop, -1085, 0x0010000000000000u, "smallest normal, 2^-1022"},
      {~std::uint64_t{0}, -1086, 0x0010000000000000u, "just below 2^-1022 rounds up to it"},
      {kTop, -1086, 0x0008000000000000u, "2^-1023, subnormal"},
      {kTop, -1137, 0x0000000000000001u, "2^-1074, smallest subnormal"},
      {3 * (kTop >> 1), -1137, 0x0000000000000002u, "1.5 units: tie, goes to 2"},
      {5 * (kTop >> 2), -1136, 0x0000000000000002u, "2.5 units: tie, stays at 2"},
      {kTop, -1138, 0x0000000000000000u, "half a unit: tie with 0"},
      {kTop + 1, -1138, 0x0000000000000001u, "just over half a unit"},
      {~std::uint64_t{0}, -1139, 0x0000000000000000u, "below half a unit"},
      {kTop, -5000, 0x0000000000000000u, "far below"},
  };
  for (const auto& r : rows) {
    // Comparing bits also tells +0 from -0, which == on doubles would not.
    EXPECT_EQ(bits_of(round_to_binary64(Extended{r.significand, r.exponent})), r.bits) << r.note;
  }
}

TEST(RoundToBinary64, RandomValuesMatchExactRounding) {
  std::mt19937_64 random(7);
  // Even rounds draw exponents -1150..-1071, which cover results of zero, subnormals and the first
  // normals. Odd rounds draw -1050..949, so the top bit is at most 2^1012 and the value stays
  // below the overflow threshold, as round_to_binary64 requires.
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t s = random() | kTop;
    // Exponents over the subnormal edge and across the normal range.
    const int e = i % 2 == 0 ? static_cast<int>(random() % 80) - 1150
                             : static_cast<int>(random() % 2000) - 1050;
    const std::uint64_t expected = testing::binary64_bits(testing::Dyadic{BigNatural(s), e});
    ASSERT_EQ(bits_of(round_to_binary64(Extended{s, e})), expected) << std::hex << s << " " << e;
  }
}

}  // namespace
}  // namespace veskar
