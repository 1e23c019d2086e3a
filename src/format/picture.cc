#include "format/picture.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/binary64.h"
#include "base/error.h"
#include "format/sixteen_digits.h"

namespace veskar {

namespace {

// A field of 25 or more positions is refused.
constexpr int kMaxFieldWidth = 24;
// The longest field text: the exponential form, W + 5 bytes, and one more for an exponent of
// three digits.
constexpr int kMaxFieldText = kMaxFieldWidth + 6;

// Biased exponents of the binary64 layout: 1 <= m < 2, and 1/16 <= m < 1/8 (anything below
// is under 0.1).
constexpr int kBiasedOne = binary64::kExponentBias;
constexpr int kBiasedSixteenth = binary64::kExponentBias - 4;

}  // namespace

PictureField picture_field(std::string_view picture) {
  // The bulletin's pictures are their field alone, so the search mostly ends at the first byte.
  const std::size_t first = !picture.empty() && picture[0] == '#' ? 0 : picture.find('#');
  if (first == std::string_view::npos) raise(ErrorCode::kIllegalFunctionCall);  // no field
  // The field ends at the first byte that is neither '#' nor ',', or at the end of the
  // picture.
  std::size_t at = first;
  bool grouping = false;
  for (; at < picture.size(); ++at) {
    if (picture[at] == '#') continue;
    if (picture[at] != ',') break;
    grouping = true;
  }
  const auto width = at - first;
  if (width > kMaxFieldWidth) raise(ErrorCode::kIllegalFunctionCall);
  return PictureField{static_cast<int>(width), grouping};
}

namespace {

// The magnitude rounded to whole units: its D digits are those of `leading` followed by zeros.
struct WholeUnits {
  std::uint64_t leading;  // the whole number, or for more than sixteen digits its first sixteen
  int length;             // D, 0 when the magnitude rounds to zero
};

// Half away from zero on the digit after the units place. At E >= 16 that digit lies past the
// sixteen, so it is 0 and the digits stand as they are.
WholeUnits round_to_whole_units(const SixteenDigits& s) {
  if (s.exponent < 0) return {0, 0};
  if (s.exponent >= 16) return {s.digits, s.exponent};
  std::uint64_t whole = s.digits / kTenToThe[16 - s.exponent];
  const std::uint64_t next = s.digits / kTenToThe[15 - s.exponent] % 10;  // d(E + 1)
  if (next >= 5) ++whole;  // 999.5 becomes 1000: at most 10^15 for E = 15, still 16 digits
  return {whole, decimal_length(whole)};
}

// m = bits (sign cleared) as a whole number below 10^16, when it is one.
bool whole_below_ten_to_16(std::uint64_t bits, std::uint64_t& whole) {
  const int biased = static_cast<int>(bits >> binary64::kFractionBits);
  if (biased < kBiasedOne) return false;  // below 1 (a zero is handled before)
  const std::uint64_t significand = (bits & binary64::kFractionMask) | binary64::kHiddenBit;
  const int shift = biased - binary64::kIntegerSignificandBias;
  if (shift >= 0) {
    // 10^16 < 2^54, and the significand has 53 bits: only a shift of 0 or 1 can stay below.
    if (shift > 1) return false;
    whole = significand << shift;
  } else {
    if ((significand & ((std::uint64_t{1} << -shift) - 1)) != 0) return false;  // a fraction
    whole = significand >> -shift;
  }
  return whole < kTenToThe[16];
}

class FieldText {
 public:
  // The text starts as blanks, so that a field's padding costs no more than its count.
  FieldText() { std::memset(text_, ' ', sizeof text_); }
  void put(char c) { text_[length_++] = c; }
  void put_blanks(int n) { length_ += n; }
  // v as exactly `count` digits; v has no more than that.
  void put_fixed(std::uint64_t v, int count) {
    for (int i = count; i-- > 0;) {
      text_[length_ + i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    length_ += count;
  }
  // Room for n more bytes, to be filled by the caller.
  char* extend(int n) {
    char* const start = text_ + length_;
    length_ += n;
    return start;
  }
  Bytes bytes() const { return Bytes(view()); }
  std::string_view view() const { return {text_, static_cast<std::size_t>(length_)}; }

 private:
  char text_[kMaxFieldText];
  int length_ = 0;
};

// "000" to "999": the digits of every group of three, so that a group costs one division.
constexpr std::array<char, 3000> kGroupDigits = [] {
  std::array<char, 3000> groups{};
  for (int i = 0; i < 1000; ++i) {
    groups[3 * i] = static_cast<char>('0' + i / 100);
    groups[3 * i + 1] = static_cast<char>('0' + i / 10 % 10);
    groups[3 * i + 2] = static_cast<char>('0' + i % 10);
  }
  return groups;
}();

// The D digits of a whole number, with a "," in front of every group of three counted from the
// units digit when grouping is on. Written from the units digit back, a group at a time, the way
// the groups count; the first group holds the one to three digits that are left. Made part of
// its callers, as picture_into is of its own: a bulletin pictures three numbers a row, and the
// calls cost as much as the digits.
[[gnu::always_inline]] inline void put_grouped(FieldText& out, const WholeUnits& whole,
                                               bool grouping) {
  const int separators = grouping && whole.length >= 1 ? (whole.length - 1) / 3 : 0;
  char* const first = out.extend(whole.length + separators);
  char* at = first + whole.length + separators;
  int zeros = whole.length - decimal_length(whole.leading);  // past the sixteen digits
  std::uint64_t v = whole.leading;
  for (int left = whole.length;; left -= 3) {
    unsigned group;
    if (zeros == 0) {
      group = static_cast<unsigned>(v % 1000);
      v /= 1000;
    } else if (zeros >= 3) {
      group = 0;
      zeros -= 3;
    } else {
      // A group that the zeros share with the last of the sixteen digits.
      const std::uint64_t part = kTenToThe[3 - zeros];
      group = static_cast<unsigned>(v % part * kTenToThe[zeros]);
      v /= part;
      zeros = 0;
    }
    const char* const digits = &kGroupDigits[3 * group];
    if (left <= 3) {
      for (int i = 2; i > 2 - left; --i) *--at = digits[i];
      return;
    }
    at -= 3;
    std::memcpy(at, digits, 3);
    if (grouping) *--at = ',';
  }
}

// The sixteen digits kept to W - 1 places, half up on the first one dropped, then E+ (or E-)
// and the exponent E - (W - 1) in at least two digits.
void put_exponential(FieldText& out, SixteenDigits s, int width, bool negative) {
  const int keep = width - 1;
  out.put('%');
  out.put(negative ? '-' : ' ');
  if (keep < 16) {
    std::uint64_t kept = s.digits / kTenToThe[16 - keep];
    if (s.digits / kTenToThe[15 - keep] % 10 >= 5) {
      ++kept;
      // A carry through 9s: 1 and zeros, one place up. With nothing kept (W = 1) the carry
      // leaves no digit and only moves the exponent.
      if (kept == kTenToThe[keep]) {
        kept /= 10;
        ++s.exponent;
      }
    }
    out.put_fixed(kept, keep);
  } else {
    out.put_fixed(s.digits, 16);
    for (int i = 16; i < keep; ++i) out.put('0');
  }
  const int exponent = s.exponent - keep;
  out.put('E');
  out.put(exponent < 0 ? '-' : '+');
  const int magnitude = exponent < 0 ? -exponent : exponent;
  out.put_fixed(static_cast<std::uint64_t>(magnitude), magnitude >= 100 ? 3 : 2);
}

// The field text of value into out; false, with nothing put, for a value that is not finite.
[[gnu::always_inline]] inline bool picture_into(const PictureField& field, double value,
                                                FieldText& out) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t magnitude_bits = bits & ~binary64::kSignBit;
  const int biased = static_cast<int>(magnitude_bits >> binary64::kFractionBits);
  if (biased == binary64::kBiasedNotFinite) return false;
  const bool negative = (bits & binary64::kSignBit) != 0 && magnitude_bits != 0;  // -0 prints as 0

  // Every byte total and count is a whole number below 10^16: its digits are the number's own,
  // and the sixteen digits are needed only when it goes to the exponential form.
  SixteenDigits sixteen{0, 0};
  WholeUnits whole{0, 0};
  std::uint64_t exact = 0;
  bool have_sixteen = false;
  if (magnitude_bits == 0) {
    // Zero, of either sign: no digits.
  } else if (whole_below_ten_to_16(magnitude_bits, exact)) {
    whole = {exact, decimal_length(exact)};
  } else if (biased >= kBiasedSixteenth) {
    sixteen = sixteen_digits(std::bit_cast<double>(magnitude_bits));
    have_sixteen = true;
    whole = round_to_whole_units(sixteen);
  }
  // else below 1/16: E < 0, which rounds to zero in any field.

  const int d = whole.length;
  const int g = field.grouping && d >= 1 ? (d - 1) / 3 : 0;
  const int s = negative ? 1 : 0;
  const int n = d + g + s;
  const int w = field.width;

  if (n <= w) {
    // A magnitude that rounded to zero shows the digit 0 in the last position, when there is
    // room for it beside the sign.
    const bool lone_zero = d == 0 && n < w;
    out.put_blanks(w - n - (lone_zero ? 1 : 0));
    if (negative) out.put('-');
    put_grouped(out, whole, field.grouping);
    if (lone_zero) out.put('0');
  } else if (n <= w + 4) {
    out.put('%');
    if (negative) out.put('-');
    put_grouped(out, whole, field.grouping);
  } else {
    // More than W + 4 positions means at least five digits, so the magnitude was not zero.
    if (!have_sixteen) sixteen = sixteen_digits_of_whole(exact);
    put_exponential(out, sixteen, w, negative);
  }
  return true;
}

}  // namespace

Bytes pictured_number(std::string_view picture, double value) {
  return pictured_number(picture_field(picture), value);
}

Bytes pictured_number(const PictureField& field, double value) {
  FieldText out;
  if (!picture_into(field, value, out)) raise(ErrorCode::kIllegalFunctionCall);
  return out.bytes();
}

bool append_pictured_number(Bytes& out, const PictureField& field, double value) {
  FieldText text;
  if (!picture_into(field, value, text)) return false;
  out.append(text.view());
  return true;
}

Bytes pictured_number(std::string_view picture, float value) {
  // Every binary32 value is a binary64 value: the conversion is exact.
  return pictured_number(picture, static_cast<double>(value));
}

Bytes pictured_number(const PictureField& field, float value) {
  return pictured_number(field, static_cast<double>(value));
}

}  // namespace veskar
