#include "format/sixteen_digits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "format/rule_model_for_tests.h"

namespace veskar {
namespace {

// The digits as the model writes them: trailing zeros dropped.
std::string digit_string(const SixteenDigits& s) {
  std::string t = std::to_string(s.digits);
  while (t.back() == '0') t.pop_back();
  return t;
}

void expect_as_model(double m) {
  const SixteenDigits s = sixteen_digits(m);
  const testing::ModelDigits model = testing::model_sixteen(m);
  ASSERT_EQ(digit_string(s), model.digits) << std::hexfloat << m;
  ASSERT_EQ(s.exponent, model.exponent) << std::hexfloat << m;
  ASSERT_GE(s.digits, kTenToThe[15]);
  ASSERT_LT(s.digits, kTenToThe[16]);
}

TEST(SixteenDigits, Rows) {
  struct Row {
    double m;
    std::uint64_t digits;
    int exponent;
  };
  const Row rows[] = {
      {1.0, 1000000000000000, 1},
      {0.5, 5000000000000000, 0},
      {123456792.0, 1234567920000000, 9},
      {0.1, 1000000000000000, 0},                   // 0.1000000000000000055...
      {0.09999999999999999, 9999999999999999, -1},  // the double below it: E drops to -1
      // 0.99999999999999988898: the rest, 0.8898 of a unit, rounds up to ...9999
      {0.9999999999999999, 9999999999999999, 0},
      // 2.4999999999999995559 and 1.4999999999999997780: the nines round up to 25 and 15
      {2.4999999999999996, 2500000000000000, 1},
      {1.4999999999999998, 1500000000000000, 1},
      // Exact halves in the seventeenth place round down, where ties-to-even would go up.
      {1000000000000001.5, 1000000000000001, 16},
      {4503599627370495.5, 4503599627370495, 16},
      // 9.9999999999999996973e199: within 922 * 2^-64 of 1, so the digits become 1 and E 201.
      {1e200, 1000000000000000, 201},
      {1e23, 9999999999999999, 23},  // 9.99999999999999991611e22: 0.1611 rounds down
      // 3.16499999999999994990...e52: 0.4990 of a unit, up for correct rounding, not here.
      {3.1649999999999995e+52, 3164999999999999, 53},
      {std::numeric_limits<double>::denorm_min(), 4940656458412465, -323},
      {std::numeric_limits<double>::max(), 1797693134862316, 309},
      {0x1p70, 1180591620717411, 22},  // 1180591620717411303424
  };
  for (const Row& row : rows) {
    const SixteenDigits s = sixteen_digits(row.m);
    EXPECT_EQ(s.digits, row.digits) << std::hexfloat << row.m;
    EXPECT_EQ(s.exponent, row.exponent) << std::hexfloat << row.m;
  }
}

// Each binade's lowest and highest value: the decimal exponent is guessed from the binary one,
// so this checks the guess (and its one-step correction) over the whole range.
TEST(SixteenDigits, EveryBinadeAgreesWithTheModel) {
  for (int e = -1074; e <= 1023; ++e) {
    expect_as_model(std::ldexp(1.0, e));
    expect_as_model(std::nextafter(std::ldexp(1.0, e + 1), 0.0));
  }
}

TEST(SixteenDigits, RandomValuesAgreeWithTheModel) {
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 4000; ++i) {
    const double any = std::bit_cast<double>(random() & ~(std::uint64_t{1} << 63));
    if (std::isfinite(any) && any != 0) expect_as_model(any);
    const auto single = std::bit_cast<float>(static_cast<std::uint32_t>(random()) & 0x7FFFFFFFu);
    if (std::isfinite(single) && single != 0) expect_as_model(single);
    // Where the field can show the digits: up to about 10^25.
    const double near = std::ldexp(static_cast<double>(random() >> 11) + 1, -60 + i % 140);
    expect_as_model(near);
  }
}

TEST(SixteenDigits, WholeNumbersKeepTheirOwnDigits) {
  struct Row {
    std::uint64_t v;
    std::uint64_t digits;
    int exponent;
  };
  const Row rows[] = {
      {1, 1000000000000000, 1},
      {9, 9000000000000000, 1},
      {10, 1000000000000000, 2},
      {123456792, 1234567920000000, 9},
      {9999999999999999, 9999999999999999, 16},  // the largest whole number it takes
  };
  for (const Row& row : rows) {
    const SixteenDigits s = sixteen_digits_of_whole(row.v);
    EXPECT_EQ(s.digits, row.digits) << row.v;
    EXPECT_EQ(s.exponent, row.exponent) << row.v;
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t v = (random() >> (11 + i % 53)) | 1;  // below 2^53: exact as a double
    const SixteenDigits whole = sixteen_digits_of_whole(v);
    const SixteenDigits general = sixteen_digits(static_cast<double>(v));
    ASSERT_EQ(whole.digits, general.digits) << v;
    ASSERT_EQ(whole.exponent, general.exponent) << v;
  }
}

TEST(SixteenDigits, DecimalLength) {
  struct Row {
    std::uint64_t v;
    int length;
  };
  const Row rows[] = {
      {0, 0},
      {1, 1},
      {9, 1},
      {10, 2},
      {999999999999999, 15},
      {1000000000000000, 16},
      {9999999999999999999u, 19},
      {10000000000000000000u, 20},
      {std::numeric_limits<std::uint64_t>::max(), 20},
  };
  for (const Row& row : rows) EXPECT_EQ(decimal_length(row.v), row.length) << row.v;
}

// The model itself, on values whose expansions are known by hand.
TEST(SixteenDigits, ModelExpansions) {
  EXPECT_EQ(testing::exact_expansion(0.375).digits, "375");
  EXPECT_EQ(testing::exact_expansion(0.375).point, 0);
  EXPECT_EQ(testing::exact_expansion(0x1p-4).digits, "625");
  EXPECT_EQ(testing::exact_expansion(0x1p-4).point, -1);
  EXPECT_EQ(testing::exact_expansion(0x1p70).digits, "1180591620717411303424");
  EXPECT_EQ(testing::exact_expansion(0x1p70).point, 22);
  EXPECT_EQ(testing::threshold_fraction_digits().substr(0, 8), "50018279");
}

}  // namespace
}  // namespace veskar
