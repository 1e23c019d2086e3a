#include "text/parse_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/expect_error.h"
#include "text/bytes.h"
#include "text/decimal_scale.h"
#include "text/exact_model_for_tests.h"

namespace veskar {
namespace {

using testing::BigNatural;
using testing::bits_of;

constexpr int kOverflow = 6;
constexpr int kTypeMismatch = 13;

struct ValueRow {
  Bytes field;
  double expected;
  const char* note = "";
};

// Compares bits, so that +0 and -0 are told apart.
void expect_rows(const std::vector<ValueRow>& rows) {
  for (const auto& r : rows) {
    EXPECT_EQ(bits_of(parse_number(r.field)), bits_of(r.expected))
        << "field \"" << r.field << "\" gave " << parse_number(r.field) << " " << r.note;
  }
}

struct ErrorRow {
  Bytes field;
  int error;
  const char* note = "";
};

void expect_errors(const std::vector<ErrorRow>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE("field \"" + r.field + "\" " + r.note);
    EXPECT_RAISES(parse_number(r.field), r.error);
  }
}

TEST(ParseNumber, EdgeCaseTable) {
  expect_rows({
      {"     123456", 123456},
      {"  1,234,567", 1, "the comma ends the number"},
      {"12 345", 12345, "the blank is ignored"},
      {"1 2.3 4", 12.34},
      {"-5", -5},
      {"- 5", -5},
      {"+7", 7},
      {"--5", 0},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1e-2", 0.01},
      {"5E", 5},
      {"5E+", 5},
      {"E5", 0},
      {"12-34", 12},
      {"12.5K", 12.5},
      {".5", 0.5},
      {"0.5", 0.5},
      {"5E-1", 0.5},
      {"5.", 5},
      {".", 0},
      {"-0", 0.0, "+0, not -0"},
      {"abc", 0},
      {"", 0},
      {"           ", 0},
      {"99999999999", 99999999999.0},
      {"123456789012345678901", 123456789012345678000.0, "the last three digits dropped"},
      {"1E-400", 0},
      {"1E-40000", 0},
      {"100%", 100},
      {"70000&", 70000},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&O17", 15},
      {"&17", 15},
      {"&H-1F", -31},
      {"&HFFFF", -1},
      {"&HFFFF&", 65535},
      {"&H8000", -32768},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H", 0},
      {"&", 0},
      {"& H1F", 0, "the blank is not ignored in the prefixed form"},
  });
  expect_errors({
      {"1E400", kOverflow},
      {"3.5%", kTypeMismatch},
      {"40000%", kTypeMismatch},
      {"1E3%", kTypeMismatch},
      {"%", kTypeMismatch},
      {"5.5&", kTypeMismatch},
      {"-&H1F", kTypeMismatch, "decimal form with no digits, then an ampersand"},
  });
}

TEST(ParseNumber, ThreeHundredDigitsUseTheFirst255) {
  // 255 ones: q = 255, M = 111111111111111111, scale 237.
  const std::uint64_t expected = *testing::model_scale(111111111111111111u, 255 - 18);
  EXPECT_EQ(bits_of(parse_number(Bytes(300, '1'))), expected);
  EXPECT_EQ(bits_of(parse_number(Bytes(255, '1'))), expected);
  EXPECT_NE(bits_of(parse_number(Bytes(254, '1'))), expected);
  EXPECT_GT(parse_number(Bytes(300, '1')), 1.11e254);
  EXPECT_LT(parse_number(Bytes(300, '1')), 1.12e254);
}

TEST(ParseNumber, TheLimitOf255BytesIsCountedWhereTheNumberBegins) {
  const Bytes zeros254(254, '0');
  expect_rows({
      {zeros254 + "7", 7, "the 7 is byte 255"},
      {zeros254 + "07", 0, "byte 256 takes no part"},
      {Bytes(40, ' ') + zeros254 + "7", 7, "leading blanks are not counted"},
      {"\t\n" + zeros254 + "7", 7, "nor leading tabs and line feeds"},
      {"\r" + Bytes(253, '0') + "7", 7, "a leading carriage return is not skipped: it counts"},
      {"\r" + zeros254 + "7", 0},
      {"0" + Bytes(253, ' ') + "7", 7, "ignored blanks inside count"},
      {"0" + Bytes(254, ' ') + "7", 0},
      {"-" + Bytes(253, '0') + "7", -7, "the sign counts"},
      {"&H" + zeros254 + "F", 15, "counted after the prefix"},
      {"&H" + zeros254 + "0F", 0},
      {"&" + zeros254 + "7", 7, "an ampersand with digits: the digits begin the number"},
      {"&" + zeros254 + "07", 0},
      {Bytes(252, '0') + "1.5%", 1.5, "a mark past byte 255 is not seen"},
      {zeros254 + "1E400", 1, "the exponent lies past byte 255"},
  });
  expect_errors({{Bytes(251, '0') + "1.5%", kTypeMismatch, "the mark is byte 255"}});
}

// A number ends where its view ends: the bytes after it are never read.
TEST(ParseNumber, TheNumberStopsAtTheEndOfTheView) {
  EXPECT_EQ(parse_number(std::string_view("12345", 3)), 123);
  EXPECT_EQ(parse_number(std::string_view("  7", 2)), 0);
  EXPECT_EQ(parse_number(std::string_view("&H1F", 3)), 1);
  EXPECT_EQ(parse_number(std::string_view("1.5%", 3)), 1.5);  // the mark lies past the end
}

TEST(ParseNumber, DecimalForm) {
  expect_rows({
      {"\t\n 42", 42, "leading tab and line feed skipped"},
      {"\r42", 42, "a carriage return is ignored inside the decimal form"},
      {"4\r\n\t 2", 42},
      {"1 E - 2", 0.01, "blanks around the letter and its sign"},
      {"1E2 3", 1e23, "and between exponent digits"},
      {"1E2.5", 100, "a point ends the exponent"},
      {"1.2.3", 1.2, "a second point ends the number"},
      {"0.0.5", 0},
      {"1d-1", 0.1},
      {"1e+0002", 100},
      {"1F3", 1},
      {"1E+-3", 1, "the second sign ends the exponent: no digits, exponent 0"},
      {"+-5", 0},
      {"- -5", 0},
      {Bytes("\0"
             "42",
             3),
       0, "a NUL is not ignored: it ends the number"},
      {"\xFF"
       "5",
       0},
      {"0000000000000000000000000000042", 42, "leading zeros are not digits of M"},
      {"0.000000000000000000000000000005", 5e-30},
      {"000.0005", 5e-4},
      {"123456789012345678.9", 123456789012345678.0, "the 19th digit dropped, not rounded"},
      {"-1E-400", 0.0, "+0, not -0"},
      {"-0.000E5", 0.0},
      {"0E99999", 0},
      {"9007199254740991", 9007199254740991.0, "2^53 - 1"},
      {"9007199254740993", 9007199254740992.0, "2^53 + 1: a tie, to even"},
      {"-99999999999", -99999999999.0},
      {"1234567890E5", 123456789000000.0},
      {"1.5E3", 1500},
      {"12.5E-1", 1.25},
      {"5E-324", 4.9406564584124654e-324, "the smallest subnormal"},
      {"2.2250738585072014E-308", 2.2250738585072014e-308, "the smallest normal"},
      {"1.7976931348623157E308", 1.7976931348623157e308, "the largest finite"},
      {"1E-99999999999999999999", 0, "the exponent stays at 32767 instead of wrapping"},
      {"1E-4294967295", 0, "wrapped at 32 bits, it would be 10"},
  });
  expect_errors({
      {"1E309", kOverflow},
      {"-1E400", kOverflow},
      {"1.7976931348623159E308", kOverflow},
      {"1E32767", kOverflow},
      {"1E4294967296", kOverflow, "wrapped at 32 bits, it would be 1"},
      {Bytes(250, '9') + "E99", kOverflow},
  });
}

TEST(ParseNumber, DecimalTypeMarks) {
  expect_rows({
      {"100 %", 100, "blanks before the mark are ignored"},
      {"32767%", 32767},
      {"-32768%", -32768},
      {"0%", 0},
      {"-0%", 0.0},
      {"000000000000000000000032767%", 32767},
      {"2147483647&", 2147483647.0},
      {"-2147483648&", -2147483648.0},
      {"-5 &", -5},
      {"5!", 5},
      {"1.5!", 1.5, "no rounding to single precision"},
      {"16777217!", 16777217},
      {"5#", 5},
      {"1.5#", 1.5},
      {"12,5%", 12, "the comma ends the number: no mark"},
  });
  expect_errors({
      {"32768%", kTypeMismatch},
      {"-32769%", kTypeMismatch},
      {"2147483648&", kTypeMismatch},
      {"-2147483649&", kTypeMismatch},
      {"99999999999999999999%", kTypeMismatch, "more than 18 digits"},
      {"5.%", kTypeMismatch, "a point"},
      {"5.0&", kTypeMismatch},
      {"5E%", kTypeMismatch, "an exponent letter"},
      {"5E0&", kTypeMismatch},
      {".%", kTypeMismatch},
      {"-%", kTypeMismatch},
      {"   %", kTypeMismatch},
      {"1E400%", kTypeMismatch, "the mark is judged before the value is scaled"},
      {"\r&H1F", kTypeMismatch, "a carriage return is not skipped: decimal form, no digits"},
  });
}

TEST(ParseNumber, PrefixedForm) {
  expect_rows({
      {"  &H1F", 31, "leading blanks skipped"},
      {"&H+1F", 31},
      {"&-17", -15, "the sign right after a bare ampersand"},
      {"&o-17", -15},
      {"&H1F 1", 31, "a blank ends the number"},
      {"&h1g", 1},
      {"&9", 0, "9 is no octal digit"},
      {"&O8", 0},
      {"&H7FFF", 32767},
      {"&H-8000", -32768},
      {"&H-FFFF", -65535, "negative: read at 32 bits"},
      {"&H7FFFFFFF", 2147483647.0},
      {"&H80000000", -2147483648.0},
      {"&H-80000000", -2147483648.0},
      {"&H-FFFFFFFF", 1, "v modulo 2^32"},
      {"&37777777777", -1, "the largest 32-bit octal value"},
      {"&HFFFF%", -1, "% takes 32768..65535 in this form"},
      {"&H-8000%", -32768},
      {"&H7FFFFFFF&", 2147483647.0},
      {"&H-80000000&", -2147483648.0},
      {"&H1F!", 31},
      {"&H1F#", 31},
      // Digits past 32 bits: the digit that would carry is read and ends the number.
      {"&H123456789", 305419896, "v = &H12345678; the 9 is read and ends it"},
      {"&HFFFFFFFF0", -1},
      {"&H1000000000", 268435456, "the ninth digit ends it, the tenth is no mark"},
      {"&H1000000000%", 268435456, "the byte after the ninth digit is 0, not %"},
      {"&77777777777", 1073741823, "octal: the eleventh 7 would carry"},
      {"&H000000000000001", 1, "leading zeros never carry"},
      {"&H123456789&", 305419896, "the mark after the ending digit"},
  });
  expect_errors({
      {"&H%", kTypeMismatch, "no digits"},
      {"&%", kTypeMismatch},
      {"&&", kTypeMismatch},
      {"&H&", kTypeMismatch},
      {"&H-%", kTypeMismatch},
      {"&H10000%", kTypeMismatch},
      {"&H-8001%", kTypeMismatch},
      {"&HFFFFFFFF&", kTypeMismatch},
      {"&H80000000&", kTypeMismatch},
      {"&H-80000001&", kTypeMismatch},
      {"&H123456789%", kTypeMismatch, "v = &H12345678 does not fit 16 bits"},
  });
}

// Integers below 2^53 come out exactly, through the parse (with and without ignored bytes
// between the digits) and through the full scaling steps that the parse can skip for them.
TEST(ParseNumber, RandomIntegersBelow2To53AreExact) {
  std::mt19937_64 random(53);
  const char kIgnored[] = {' ', '\t', '\n', '\r'};
  for (int i = 0; i < 20000; ++i) {
    const int bits = 1 + static_cast<int>(random() % 53);
    const std::uint64_t n = random() >> (64 - bits);
    const std::string digits = std::to_string(n);
    const double expected = static_cast<double>(n);
    ASSERT_EQ(bits_of(parse_number(digits)), bits_of(expected)) << digits;
    std::string spaced;
    for (char c : digits) {
      spaced += c;
      while (random() % 3 == 0) spaced += kIgnored[random() % 4];
    }
    ASSERT_EQ(bits_of(parse_number(" " + spaced)), bits_of(expected)) << spaced;
    ASSERT_EQ(bits_of(parse_number("-" + spaced)), bits_of(n == 0 ? 0.0 : -expected)) << spaced;
    if (n == 0) continue;
    // M and e as the parse forms them: the digits padded to 18, e = q - 18.
    std::uint64_t m = n;
    for (std::size_t k = digits.size(); k < 18; ++k) m *= 10;
    const int e = static_cast<int>(digits.size()) - 18;
    ASSERT_EQ(bits_of(scale_decimal(m, e)), bits_of(expected)) << digits;
    if (i % 20 == 0) {
      ASSERT_EQ(testing::model_scale(m, e), bits_of(expected)) << digits;
    }
  }
}

// A decimal text made of its parts, so that the model reads it without parsing.
struct DecimalText {
  bool negative = false;
  std::string before_point, after_point;
  bool point = false;
  std::optional<int> exponent;  // as written, before the 32767 clamp
  std::string text;
};

DecimalText random_decimal(std::mt19937_64& random) {
  auto digits = [&](int max_length, bool leading_zeros) {
    std::string d;
    const int n = static_cast<int>(random() % static_cast<std::uint64_t>(max_length + 1));
    for (int i = 0; i < n; ++i) {
      d += static_cast<char>('0' + ((leading_zeros && random() % 2 == 0) ? 0 : random() % 10));
      leading_zeros = leading_zeros && d.back() == '0';
    }
    return d;
  };
  DecimalText t;
  const int sign = static_cast<int>(random() % 3);
  t.negative = sign == 2;
  t.before_point = digits(random() % 2 ? 8 : 25, random() % 4 == 0);
  t.point = random() % 2 == 0;
  if (t.point) t.after_point = digits(random() % 2 ? 8 : 25, random() % 3 == 0);
  if (random() % 4 != 0) {
    switch (random() % 4) {
      case 0:
        t.exponent = static_cast<int>(random() % 41) - 20;
        break;
      case 1:
        t.exponent = static_cast<int>(random() % 81) + 270;
        break;  // the top edge
      case 2:
        t.exponent = -static_cast<int>(random() % 81) - 290;
        break;  // the bottom edge
      default:
        t.exponent = static_cast<int>(random() % 801) - 400;
        break;
    }
  }
  t.text = sign == 0 ? "" : sign == 1 ? "+" : "-";
  t.text += t.before_point + (t.point ? "." : "") + t.after_point;
  if (t.exponent) {
    t.text += "EeDd"[random() % 4];
    const int e = *t.exponent;
    t.text += e < 0 ? "-" : (random() % 2 ? "+" : "");
    t.text += std::string(random() % 3, '0') + std::to_string(e < 0 ? -e : e);
  }
  return t;
}

std::string with_ignored_bytes(const std::string& text, std::mt19937_64& random) {
  const char kIgnored[] = {' ', '\t', '\n', '\r'};
  std::string out;
  for (char c : text) {
    out += c;
    if (random() % 4 == 0) out += kIgnored[random() % 4];
  }
  return out;
}

struct ModelResult {
  std::optional<std::uint64_t> bits;               // nothing: error 6
  std::optional<std::uint64_t> correctly_rounded;  // when the exact value is well in range
};

// The significand, the scale, the products and the rounding in exact arithmetic, from the
// parts of the text.
ModelResult model_parse(const DecimalText& t) {
  const std::string all = t.before_point + t.after_point;
  const std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return {0, 0};
  const int before = static_cast<int>(t.before_point.size());
  const int f = static_cast<int>(first);
  const int q = f < before ? before - f : -(f - before);
  std::string kept = all.substr(first, 18);
  kept.resize(18, '0');
  const int exponent = t.exponent ? std::clamp(*t.exponent, -32767, 32767) : 0;
  const int e = std::clamp(exponent + q - 18, kMinDecimalScale, kMaxDecimalScale);
  ModelResult r;
  r.bits = testing::model_scale(std::stoull(kept), e);
  if (r.bits && exponent + q <= 308) {
    // The written value: all its digits times 10^(exponent - digits after the point).
    const BigNatural n = BigNatural::from_decimal(all);
    const int scale = exponent - static_cast<int>(t.after_point.size());
    r.correctly_rounded =
        scale >= 0 ? testing::binary64_bits(n * BigNatural::power_of_ten(scale), BigNatural(1))
                   : testing::binary64_bits(n, BigNatural::power_of_ten(-scale));
  }
  if (t.negative && r.bits && *r.bits != 0) *r.bits |= std::uint64_t{1} << 63;
  if (t.negative && r.correctly_rounded && *r.correctly_rounded != 0)
    *r.correctly_rounded |= std::uint64_t{1} << 63;
  return r;
}

TEST(ParseNumber, RandomDecimalsMatchTheExactModel) {
  std::mt19937_64 random(1000);
  int compared = 0;
  int not_correctly_rounded = 0;
  for (int i = 0; i < 4000; ++i) {
    const DecimalText t = random_decimal(random);
    const std::string field = i % 2 == 0 ? t.text : with_ignored_bytes(t.text, random);
    const ModelResult expected = model_parse(t);
    SCOPED_TRACE("field \"" + field + "\"");
    if (!expected.bits) {
      EXPECT_RAISES(parse_number(field), kOverflow);
      continue;
    }
    ASSERT_EQ(bits_of(parse_number(field)), *expected.bits);
    if (expected.correctly_rounded) {
      ++compared;
      if (*expected.correctly_rounded != *expected.bits) ++not_correctly_rounded;
    }
  }
  // The mix reaches values where the steps, not correct rounding, decide the last bit.
  EXPECT_GT(not_correctly_rounded, 0) << "of " << compared;
  EXPECT_GT(compared, 2000);
}

struct DifferingRow {
  Bytes field;
  std::uint64_t bits;  // what the steps give
  double correctly_rounded;
};

// Fields where the steps give a value one bit away from the correctly rounded binary64 (the
// compiler converts the literals, correctly rounded).
TEST(ParseNumber, RowsThatAreNotCorrectlyRounded) {
  const DifferingRow rows[] = {
      {"43E215", 0x6CE8F27ABF3C4C82u, 43E215},
      {"99989E-204", 0x169E9D59E144FAE6u, 99989E-204},
      {"553169099E231", 0x71B53CC63E23EABCu, 553169099E231},
      {"886590305E-228", 0x127407AA9E3CAE75u, 886590305E-228},
      {"3694396600717E-310", 0x022EED27CFA35A40u, 3694396600717E-310},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(bits_of(parse_number(r.field)), r.bits) << r.field;
    const std::uint64_t correct = bits_of(r.correctly_rounded);
    EXPECT_EQ(correct > r.bits ? correct - r.bits : r.bits - correct, 1u) << r.field;
  }
}

// The outcome of a parse: the value's bits, or the number of the error it raised.
struct Outcome {
  bool raised = false;
  std::uint64_t bits = 0;
  int error = 0;
  bool operator==(const Outcome&) const = default;
};

template <typename Parse>
Outcome outcome_of(Parse parse, std::string_view field) {
  try {
    return {false, bits_of(parse(field)), 0};
  } catch (const Error& e) {
    return {true, 0, error_number(e.code)};
  }
}

// The size column's direct reading and the quiet one give what the full parse gives, on every
// column: those of the common form (checked against the exact value too) and the odd ones
// beside them. The quiet reading answers false exactly where the parse raises.
TEST(ParseSizeColumn, MatchesTheFullParseOnGeneratedColumns) {
  std::vector<std::string> fields;
  // Every column of up to 4 bytes over bytes that matter to the parse.
  const std::string kSmall = " 09-+&HE.\t%";
  std::vector<std::string> shorter{""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& f : shorter) {
      for (const char c : kSmall) longer.push_back(f + c);
    }
    fields.insert(fields.end(), longer.begin(), longer.end());
    shorter = std::move(longer);
  }
  // Eleven-byte columns: right-aligned digits of every length, then the same with one byte
  // changed to an odd one (a blank inside the digits, a sign, &H, an exponent, a type mark).
  std::mt19937_64 random(11);
  const std::string kOdd = std::string(" \t\n\r+-&HhOoEeDd.,%!#K\xFF") + '\0';
  for (int i = 0; i < 100000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 11);
    std::string f(static_cast<std::size_t>(11 - digits), ' ');
    for (int d = 0; d < digits; ++d) f += static_cast<char>('0' + random() % 10);
    if (i % 4 == 0) f = f.substr(random() % 11);  // a line that ends inside the column
    fields.push_back(f);
    if (f.empty()) continue;
    f[random() % f.size()] = kOdd[random() % kOdd.size()];
    if (i % 3 == 0) f[random() % f.size()] = kOdd[random() % kOdd.size()];
    fields.push_back(f);
  }
  // Errors of each kind, which few generated columns reach.
  for (const char* f : {"1E400", "  1D999", "3.5%", "40000%", "%", "-&", "5.5&", "&H1F%", "&H-1&"})
    fields.emplace_back(f);
  int common = 0;
  int raised = 0;
  for (const std::string& f : fields) {
    const Outcome full = outcome_of(parse_number, f);
    ASSERT_EQ(outcome_of(parse_size_column, f), full) << '"' << f << '"';
    double quiet = -1;
    ASSERT_EQ(parse_size_column_quietly(f, &quiet), !full.raised) << '"' << f << '"';
    if (full.raised) {
      ++raised;
      ASSERT_EQ(quiet, -1) << '"' << f << '"';  // left as it was
    } else {
      ASSERT_EQ(bits_of(quiet), full.bits) << '"' << f << '"';
    }
    const std::size_t first = f.find_first_not_of(' ');
    if (first != std::string::npos &&
        f.find_first_not_of("0123456789", first) == std::string::npos) {
      ++common;
      const std::string digits = f.substr(first);
      ASSERT_EQ(full.bits, testing::binary64_bits(BigNatural::from_decimal(digits), BigNatural(1)))
          << '"' << f << '"';
    }
  }
  EXPECT_GT(common, 50000);  // the common form was well covered
  EXPECT_GT(raised, 1000);
}

// The fields that are read without an error by a worker thread: where it answers, the full
// parse gives the same bits and raises nothing.
TEST(SizeColumnWithoutError, Table) {
  const struct {
    std::string_view field;
    bool answers;
    double value;
  } rows[] = {
      {"", true, 0},
      {"     ", true, 0},
      {"     508305", true, 508305},
      {"99999999999", true, 99999999999.0},
      {"of area 1 -", true, 0},  // a heading's columns: a letter starts no number
      {"   Zip", true, 0},
      {"123456789012", false, 0},  // longer than a column
      // Digits, blanks among and after them, then a byte that ends the number.
      {"   1234 12-", true, 123412},  // a size in columns 17-20 and a date after it
      {"   1234    ", true, 1234},
      {" 1 2 3", true, 123},
      {"  1,234,567", true, 1},
      {"       512K", true, 512},
      {"  12/01/95 ", true, 12},
      {"    10:30pm", true, 10},
      {"   12 E5", false, 0},  // an exponent
      {"   12 d", false, 0},
      {"   12%", false, 0},  // a type mark
      {"   12!", false, 0},
      {"   12&", false, 0},
      {"   12.5", false, 0},
      {"   12\t", false, 0},
      {"   12+3", false, 0},
      {"1234567890123 ", false, 0},  // more digits than a column holds
      {"E5", false, 0},              // an exponent letter
      {"d1", false, 0},
      {"%", false, 0},  // a type mark with no digits is a mismatch
      {"&H10", false, 0},
      {" -5", false, 0},
      {"\t5", false, 0},
      {"12.5", false, 0},
  };
  for (const auto& row : rows) {
    double value = -1;
    EXPECT_EQ(size_column_without_error(row.field, &value), row.answers) << '"' << row.field << '"';
    if (row.answers) {
      EXPECT_EQ(value, row.value) << '"' << row.field << '"';
    }
  }
}

TEST(SizeColumnWithoutError, IsTheFullParseWhereItAnswers) {
  std::mt19937_64 random(17);
  const std::string kBytes = " 0123456789 +-.&%!#EeDdHhOoxZK,/:\t\xFF";
  int answered = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string f;
    const std::size_t length = random() % 12;
    const std::size_t blanks = random() % (length + 1);
    f.assign(blanks, ' ');
    while (f.size() < length) f += kBytes[random() % kBytes.size()];
    double value = 0;
    if (!size_column_without_error(f, &value)) continue;
    ++answered;
    const Outcome full = outcome_of(parse_size_column, f);
    ASSERT_FALSE(full.raised) << '"' << f << '"';
    ASSERT_EQ(bits_of(value), full.bits) << '"' << f << '"';
  }
  EXPECT_GT(answered, 20000);
}

// Every byte after digits and a blank: where the reading answers, the full parse gives the
// same value; the letters (but the exponent letters) and '-', ',', '/', ':' are answered.
TEST(SizeColumnWithoutError, EveryByteAfterDigits) {
  for (int b = 0; b < 256; ++b) {
    const std::string f = std::string("   1234 12") + static_cast<char>(b);
    double value = 0;
    const bool answers = size_column_without_error(f, &value);
    const bool named =
        b == ' ' || (b >= '0' && b <= '9') || b == '-' || b == ',' || b == '/' || b == ':' ||
        (((b | 0x20) >= 'a' && (b | 0x20) <= 'z') && (b | 0x20) != 'e' && (b | 0x20) != 'd');
    EXPECT_EQ(answers, named) << b;
    if (!answers) continue;
    const Outcome full = outcome_of(parse_size_column, f);
    ASSERT_FALSE(full.raised) << b;
    EXPECT_EQ(bits_of(value), full.bits) << b;
  }
}

}  // namespace
}  // namespace veskar
