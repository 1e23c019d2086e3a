/*
 * Pins the report byte for byte, line ends included, and the form of the address.
 */
#include "console/report.h"

#include <gtest/gtest.h>

namespace veskar {
namespace {

TEST(ErrorReport, BytesOfAMissingConfiguration) {
  EXPECT_EQ(error_report(53, {0x1A3F, 0x0080}),
            "\r\nFile not found in module VESKAR10 at address 1A3F:0080\r\n");
}

TEST(ErrorReport, LocationIsFourUpperCaseHexDigitsEach) {
  EXPECT_EQ(location_text({0x1A3F, 0x0040}), "1A3F:0040");
  EXPECT_EQ(location_text({0x1A3F, 0x00E0}), "1A3F:00E0");
  // Both ends of the range: zero still fills four places, and 0xFFFF needs no fifth.
  EXPECT_EQ(location_text({0x0000, 0xFFFF}), "0000:FFFF");
  EXPECT_EQ(location_text({0xABCD, 0x0260}), "ABCD:0260");
  EXPECT_EQ(error_report(61, {0x1A3F, 0x0240}),
            "\r\nDisk full in module VESKAR10 at address 1A3F:0240\r\n");
}

}  // namespace
}  // namespace veskar
