/*
 * Checks exact_decimal in two ways: against written-out expansions, and by reading its text back
 * into big integers and comparing them with the value's own bits. The second way needs no expected
 * text, so it can run over hundreds of bit patterns. No tolerance is allowed in either.
 */
#include "text/exact_decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "text/exact_model_for_tests.h"

namespace veskar {
namespace {

using testing::BigNatural;

// Copies the bits unchanged, which gives access to values such as subnormals by their pattern.
double from_bits(std::uint64_t bits) {
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

TEST(ExactDecimal, KnownExpansions) {
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {3.5, "3.5"},  // a size such as 3.5 in a listing
      {-2.25, "-2.25"},
      {80894929.5, "80894929.5"},
      {0.1, "0.1000000000000000055511151231257827021181583404541015625"},
      {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 is not held: 2^53
      {1e23, "99999999999999991611392"},
      {std::numeric_limits<double>::max(),
       "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
       "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
       "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
       "168738177180919299881250404026184124858368"},
      {std::numeric_limits<double>::infinity(), ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(exact_decimal(c.value), c.text) << c.text;
  // The smallest subnormal, 2^-1074: 1074 fraction digits, the last a 5.
  const std::string tiny = exact_decimal(from_bits(1));
  // The 2 counts the leading "0." in front of the fraction digits.
  EXPECT_EQ(tiny.size(), 2u + 1074u);
  EXPECT_EQ(tiny.substr(0, 2 + 323 + 6), "0." + std::string(323, '0') + "494065");
  EXPECT_EQ(tiny.back(), '5');
}

// The text read back as digits D with k after the point must be the value exactly:
// D / 10^k = m * 2^e, checked as D * 2^-e = m * 10^k (or D = m * 2^e), with the model's own
// big integers, and with no digit that could be left out.
void expect_exact(std::uint64_t bits, std::vector<BigNatural>& tens) {
  const double value = from_bits(bits);
  const std::string text = exact_decimal(value);
  SCOPED_TRACE(text);
  // Takes the value apart without the code under test. For 1.0 the field is 1023, so m = 2^52 and
  // e = -52.
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m += std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  std::string body = text;
  // Negative zero has its sign bit set but is written "0", so a minus is demanded only when m is
  // not zero.
  if ((bits >> 63) != 0 && m != 0) {
    ASSERT_EQ(body.substr(0, 1), "-");
    body.erase(0, 1);
  }
  const std::size_t point = body.find('.');
  const std::string whole = body.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : body.substr(point + 1);
  ASSERT_FALSE(whole.empty());
  EXPECT_TRUE(whole == "0" || whole[0] != '0');
  if (!fraction.empty()) {
    EXPECT_NE(fraction.back(), '0');
  }
  // The point is dropped and k remembers its place. For 0.5 this gives D = 5 and k = 1; with m =
  // 2^52 and e = -53, the check is 5 * 2^53 = 2^52 * 10.
  const BigNatural d = BigNatural::from_decimal(whole + fraction);
  const std::size_t k = fraction.size();
  while (tens.size() <= k) tens.push_back(tens.back() * BigNatural(10));
  // With e at 0 or above the value is whole, so no fraction digit may appear. Below 0 both sides
  // are scaled up, which keeps the comparison in whole numbers.
  if (e >= 0) {
    EXPECT_EQ(k, 0u);
    EXPECT_TRUE(d == BigNatural(m).shifted_left(e));
  } else {
    EXPECT_TRUE(d.shifted_left(-e) == BigNatural(m) * tens[k]);
  }
}

TEST(ExactDecimal, EveryValueIsExactAgainstTheModel) {
  // Entry i holds 10^i. The list must start with 1, since expect_exact extends it from its last
  // entry and keeps it for later values.
  std::vector<BigNatural> tens = {BigNatural(1)};
  // The edges come first: the smallest and largest subnormals, the smallest normal, the neighbour
  // of 1, the largest finite value, a negative subnormal, and 2^53 with the value just below it.
  std::vector<std::uint64_t> bits = {1,
                                     2,
                                     3,
                                     (std::uint64_t{1} << 52) - 1,
                                     std::uint64_t{1} << 52,
                                     0x3FF0000000000001,
                                     0x7FEFFFFFFFFFFFFF,
                                     0x8000000000000001,
                                     0x4340000000000000,
                                     0x433FFFFFFFFFFFFF};
  // splitmix64, for bit patterns over every exponent.
  std::uint64_t state = 20260101;
  // The fixed start value gives the same patterns in every run.
  while (bits.size() < 400) {
    state += 0x9E3779B97F4A7C15;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    z ^= z >> 31;
    // A field of all ones is an infinity or a NaN, whose empty text would fail the checks for
    // digits.
    if (((z >> 52) & 0x7FF) != 0x7FF) bits.push_back(z);
  }
  for (const std::uint64_t b : bits) expect_exact(b, tens);
}

}  // namespace
}  // namespace veskar
