#include "text/parse_number.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "text/ascii.h"
#include "text/decimal_scale.h"
#include "text/line_columns.h"

namespace veskar {

namespace {

// At most 255 bytes take part in a number, counted from the byte where it begins.
constexpr std::size_t kMaxNumberBytes = 255;

// The significand keeps the first 18 significant digits: 10^18 - 1 < 2^63, so they fit in 64
// bits with room to spare.
constexpr int kSignificandDigits = 18;
// An exponent's magnitude stops growing at the largest 16-bit integer.
constexpr int kMaxExponentMagnitude = 32767;

// The ranges that the type marks demand: a 16-bit and a 32-bit signed integer; the prefixed
// form's 16-bit reading also takes 32768..65535 (they read as negative).
constexpr std::int64_t kMin16 = -32768;
constexpr std::int64_t kMax16 = 32767;
constexpr std::int64_t kMaxUnsigned16 = 65535;
constexpr std::int64_t kMin32 = -2147483648LL;
constexpr std::int64_t kMax32 = 2147483647LL;
constexpr std::uint64_t kPrefixedLimit = std::uint64_t{1} << 32;  // v stays below this

// Whole numbers below 2^53 are binary64 integers; kPowersOf10[d] and kLargestKept[d] (the
// largest k with k * 10^d < 2^53) serve the shortcut for them, d = 0..15.
constexpr std::uint64_t kLargestExactInteger = (std::uint64_t{1} << 53) - 1;
constexpr int kExactPowers = 16;  // 10^15 < 2^53 < 10^16
struct ExactPowers {
  std::uint64_t power[kExactPowers];
  std::uint64_t largest_kept[kExactPowers];
};
constexpr ExactPowers make_exact_powers() {
  ExactPowers t{};
  std::uint64_t p = 1;
  for (int d = 0; d < kExactPowers; ++d, p *= 10) {
    t.power[d] = p;
    t.largest_kept[d] = kLargestExactInteger / p;
  }
  return t;
}
constexpr ExactPowers kExact = make_exact_powers();
constexpr const std::uint64_t (&kPowersOf10)[kExactPowers] = kExact.power;
constexpr const std::uint64_t (&kLargestKept)[kExactPowers] = kExact.largest_kept;

constexpr std::uint8_t kPercentMark = '%';
constexpr std::uint8_t kAmpersandMark = '&';
constexpr std::uint8_t kNoMark = 0;  // the number ran to the end of its bytes

// Blanks before the number: space, tab, line feed (not a carriage return).
bool is_leading_blank(std::uint8_t b) {
  return b == ' ' || b == '\t' || b == '\n';
}

// Bytes that the decimal form ignores wherever they stand.
bool is_ignored(std::uint8_t b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

// The bytes of one number: from where it begins, at most 255 of them.
struct Cursor {
  const std::uint8_t* at;
  const std::uint8_t* end;

  bool done() const { return at == end; }
  std::uint8_t peek() const { return *at; }
  void skip_ignored() {
    while (at != end && is_ignored(*at)) ++at;
  }
  // The byte right after the number, or kNoMark when the number ran to its end.
  std::uint8_t mark() const { return done() ? kNoMark : *at; }
};

Cursor number_at(std::string_view field, std::size_t begin) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(field.data());
  const std::size_t end = std::min(field.size(), begin + kMaxNumberBytes);
  return Cursor{data + begin, data + end};
}

// What the decimal form's reading gives: sign, significand, exponent and the type mark.
struct DecimalReading {
  bool negative = false;
  bool any_digit = false;  // a digit 0-9 in the significand, zeros included
  bool point = false;
  bool exponent_letter = false;
  bool nonzero = false;    // a non-zero digit in the significand
  std::uint64_t kept = 0;  // the kept significant digits (at most 18) as an integer
  int kept_count = 0;
  int q = 0;         // digits from the first non-zero one to the point, as defined for the scale
  int exponent = 0;  // signed; magnitude at most 32767
  std::uint8_t mark = kNoMark;
};

DecimalReading read_decimal(Cursor c) {
  DecimalReading r;
  // Sign.
  c.skip_ignored();
  if (!c.done() && (c.peek() == '+' || c.peek() == '-')) {
    r.negative = c.peek() == '-';
    ++c.at;
  }
  // Significand.
  int zeros_after_point = 0;  // zeros between the point and the first non-zero digit
  for (c.skip_ignored(); !c.done(); ++c.at, c.skip_ignored()) {
    const std::uint8_t b = c.peek();
    if (b == '.' && !r.point) {
      r.point = true;
      continue;
    }
    if (b < '0' || b > '9') break;
    r.any_digit = true;
    const int digit = b - '0';
    if (!r.nonzero) {
      if (digit == 0) {  // a leading zero
        if (r.point) ++zeros_after_point;
        continue;
      }
      r.nonzero = true;
      if (r.point) r.q = -zeros_after_point;
    }
    if (!r.point) ++r.q;  // dropped digits in front of the point count too
    if (r.kept_count < kSignificandDigits) {
      r.kept = r.kept * 10 + static_cast<std::uint64_t>(digit);
      ++r.kept_count;
    }
  }
  // Exponent.
  if (!c.done() && (ascii_upper(c.peek()) == 'E' || ascii_upper(c.peek()) == 'D')) {
    r.exponent_letter = true;
    ++c.at;
    c.skip_ignored();
    bool negative_exponent = false;
    if (!c.done() && (c.peek() == '+' || c.peek() == '-')) {
      negative_exponent = c.peek() == '-';
      ++c.at;
    }
    int magnitude = 0;
    for (c.skip_ignored(); !c.done() && c.peek() >= '0' && c.peek() <= '9';
         ++c.at, c.skip_ignored()) {
      magnitude = std::min(magnitude * 10 + (c.peek() - '0'), kMaxExponentMagnitude);
    }
    r.exponent = negative_exponent ? -magnitude : magnitude;
  }
  r.mark = c.mark();
  return r;
}

// A decimal number that a % or & mark accepts: digits, no point, no exponent letter, and a
// value within [low, high]. Without a point or an exponent the value is the integer written,
// and when q <= 18 every significant digit was kept, so it is exact.
bool decimal_fits(const DecimalReading& r, std::int64_t low, std::int64_t high) {
  if (!r.any_digit || r.point || r.exponent_letter) return false;
  if (!r.nonzero) return true;
  if (r.q > kSignificandDigits) return false;
  const std::uint64_t limit = static_cast<std::uint64_t>(r.negative ? -low : high);
  return r.kept <= limit;
}

// What a number's reading gives: its value, or the error that it raises.
struct Parsed {
  double value = 0;
  std::optional<ErrorCode> error;
};

Parsed given(double value) {
  return {value, std::nullopt};
}

Parsed failed(ErrorCode code) {
  return {0, code};
}

// The mark is judged on the reading alone, before any scaling: a marked number with an
// exponent letter is a type mismatch even when its value would also overflow.
bool decimal_mark_fits(const DecimalReading& r) {
  if (r.mark == kPercentMark) return decimal_fits(r, kMin16, kMax16);
  if (r.mark == kAmpersandMark) return decimal_fits(r, kMin32, kMax32);
  return true;
}

// A whole number below 2^53 is given directly when the significand and the scale show it:
// V = kept * 10^d with d >= 0. It gives the same bits as the scaling. Proof: each table
// entry and each of the at most three rounded products is within a relative 2^-64 of its exact
// value, so x lies within a relative (1 + 2^-64)^6 - 1 < 2^-61 of V. V is an integer below
// 2^53, hence a normal binary64, and every other binary64 lies at least a relative 2^-54 from
// V (the gap below a power of two is the smallest, half an ulp). So V is the binary64 nearest
// x, with no tie, and x is far below the overflow threshold. With 0 <= d <= 15 the scale lies
// in -18..15, inside the clamp, so V is exactly M * 10^e. Returns false when it does not apply.
bool exact_whole_number(const DecimalReading& r, std::int64_t scale, double* out) {
  const std::int64_t d = scale + (kSignificandDigits - r.kept_count);
  if (d < 0 || d >= kExactPowers) return false;
  if (r.kept > kLargestKept[d]) return false;
  const double v = static_cast<double>(r.kept * kPowersOf10[d]);  // exact: below 2^53
  *out = r.negative ? -v : v;
  return true;
}

// The field as a listing's size column holds it: leading blanks, then at most 15 digits and
// nothing after them. The reading would give those digits with no sign, point, exponent or
// mark, and their value is below 10^15 < 2^53, so by exact_whole_number the steps give that
// integer (and no digits give 0); it is formed here directly. Returns false for any other
// field.
bool plain_digits(std::string_view field, std::size_t begin, double* out) {
  constexpr std::size_t kMaxPlainDigits = 15;  // 10^15 - 1 < 2^53
  if (field.size() - begin > kMaxPlainDigits) return false;
  std::uint64_t v = 0;
  for (std::size_t i = begin; i < field.size(); ++i) {
    const unsigned digit = static_cast<std::uint8_t>(field[i]) - unsigned{'0'};
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  *out = static_cast<double>(v);
  return true;
}

Parsed decimal_value(const DecimalReading& r) {
  // No non-zero digit gives +0, whatever the sign and the exponent.
  if (!r.nonzero) return given(0.0);
  // The scale in 64 bits, where exponent + q - 18 cannot wrap (|q| <= 255).
  const std::int64_t scale = std::int64_t{r.exponent} + r.q - kSignificandDigits;
  double whole;
  if (exact_whole_number(r, scale, &whole)) return given(whole);
  // The clamp changes nothing that matters: past it every 18-digit significand overflows or
  // rounds to 0 anyway, and the power table needs no entry past 10^+-320.
  const int e =
      static_cast<int>(std::clamp<std::int64_t>(scale, kMinDecimalScale, kMaxDecimalScale));
  // M: the kept digits with zeros appended to 18 digits; below 10^18, so no wrap.
  std::uint64_t m = r.kept;
  for (int i = r.kept_count; i < kSignificandDigits; ++i) m *= 10;
  double magnitude;
  if (!scale_decimal_quietly(m, e, &magnitude)) return failed(ErrorCode::kOverflow);
  if (magnitude == 0.0) return given(0.0);  // never a negative zero
  return given(r.negative ? -magnitude : magnitude);
}

int digit_value(std::uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  const std::uint8_t letter = ascii_upper(b);
  if (letter >= 'A' && letter <= 'F') return letter - 'A' + 10;
  return 99;  // above every base
}

// The prefixed form, from the byte after the ampersand.
Parsed read_prefixed(std::string_view field, std::size_t after_ampersand) {
  std::size_t begin = after_ampersand;
  std::uint64_t base = 8;
  if (begin < field.size()) {
    const std::uint8_t letter = ascii_upper(static_cast<std::uint8_t>(field[begin]));
    if (letter == 'H') base = 16;
    if (letter == 'H' || letter == 'O') ++begin;  // part of the prefix
  }
  Cursor c = number_at(field, begin);
  bool negative = false;
  if (!c.done() && (c.peek() == '+' || c.peek() == '-')) {
    negative = c.peek() == '-';
    ++c.at;
  }
  bool any_digit = false;
  std::uint64_t v = 0;
  for (; !c.done(); ++c.at) {
    const auto digit = static_cast<std::uint64_t>(digit_value(c.peek()));
    if (digit >= base) break;
    any_digit = true;
    const std::uint64_t next = v * base + digit;
    if (next >= kPrefixedLimit) {
      // The digit that would carry v past 32 bits is read and ends the number; v keeps the
      // value it had before it.
      ++c.at;
      break;
    }
    v = next;
  }
  const std::uint8_t mark = c.mark();
  const std::int64_t signed_v =
      negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  if (mark == kPercentMark && !(any_digit && signed_v >= kMin16 && signed_v <= kMaxUnsigned16))
    return failed(ErrorCode::kTypeMismatch);
  if (mark == kAmpersandMark && !(any_digit && signed_v >= kMin32 && signed_v <= kMax32))
    return failed(ErrorCode::kTypeMismatch);
  if (!any_digit) return given(0.0);
  // Without a following ampersand, 0..65535 read as a signed 16-bit integer; anything else
  // (negative, wider, or marked with &) is v modulo 2^32 read as a signed 32-bit integer.
  if (mark != kAmpersandMark && signed_v >= 0 && signed_v <= kMaxUnsigned16)
    return given(
        static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(signed_v))));
  return given(
      static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(signed_v))));
}

// Where a number begins: after its leading blanks.
std::size_t number_begin(std::string_view field) {
  std::size_t begin = 0;
  while (begin < field.size() && is_leading_blank(static_cast<std::uint8_t>(field[begin]))) ++begin;
  return begin;
}

// The reading of a number that begins at `begin` and is not plain digits (plain_digits), which
// parse_number raises the error of and the quiet reading gives back.
Parsed read_number(std::string_view field, std::size_t begin) {
  if (begin < field.size() && field[begin] == '&') return read_prefixed(field, begin + 1);
  const DecimalReading r = read_decimal(number_at(field, begin));
  if (!decimal_mark_fits(r)) return failed(ErrorCode::kTypeMismatch);
  return decimal_value(r);
}

}  // namespace

// Plain digits, the common field, are given at once, without the full reading and the error
// that it carries back.
double parse_number(std::string_view field) {
  const std::size_t begin = number_begin(field);
  double plain;
  if (plain_digits(field, begin, &plain)) return plain;
  const Parsed p = read_number(field, begin);
  if (p.error) raise(*p.error);
  return p.value;
}

namespace {

// The common size column: blanks, then 1 to 11 digits up to the end of the field. Eleven
// digits at most: every such whole number is below 2^53, exact in binary64, and has neither
// sign nor type mark, so the full reading could only come to the same value. False for a field
// of any other form.
bool common_size_column(std::string_view field, double* value) {
  const SizeColumn column = classify_size_column(field);
  if (column.kind != SizeColumn::Kind::kValue) return false;
  *value = static_cast<double>(column.value);
  return true;
}

// An ASCII letter that is neither an exponent letter nor a prefix's: the reading stops at it,
// with the number as it stands, and it is no type mark.
bool ends_number_as_letter(std::uint8_t b) {
  const std::uint8_t upper = ascii_upper(b);
  return upper >= 'A' && upper <= 'Z' && upper != 'E' && upper != 'D';
}

// After a digit, the same letters, and the separators of a date or a grouped size
// (`12-01-95`, `1,234`, `12/01/95`, `10:30`), which go on with no number.
bool ends_number_after_digits(std::uint8_t b) {
  return ends_number_as_letter(b) || b == '-' || b == ',' || b == '/' || b == ':';
}

}  // namespace

double parse_size_column(std::string_view field) {
  double value;
  return common_size_column(field, &value) ? value : parse_number(field);
}

bool parse_size_column_quietly(std::string_view field, double* value) {
  if (common_size_column(field, value)) return true;
  const std::size_t begin = number_begin(field);
  if (plain_digits(field, begin, value)) return true;
  const Parsed p = read_number(field, begin);
  if (p.error) return false;
  *value = p.value;
  return true;
}

bool size_column_without_error(std::string_view field, double* value) {
  if (common_size_column(field, value)) return true;
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i == field.size()) {
    *value = 0;  // no number
    return true;
  }
  if (ends_number_as_letter(static_cast<std::uint8_t>(field[i]))) {
    *value = 0;  // the reading stops at once with no digit
    return true;
  }
  // Digits with blanks among and after them, which the reading skips, so that the digits join
  // (`   1234 12-` holds 123412), up to the column's end or a byte that ends the number. The
  // column holds 11 bytes at most, so the whole number is exact in binary64, as the full
  // reading gives it.
  std::uint64_t v = 0;
  int digits = 0;
  for (; i < field.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(field[i]);
    if (b == ' ') continue;
    if (b >= '0' && b <= '9') {
      // Past 11 digits (a field longer than a column) the value may not be exact.
      if (++digits > 11) return false;
      v = v * 10 + (b - '0');
      continue;
    }
    if (digits == 0 || !ends_number_after_digits(b)) return false;
    break;
  }
  *value = static_cast<double>(v);
  return true;
}

}  // namespace veskar
