// Test support: the number-picture rule worked out the slow way, on decimal digit strings.
//
// exact_expansion gives every decimal digit of a binary64 value (no rounding at all, from the
// significand times a power of two or five in base 10^9). model_sixteen applies the
// sixteen-digit cut with its 922 * 2^-64 addition by comparing the digits past the sixteenth
// with the exact decimal expansion of 1 - 922 * 10^16 * 2^-64, and model_field follows the
// steps of the rule on strings: rounding to whole units, measuring, the three forms. None of
// it shares code or representation with the formatter, which works on binary integers.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace veskar::testing {

// A natural number in base 10^9, lowest limb first.
class DecimalNatural {
 public:
  explicit DecimalNatural(std::uint64_t v) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(v % kBase));
      v /= kBase;
    } while (v != 0);
  }
  // factor < 2^31, so a limb times it plus the carry stays below 2^62.
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t t = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(t % kBase);
      carry = t / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }
  void multiply_by_power(std::uint32_t base, std::uint32_t chunk_power, int chunk, int n) {
    for (; n >= chunk; n -= chunk) multiply(chunk_power);
    for (; n > 0; --n) multiply(base);
  }
  std::string digits() const {
    std::string s = std::to_string(limbs_.back());
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      const std::string part = std::to_string(limbs_[i]);
      s += std::string(9 - part.size(), '0') + part;
    }
    return s;
  }

 private:
  static constexpr std::uint64_t kBase = 1'000'000'000;
  std::vector<std::uint32_t> limbs_;
};

inline void multiply_by_power_of_two(DecimalNatural& x, int n) {
  x.multiply_by_power(2, 1u << 30, 30, n);
}
inline void multiply_by_power_of_five(DecimalNatural& x, int n) {
  x.multiply_by_power(5, 1'220'703'125u, 13, n);  // 5^13
}

// m = 0.digits * 10^point exactly; digits has no leading or trailing zeros.
struct Expansion {
  std::string digits;
  int point = 0;
};

// m > 0 and finite.
inline Expansion exact_expansion(double m) {
  int e = 0;
  const double f = std::frexp(m, &e);  // m = f * 2^e, 0.5 <= f < 1, f has at most 53 bits
  const auto significand = static_cast<std::uint64_t>(std::ldexp(f, 53));
  const int b = e - 53;
  DecimalNatural n(significand);
  Expansion x;
  if (b >= 0) {
    multiply_by_power_of_two(n, b);
    x.digits = n.digits();
    x.point = static_cast<int>(x.digits.size());
  } else {
    // M * 2^b = M * 5^-b / 10^-b
    multiply_by_power_of_five(n, -b);
    x.digits = n.digits();
    x.point = static_cast<int>(x.digits.size()) + b;
  }
  while (x.digits.back() == '0') x.digits.pop_back();
  return x;
}

// The fraction digits of 1 - 922 * 10^16 / 2^64 = (2^64 - 922 * 10^16) * 5^64 / 10^64, all 64.
inline std::string threshold_fraction_digits() {
  const std::uint64_t top = 0 - std::uint64_t{9'220'000'000'000'000'000u};  // 2^64 - 922 * 10^16
  DecimalNatural n(top);
  multiply_by_power_of_five(n, 64);
  std::string s = n.digits();
  return std::string(64 - s.size(), '0') + s;
}

// 0.a compared with 0.b, both strings of decimal fraction digits.
inline int compare_fractions(std::string a, std::string b) {
  const std::size_t n = std::max(a.size(), b.size());
  a.resize(n, '0');
  b.resize(n, '0');
  return a.compare(b);
}

// s + 1 as a decimal string ("" counts as 0; "999" gives "1000").
inline std::string increment(std::string s) {
  for (std::size_t i = s.size(); i-- > 0;) {
    if (s[i] != '9') {
      ++s[i];
      return s;
    }
    s[i] = '0';
  }
  return "1" + s;
}

struct ModelDigits {
  std::string digits;  // d1 ... dk, k <= 16, no trailing zeros
  int exponent = 0;    // E
};

inline ModelDigits model_sixteen(double m) {
  const Expansion x = exact_expansion(m);
  std::string head = x.digits.substr(0, 16);
  head.resize(16, '0');
  const std::string tail = x.digits.size() > 16 ? x.digits.substr(16) : "";
  ModelDigits r{head, x.point};
  if (compare_fractions(tail, threshold_fraction_digits()) >= 0) {
    r.digits = increment(head);
    if (r.digits.size() > 16) {  // 9999999999999999 + 1
      r.digits = "1";
      ++r.exponent;
    }
  }
  while (r.digits.back() == '0') r.digits.pop_back();
  return r;
}

inline std::string model_grouped(const std::string& digits, bool grouping) {
  std::string s;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (grouping && i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

// The field text of value in a field of `width` positions.
inline std::string model_field(int width, bool grouping, double value) {
  const bool negative = std::signbit(value) && value != 0;
  ModelDigits sixteen;
  std::string whole;  // the rounded magnitude's digits, "" for zero
  if (value != 0) {
    sixteen = model_sixteen(std::fabs(value));
    if (sixteen.exponent >= 0) {
      std::string s = sixteen.digits;
      s.resize(std::max<std::size_t>(s.size(), static_cast<std::size_t>(sixteen.exponent) + 1),
               '0');
      whole = s.substr(0, static_cast<std::size_t>(sixteen.exponent));
      if (s[static_cast<std::size_t>(sixteen.exponent)] >= '5') whole = increment(whole);
    }
  }
  const int d = static_cast<int>(whole.size());
  const int n = d + (grouping && d >= 1 ? (d - 1) / 3 : 0) + (negative ? 1 : 0);
  if (n <= width) {
    const bool lone_zero = d == 0 && n < width;
    return std::string(static_cast<std::size_t>(width - n - (lone_zero ? 1 : 0)), ' ') +
           (negative ? "-" : "") + model_grouped(whole, grouping) + (lone_zero ? "0" : "");
  }
  if (n <= width + 4)
    return "%" + std::string(negative ? "-" : "") + model_grouped(whole, grouping);
  const auto keep = static_cast<std::size_t>(width - 1);
  std::string s = sixteen.digits;
  s.resize(std::max<std::size_t>(s.size(), keep + 1), '0');
  std::string kept = s.substr(0, keep);
  int exponent = sixteen.exponent;
  if (s[keep] >= '5') {
    kept = increment(kept);
    if (kept.size() > keep) {
      kept.pop_back();
      ++exponent;
    }
  }
  const int x = exponent - static_cast<int>(keep);
  std::string magnitude = std::to_string(x < 0 ? -x : x);
  if (magnitude.size() < 2) magnitude = "0" + magnitude;
  return "%" + std::string(negative ? "-" : " ") + kept + "E" + (x < 0 ? "-" : "+") + magnitude;
}

}  // namespace veskar::testing
