#include "format/picture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "format/rule_model_for_tests.h"
#include "tests/expect_error.h"

namespace veskar {
namespace {

struct SingleRow {
  const char* picture;
  float value;
  const char* text;
};

struct DoubleRow {
  const char* picture;
  double value;
  const char* text;
};

// The bulletin's four pictures with binary32 values; 16777216 stands for 16777217,
// 123456792 for 123456789, 1234567936 for 1234567890 (the nearest binary32 numbers).
TEST(PicturedNumber, BulletinPictures) {
  const SingleRow rows[] = {
      {"####", 0, "   0"},
      {"####", 7, "   7"},
      {"####", 42, "  42"},
      {"####", 9999, "9999"},
      {"####", 2.5, "   3"},
      {"####", 0.4f, "   0"},
      {"####", -0.4f, "  -0"},  // rounds to zero and keeps its sign
      {"####", -999, "-999"},
      {"####", 10000, "%10000"},
      {"####", -1234, "%-1234"},
      {"####", 16777216, "%16777216"},
      {"####", 123456792, "% 123E+06"},
      {"####", -123456792, "%-123E+06"},
      {"####,###", 0, "       0"},
      {"####,###", 999, "     999"},
      {"####,###", 1000, "   1,000"},
      {"####,###", 999999, " 999,999"},
      {"####,###", -999999, "-999,999"},
      {"####,###", 999999.5, "%1,000,000"},
      {"####,###", 1000000, "%1,000,000"},
      {"####,###", 16777216, "%16,777,216"},
      {"####,###", 123456792, "%123,456,792"},
      {"####,###", 1234567936, "% 1234568E+03"},
      {"###,###,###", 0, "          0"},
      {"###,###,###", 1036, "      1,036"},
      {"###,###,###", 1234567, "  1,234,567"},
      {"###,###,###", 123456792, "123,456,792"},
      {"###,###,###", -99999992, "-99,999,992"},
      {"###,###,###", 1000000000, "%1,000,000,000"},
      {"###,###,###", 999999995904, "%999,999,995,904"},
      {"###,###,###", 9999999827968, "% 9999999828E+03"},
      {"###,###,###,###", 0, "              0"},
      {"###,###,###,###", 3456789, "      3,456,789"},
      {"###,###,###,###", 16777216, "     16,777,216"},
      {"###,###,###,###", 123456792, "    123,456,792"},
      {"###,###,###,###", 999999995904, "999,999,995,904"},
      {"###,###,###,###", 999999986991104, "%999,999,986,991,104"},
      {"###,###,###,###", 10000000272564224, "% 10000000272564E+03"},
      {"###,###,###,###", -100000000376832, "%-10000000037683E+01"},
      // Rounding across a power of ten is measured after the rounding.
      {"####", 9999.5, "%10000"},
      {"####", 123500000, "% 124E+06"},  // half up on the first digit dropped
      {"####", 123499992, "% 123E+06"},  // the binary32 number below 123500000
      // In the exponential form the carry raises the exponent.
      {"####", 9999998976, "% 100E+08"},
      {"####", -0.0f, "   0"},  // negative zero has no sign
      {"####", 0.5, "   1"},
      {"####", -0.5, "  -1"},
      {"####", 0.49999997f, "   0"},  // the binary32 number below one half
      {"####", 1e-30f, "   0"},
      {"####", 1e38f, "% 100E+36"},  // 99999996802856924650656260769173209088
  };
  for (const SingleRow& row : rows) {
    EXPECT_EQ(pictured_number(row.picture, row.value), row.text) << row.picture << " " << row.value;
  }
}

// binary64 values, where the sixteen digits decide what correct rounding would not.
TEST(PicturedNumber, Binary64) {
  const DoubleRow rows[] = {
      // 2.4999999999999995559 and 1.4999999999999997780: the nines beyond the sixteenth place
      // round up first, so the whole number goes up too (exact rounding gives 2 and 1).
      {"####", 2.4999999999999996, "   3"},
      {"####", 1.4999999999999998, "   2"},
      {"####", 0.49999999999999994, "   0"},  // 0.4999999999999999444: only up to 0.4999...9
      // A half in the seventeenth place rounds down: the whole number is the sixteen digits
      // (exact rounding gives ...002).
      {"########################", 1000000000000001.5, "        1000000000000001"},
      // More than sixteen digits: the rest are zeros (2^70 = 1180591620717411303424).
      {"########################", 0x1p70, "  1180591620717411000000"},
      {"#######################,", 0x1p64, "%18,446,744,073,709,550,000"},
      // One and two zeros share a group with the last of the sixteen digits (2^56 =
      // 72057594037927936, 2^57 = 144115188075855872; both round up in the sixteenth place).
      {"#######################,", 0x1p56, "  72,057,594,037,927,940"},
      {"#######################,", 0x1p57, " 144,115,188,075,855,900"},
      // Exponential forms where correct rounding to sixteen digits would give 317, 8753045,
      // 6927409331 and 62187156493913: the first digit dropped is 4 followed by nines.
      {"####", 3.1649999999999995e+52, "% 316E+50"},
      {"####,###", 8.7530445e+79, "% 8753044E+73"},
      {"###,###,###", 6.9274093304999995e+128, "% 6927409330E+119"},
      {"###,###,###,###", 6.21871564939125e+77, "% 62187156493912E+64"},
      // Three-digit exponents: one byte longer. 1e200 is 9.99999999999999969733e199, within
      // the threshold of 10^200.
      {"####", 1e200, "% 100E+198"},
      {"####", -1e200, "%-100E+198"},
      {"###,###,###,###", 1e200, "% 10000000000000E+187"},
      {"####", std::numeric_limits<double>::max(), "% 180E+306"},
      {"####", 9.9e99, "% 990E+97"},  // the last two-digit exponent
      // Sixteen digits: too wide for the field, rounding and carry in the exponential form.
      {"###,###,###,###", 4503599627370495.5, "% 45035996273705E+02"},
      {"###,###,###,###", 9999999999999998.0, "% 10000000000000E+03"},
      {"###,###,###,###", 99999999999999.5, "%100,000,000,000,000"},
      {"####", std::numeric_limits<double>::denorm_min(), "   0"},
      {"####", -std::numeric_limits<double>::denorm_min(), "  -0"},
      {"####", -0.0, "   0"},
  };
  for (const DoubleRow& row : rows) {
    EXPECT_EQ(pictured_number(row.picture, row.value), row.text)
        << row.picture << " " << std::hexfloat << row.value;
  }
}

TEST(PicturedNumber, FieldShapes) {
  const DoubleRow rows[] = {
      // Any eight positions that begin with '#' and hold a ',' are "####,###".
      {"#######,", 1234567, "%1,234,567"},
      {"#,######", 123456, " 123,456"},
      {"##,,####", -123456, "-123,456"},
      // Bytes around the field are not part of it and are not written.
      {"Total: ####,### bytes", 1024, "   1,024"},
      {",,##", 5, " 5"},  // the field begins at the first '#': W = 2
      {"#.##", 3, "3"},
      {"$##", -7, "-7"},
      // One position.
      {"#", 0, "0"},
      {"#", 9, "9"},
      {"#", -0.4, "-"},  // no room for the 0 beside the sign
      {"#", -1, "%-1"},
      {"#", 12345, "%12345"},
      // W = 1 keeps no digits in the exponential form; a carry only moves the exponent.
      {"#", 123456, "% E+06"},
      {"#", 654321, "% E+07"},
      {"#", -99999, "%-E+06"},
      // The widest field. An exponent below zero is written with "-".
      {"########################", 123456789012345678.0, "      123456789012345700"},
      {"#######################,", 1e21, "% 10000000000000000000000E-01"},
      {"#######################,", 1e22, "% 10000000000000000000000E+00"},
  };
  for (const DoubleRow& row : rows) {
    EXPECT_EQ(pictured_number(row.picture, row.value), row.text) << row.picture << " " << row.value;
  }
}

// The picture ends where its view ends, even when the bytes after it would go on with the
// field.
TEST(PicturedNumber, TheFieldStopsAtTheEndOfTheView) {
  EXPECT_EQ(pictured_number(std::string_view("##,##", 2), 5.0), " 5");
  EXPECT_EQ(pictured_number(std::string_view("##,##", 3), 5.0), "  5");
  EXPECT_RAISES(pictured_number(std::string_view("x#", 1), 5.0), 5);
}

TEST(PicturedNumber, TheFieldOfAPicture) {
  const PictureField bytes = picture_field("###,###,###,###");
  EXPECT_EQ(bytes.width, 15);
  EXPECT_TRUE(bytes.grouping);
  const PictureField framed = picture_field("Total: #### bytes");
  EXPECT_EQ(framed.width, 4);
  EXPECT_FALSE(framed.grouping);
  EXPECT_EQ(pictured_number(framed, 12345.0f), "%12345");
  EXPECT_RAISES(picture_field(""), 5);
  EXPECT_RAISES(picture_field(std::string(25, '#')), 5);
}

TEST(PicturedNumber, RefusedPicturesAndValues) {
  EXPECT_RAISES(pictured_number("", 1.0), 5);
  EXPECT_RAISES(pictured_number("abc", 1.0), 5);
  EXPECT_RAISES(pictured_number(",,,", 1.0f), 5);
  EXPECT_RAISES(pictured_number(std::string(25, '#'), 1.0), 5);
  EXPECT_RAISES(pictured_number(std::string(24, '#') + ",", 1.0), 5);
  EXPECT_EQ(pictured_number(std::string(24, '#'), 1.0), std::string(23, ' ') + "1");
  EXPECT_EQ(pictured_number("," + std::string(24, '#') + "x#", 1.0), std::string(23, ' ') + "1");
  EXPECT_RAISES(pictured_number(std::string(32767, '#'), 1.0), 5);  // the longest string
  EXPECT_EQ(pictured_number(std::string("##\0##", 5), 5.0), " 5");  // a NUL ends the field
  EXPECT_RAISES(pictured_number("####", std::numeric_limits<double>::infinity()), 5);
  EXPECT_RAISES(pictured_number("####", -std::numeric_limits<float>::infinity()), 5);
  EXPECT_RAISES(pictured_number("####", std::numeric_limits<double>::quiet_NaN()), 5);
}

// The formatter against the model of the rule, on many values and fields.
class AgainstTheModel : public ::testing::Test {
 protected:
  void expect(const std::string& picture, int width, bool grouping, double value) {
    const std::string model = testing::model_field(width, grouping, value);
    ASSERT_EQ(pictured_number(picture, value), model) << picture << " " << std::hexfloat << value;
    // The field parsed once gives the same text as the picture.
    ASSERT_EQ(pictured_number(picture_field(picture), value), model)
        << picture << " " << std::hexfloat << value;
  }
  void expect_bulletin(double value) {
    expect("####", 4, false, value);
    expect("####,###", 8, true, value);
    expect("###,###,###", 11, true, value);
    expect("###,###,###,###", 15, true, value);
  }
  void expect_any_field(double value) {
    const int width = 1 + static_cast<int>(random_() % 24);
    const bool grouping = width > 1 && random_() % 2 == 0;
    std::string picture(static_cast<std::size_t>(width), '#');
    if (grouping) picture[1 + random_() % (width - 1)] = ',';
    expect(picture, width, grouping, value);
  }
  double signed_value(double magnitude) { return random_() % 2 == 0 ? magnitude : -magnitude; }

  std::mt19937_64 random_{1987};
};

TEST_F(AgainstTheModel, Binary32) {
  for (int i = 0; i < 3000; ++i) {
    const auto any = std::bit_cast<float>(static_cast<std::uint32_t>(random_()));
    if (!std::isfinite(any)) continue;
    expect_bulletin(any);
    expect_any_field(any);
    // Whole numbers and halves, up to 2^40.
    const auto whole = static_cast<float>(random_() >> (24 + i % 40));
    expect_bulletin(signed_value(whole));
    expect_bulletin(signed_value(whole + 0.5f));
    expect_any_field(whole);
    // Any significand between 2^-4 and 2^90.
    const float scaled = std::ldexp(static_cast<float>(random_() >> 40), -28 + i % 94);
    expect_bulletin(signed_value(scaled));
    expect_any_field(signed_value(scaled));
  }
}

TEST_F(AgainstTheModel, Binary64) {
  for (int i = 0; i < 3000; ++i) {
    const auto any = std::bit_cast<double>(random_());
    if (!std::isfinite(any)) continue;
    expect_bulletin(any);
    expect_any_field(any);
    // Whole numbers below 2^53, the hot path, and the halves beside them.
    const auto whole = static_cast<double>(random_() >> (11 + i % 53));
    expect_bulletin(signed_value(whole));
    expect_any_field(whole);
    const double half = static_cast<double>(random_() >> (12 + i % 52)) + 0.5;
    expect_bulletin(half);
    expect_bulletin(std::nextafter(half, 0.0));
    expect_bulletin(std::nextafter(half, 1e300));
    // Any significand between 2^-5 and 2^90, where every form and the sixteen-digit cut meet.
    const double scaled = std::ldexp(static_cast<double>(random_() >> 11), -58 + i % 96);
    expect_bulletin(signed_value(scaled));
    expect_any_field(signed_value(scaled));
  }
}

}  // namespace
}  // namespace veskar
