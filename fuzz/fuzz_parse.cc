// The number parse over arbitrary bytes, against a reading of the number rules written here
// on the field's own bytes and the exact scaling of text/exact_model_for_tests.h.
//
// The reading below walks the field as the rules describe it (leading blanks, the decimal or
// the prefixed form, the 255-byte window, the type marks) and hands the decimal significand
// and scale to model_scale, which does the products and the rounding in exact arithmetic. It
// shares no code with the parse. The result must match bit for bit, and so must the error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fuzz/check.h"
#include "text/exact_model_for_tests.h"
#include "text/parse_number.h"

namespace {

constexpr std::size_t kWindow = 255;          // bytes of a number that take part, from its start
constexpr std::size_t kSizeColumnWidth = 11;  // columns 14-24 of a listing line
constexpr int kExponentCap = 32767;

struct Outcome {
  int error = 0;           // 0, 6 or 13
  std::uint64_t bits = 0;  // the binary64 bits when there is no error
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
bool ignored(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The integer that a digit string with a sign spells, when its magnitude stays below 2^40;
// nothing for a larger one (no mark accepts it).
std::optional<std::int64_t> small_integer(const std::string& digits, bool negative) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  if (digits.size() - first > 12) return std::nullopt;
  std::int64_t v = std::stoll(digits.substr(first));
  return negative ? -v : v;
}

Outcome decimal_form(std::string_view window) {
  std::size_t at = 0;
  auto skip = [&] {
    while (at < window.size() && ignored(window[at])) ++at;
  };
  auto next_is = [&](auto predicate) { return at < window.size() && predicate(window[at]); };
  skip();
  bool negative = false;
  if (next_is([](char c) { return c == '+' || c == '-'; })) negative = window[at++] == '-';
  std::string digits;  // every digit of the significand, as written
  int before_point = 0;
  bool point = false;
  for (skip(); at < window.size(); skip()) {
    const char c = window[at];
    if (c == '.' && !point) {
      point = true;
    } else if (is_digit(c)) {
      digits += c;
      if (!point) ++before_point;
    } else {
      break;
    }
    ++at;
  }
  bool letter = false;
  int exponent = 0;
  if (next_is([](char c) { return upper(c) == 'E' || upper(c) == 'D'; })) {
    letter = true;
    ++at;
    skip();
    bool negative_exponent = false;
    if (next_is([](char c) { return c == '+' || c == '-'; }))
      negative_exponent = window[at++] == '-';
    int magnitude = 0;
    for (skip(); next_is(is_digit); skip())
      magnitude = std::min(kExponentCap, magnitude * 10 + (window[at++] - '0'));
    exponent = negative_exponent ? -magnitude : magnitude;
  }
  const char mark = at < window.size() ? window[at] : '\0';
  // The marks ask for an integer of their size: digits, no point, no exponent letter.
  if (mark == '%' || mark == '&') {
    const std::int64_t low = mark == '%' ? -32768 : -2147483648LL;
    const std::int64_t high = mark == '%' ? 32767 : 2147483647LL;
    const std::optional<std::int64_t> v = small_integer(digits, negative);
    if (digits.empty() || point || letter || !v || *v < low || *v > high) return {13, 0};
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return {0, 0};  // no non-zero digit: +0
  const int q = static_cast<int>(first) < before_point ? before_point - static_cast<int>(first)
                                                       : -(static_cast<int>(first) - before_point);
  std::string kept = digits.substr(first, 18);
  kept.resize(18, '0');
  const int e = std::clamp(exponent + q - 18, -346, 314);
  const std::optional<std::uint64_t> bits = veskar::testing::model_scale(std::stoull(kept), e);
  if (!bits) return {6, 0};
  return {0, *bits == 0 || !negative ? *bits : *bits | (std::uint64_t{1} << 63)};
}

int digit_of(char c) {
  if (is_digit(c)) return c - '0';
  if (upper(c) >= 'A' && upper(c) <= 'F') return upper(c) - 'A' + 10;
  return 99;
}

Outcome prefixed_form(std::string_view after_ampersand) {
  std::string_view rest = after_ampersand;
  std::uint64_t base = 8;
  if (!rest.empty() && (upper(rest[0]) == 'H' || upper(rest[0]) == 'O')) {
    base = upper(rest[0]) == 'H' ? 16 : 8;
    rest.remove_prefix(1);
  }
  rest = rest.substr(0, kWindow);
  std::size_t at = 0;
  bool negative = false;
  if (at < rest.size() && (rest[at] == '+' || rest[at] == '-')) negative = rest[at++] == '-';
  bool any = false;
  std::uint64_t v = 0;
  while (at < rest.size() && static_cast<std::uint64_t>(digit_of(rest[at])) < base) {
    any = true;
    const std::uint64_t next = v * base + static_cast<std::uint64_t>(digit_of(rest[at++]));
    if (next >> 32 != 0) break;  // the digit that would pass 32 bits ends the number
    v = next;
  }
  const char mark = at < rest.size() ? rest[at] : '\0';
  const std::int64_t sv = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  if (mark == '%' && !(any && sv >= -32768 && sv <= 65535)) return {13, 0};
  if (mark == '&' && !(any && sv >= -2147483648LL && sv <= 2147483647LL)) return {13, 0};
  if (!any) return {0, 0};
  double value;
  if (mark != '&' && sv >= 0 && sv <= 65535) {
    value = sv >= 32768 ? static_cast<double>(sv - 65536) : static_cast<double>(sv);
  } else {
    const std::uint64_t low32 = static_cast<std::uint64_t>(sv) & 0xFFFFFFFFu;
    value = low32 >= 0x80000000u
                ? static_cast<double>(static_cast<std::int64_t>(low32) - (std::int64_t{1} << 32))
                : static_cast<double>(low32);
  }
  return {0, value == 0 ? 0 : veskar::testing::bits_of(value)};
}

Outcome model_parse(std::string_view field) {
  std::size_t begin = 0;
  while (begin < field.size() &&
         (field[begin] == ' ' || field[begin] == '\t' || field[begin] == '\n'))
    ++begin;
  if (begin < field.size() && field[begin] == '&') return prefixed_form(field.substr(begin + 1));
  return decimal_form(field.substr(begin, kWindow));
}

template <typename Parse>
Outcome parsed(Parse parse, std::string_view field) {
  try {
    return {0, veskar::testing::bits_of(parse(field))};
  } catch (const veskar::Error& e) {
    return {veskar::error_number(e.code), 0};
  }
}

}  // namespace

// The forms that the reading made not to raise names, walked here on their own: blanks, then
// the field's end, a letter other than E and D, or digits with blanks among and after them
// (11 digits at most) up to the end or to such a letter, '-', ',', '/' or ':'.
bool named_form(std::string_view f) {
  const auto stops = [](char c, bool after_digits) {
    const char u = upper(c);
    if (u >= 'A' && u <= 'Z') return u != 'E' && u != 'D';
    return after_digits && (c == '-' || c == ',' || c == '/' || c == ':');
  };
  std::size_t i = f.find_first_not_of(' ');
  if (i == std::string_view::npos) return true;
  if (stops(f[i], false)) return true;
  int digits = 0;
  for (; i < f.size(); ++i) {
    if (f[i] == ' ') continue;
    if (is_digit(f[i])) {
      ++digits;
      continue;
    }
    return digits > 0 && digits <= 11 && stops(f[i], true);
  }
  return digits > 0 && digits <= 11;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view field(reinterpret_cast<const char*>(data), size);
  const Outcome expected = model_parse(field);
  const Outcome got = parsed(veskar::parse_number, field);
  FUZZ_CHECK(
      got.error == expected.error && got.bits == expected.bits,
      "field of %zu bytes: parse gives error %d bits %016llx, the model error %d bits %016llx",
      size, got.error, static_cast<unsigned long long>(got.bits), expected.error,
      static_cast<unsigned long long>(expected.bits));
  // The size column's own fast path, on the 11 bytes of a column, against the same model.
  const std::string_view column = field.substr(0, kSizeColumnWidth);
  const Outcome model = model_parse(column);
  const Outcome fast = parsed(veskar::parse_size_column, column);
  FUZZ_CHECK(fast.error == model.error && fast.bits == model.bits,
             "column of %zu bytes: the size column gives error %d bits %016llx, the model "
             "error %d bits %016llx",
             column.size(), fast.error, static_cast<unsigned long long>(fast.bits), model.error,
             static_cast<unsigned long long>(model.bits));
  // The reading made not to raise: where it answers, the size column raises nothing and gives
  // the same bits, on the column and on the whole field alike.
  // Where it refuses, the size column raises or the field is of none of its named forms.
  for (const std::string_view f : {column, field}) {
    double value = 0;
    if (!veskar::size_column_without_error(f, &value)) {
      FUZZ_CHECK(!named_form(f) || parsed(veskar::parse_size_column, f).error != 0,
                 "field of %zu bytes of a named form, refused by the reading without error",
                 f.size());
      continue;
    }
    const Outcome sure = parsed(veskar::parse_size_column, f);
    FUZZ_CHECK(sure.error == 0 && sure.bits == veskar::testing::bits_of(value),
               "field of %zu bytes: read without error as bits %016llx, the size column gives "
               "error %d bits %016llx",
               f.size(), static_cast<unsigned long long>(veskar::testing::bits_of(value)),
               sure.error, static_cast<unsigned long long>(sure.bits));
  }
  return 0;
}
