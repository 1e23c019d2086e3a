#include "format/picture.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "format/sixteen_digits.h"
#include "run/error.h"

namespace veskar {

namespace {

constexpr int kIllegalFunctionCall = 5;

// A field of 25 or more positions is refused.
constexpr int kMaxFieldWidth = 24;
// A normal or short form shows at most W + 4 positions of digits, separators and sign.
constexpr int kMaxShownDigits = kMaxFieldWidth + 4;
// The longest field text: the exponential form, W + 5 bytes, and one more for an exponent of
// three digits.
constexpr int kMaxFieldText = kMaxFieldWidth + 6;

// The binary64 layout.
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr int kStoredSignificandBits = 52;
constexpr std::uint64_t kStoredSignificandMask = (std::uint64_t{1} << 52) - 1;
constexpr int kExponentBias = 1075;  // a normal value is (2^52 + stored) * 2^(biased - 1075)
constexpr int kBiasedNotFinite = 0x7FF;
constexpr int kBiasedOne = 1023;        // 1 <= m < 2
constexpr int kBiasedSixteenth = 1019;  // 1/16 <= m < 1/8; anything below is under 0.1

struct Field {
  int width;  // W
  bool grouping;
};

Field picture_field(const Bytes& picture) {
  // The bulletin's pictures are their field alone, so the search mostly ends at the first byte.
  const std::size_t first = !picture.empty() && picture[0] == '#' ? 0 : picture.find('#');
  if (first == Bytes::npos) raise(kIllegalFunctionCall);  // empty, or no field
  // The string's terminating NUL ends the field as any other byte would, so the scan needs no
  // test of the end.
  const char* const start = picture.c_str() + first;
  const char* at = start;
  bool grouping = false;
  for (;; ++at) {
    if (*at == '#') continue;
    if (*at != ',') break;
    grouping = true;
  }
  const auto width = at - start;
  if (width > kMaxFieldWidth) raise(kIllegalFunctionCall);
  return Field{static_cast<int>(width), grouping};
}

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
  const int biased = static_cast<int>(bits >> kStoredSignificandBits);
  if (biased < kBiasedOne) return false;  // below 1 (a zero is handled before)
  const std::uint64_t significand =
      (bits & kStoredSignificandMask) | (std::uint64_t{1} << kStoredSignificandBits);
  const int shift = biased - kExponentBias;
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
  Bytes bytes() const { return Bytes(text_, static_cast<std::size_t>(length_)); }

 private:
  char text_[kMaxFieldText];
  int length_ = 0;
};

// "00" to "99", so that the digits of a whole number cost one division for every two of them.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The D digits of a whole number, with a "," in front of every group of three counted from the
// units digit when grouping is on. The digits are formed from the units back, two at a time;
// the groups are then laid out from the front, the first one holding the one to three digits
// that are left over.
void put_grouped(FieldText& out, const WholeUnits& whole, bool grouping) {
  char digits[kMaxShownDigits];  // D <= N <= W + 4 in the normal and the short form
  char* at = digits + whole.length;
  const int zeros = whole.length - decimal_length(whole.leading);  // past the sixteen digits
  for (int i = 0; i < zeros; ++i) *--at = '0';
  std::uint64_t v = whole.leading;
  int left = whole.length - zeros;
  for (; left >= 2; left -= 2, v /= 100) {
    at -= 2;
    std::memcpy(at, &kDigitPairs[2 * (v % 100)], 2);
  }
  if (left == 1) *--at = static_cast<char>('0' + v);

  const int separators = grouping && whole.length >= 1 ? (whole.length - 1) / 3 : 0;
  char* to = out.extend(whole.length + separators);
  const int head = whole.length - 3 * separators;
  if (separators == 0) {
    std::memcpy(to, digits, static_cast<std::size_t>(head));
    return;
  }
  // One to three digits lead; copying three is cheaper than counting them, and the bytes past
  // the head are written over by the groups that follow.
  std::memcpy(to, digits, 3);
  to += head;
  for (const char* group = digits + head; group < digits + whole.length; group += 3) {
    *to++ = ',';
    std::memcpy(to, group, 3);
    to += 3;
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

}  // namespace

Bytes pictured_number(const Bytes& picture, double value) {
  const Field field = picture_field(picture);
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t magnitude_bits = bits & ~kSignBit;
  const int biased = static_cast<int>(magnitude_bits >> kStoredSignificandBits);
  if (biased == kBiasedNotFinite) raise(kIllegalFunctionCall);
  const bool negative = (bits & kSignBit) != 0 && magnitude_bits != 0;  // -0 prints as 0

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

  FieldText out;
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
  return out.bytes();
}

Bytes pictured_number(const Bytes& picture, float value) {
  // Every binary32 value is a binary64 value: the conversion is exact.
  return pictured_number(picture, static_cast<double>(value));
}

}  // namespace veskar
