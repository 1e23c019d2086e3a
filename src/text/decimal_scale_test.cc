#include "text/decimal_scale.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/expect_error.h"
#include "text/exact_model_for_tests.h"

namespace veskar {
namespace {

using testing::bits_of;
using testing::model_scale;

// Every scale from -346 to +314, for significands at the bottom, the top and in between of
// the 18-digit range, against the exact model of the same steps.
TEST(ScaleDecimal, EveryScaleMatchesTheExactModel) {
  std::mt19937_64 random(314);
  std::vector<std::uint64_t> significands = {100000000000000000u, 999999999999999999u,
                                             123456789012345678u};
  for (int i = 0; i < 3; ++i)
    significands.push_back(100000000000000000u + random() % 900000000000000000u);
  for (const std::uint64_t m : significands) {
    for (int e = kMinDecimalScale; e <= kMaxDecimalScale; ++e) {
      const std::optional<std::uint64_t> expected = model_scale(m, e);
      if (expected) {
        ASSERT_EQ(bits_of(scale_decimal(m, e)), *expected) << m << "e" << e;
      } else {
        EXPECT_RAISES(scale_decimal(m, e), 6);
      }
    }
  }
}

TEST(ScaleDecimal, OverflowAndUnderflowEdges) {
  // 1.0E308 * 10 = 1E309 and more overflow; 1.7976931348623157E308 is the largest finite.
  EXPECT_RAISES(scale_decimal(100000000000000000u, 292), 6);
  EXPECT_EQ(bits_of(scale_decimal(179769313486231570u, 291)), 0x7FEFFFFFFFFFFFFFu);
  EXPECT_RAISES(scale_decimal(179769313486231581u, 291), 6);         // past 2^1024 - 2^970
  EXPECT_EQ(bits_of(scale_decimal(100000000000000000u, -341)), 0u);  // 1E-324: +0
  EXPECT_EQ(bits_of(scale_decimal(500000000000000000u, -341)), 1u);  // 5E-324
}

}  // namespace
}  // namespace veskar
