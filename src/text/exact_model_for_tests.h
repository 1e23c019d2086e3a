// Test support: exact arithmetic that the number tests check the parse against.
//
// BigNatural is a plain unsigned big integer (schoolbook, slow, obviously right). On top of it
// round_to_grid rounds any positive rational times a power of two to a given number of
// significant bits, to nearest with ties to even, optionally on a fixed lowest grid (the
// binary64 subnormals). From these, the tests build their own power table, their own
// 64-bit products and their own binary64 rounding, sharing no code with the parse.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace veskar::testing {

class BigNatural {
 public:
  BigNatural() = default;
  BigNatural(std::uint64_t v) {  // NOLINT: implicit on purpose, for literals
    while (v != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(v));
      v >>= 32;
    }
  }

  static BigNatural power_of_ten(int n) {
    BigNatural r(1);
    for (int i = 0; i < n; ++i) r = r * BigNatural(10);
    return r;
  }
  static BigNatural from_decimal(const std::string& digits) {
    BigNatural r;
    for (char c : digits) r = r * BigNatural(10) + BigNatural(static_cast<std::uint64_t>(c - '0'));
    return r;
  }

  bool is_zero() const { return limbs_.empty(); }
  int bit_length() const {
    if (limbs_.empty()) return 0;
    std::uint32_t top = limbs_.back();
    int bits = 0;
    while (top != 0) {
      ++bits;
      top >>= 1;
    }
    return static_cast<int>(32 * (limbs_.size() - 1)) + bits;
  }
  bool bit(int i) const {
    const std::size_t limb = static_cast<std::size_t>(i / 32);
    return limb < limbs_.size() && ((limbs_[limb] >> (i % 32)) & 1) != 0;
  }
  // The value, which must fit in 64 bits.
  std::uint64_t to_u64() const {
    std::uint64_t v = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) v = (v << 32) | limbs_[i];
    return v;
  }

  friend int compare(const BigNatural& a, const BigNatural& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }
  friend bool operator==(const BigNatural& a, const BigNatural& b) { return compare(a, b) == 0; }
  friend bool operator<(const BigNatural& a, const BigNatural& b) { return compare(a, b) < 0; }
  friend bool operator<=(const BigNatural& a, const BigNatural& b) { return compare(a, b) <= 0; }

  friend BigNatural operator+(const BigNatural& a, const BigNatural& b) {
    BigNatural r;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < std::max(a.limbs_.size(), b.limbs_.size()) || carry; ++i) {
      const std::uint64_t s = carry + a.limb(i) + b.limb(i);
      r.limbs_.push_back(static_cast<std::uint32_t>(s));
      carry = s >> 32;
    }
    r.trim();
    return r;
  }
  // a - b for a >= b.
  friend BigNatural operator-(const BigNatural& a, const BigNatural& b) {
    BigNatural r;
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::int64_t d = static_cast<std::int64_t>(a.limb(i)) - b.limb(i) - borrow;
      borrow = d < 0 ? 1 : 0;
      if (d < 0) d += std::int64_t{1} << 32;
      r.limbs_.push_back(static_cast<std::uint32_t>(d));
    }
    r.trim();
    return r;
  }
  friend BigNatural operator*(const BigNatural& a, const BigNatural& b) {
    BigNatural r;
    r.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.limbs_.size() || carry; ++j) {
        const std::uint64_t t = r.limbs_[i + j] + carry + std::uint64_t{a.limbs_[i]} * b.limb(j);
        r.limbs_[i + j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
      }
    }
    r.trim();
    return r;
  }
  BigNatural shifted_left(int n) const {
    BigNatural r;
    if (is_zero()) return r;
    r.limbs_.assign(static_cast<std::size_t>(n / 32), 0);
    std::uint32_t carry = 0;
    const int s = n % 32;
    for (std::uint32_t l : limbs_) {
      r.limbs_.push_back(s == 0 ? l : (l << s) | carry);
      carry = s == 0 ? 0 : l >> (32 - s);
    }
    r.limbs_.push_back(carry);
    r.trim();
    return r;
  }
  // Quotient and remainder by long division, one bit at a time, done in place.
  friend void divide(const BigNatural& a, const BigNatural& b, BigNatural* quotient,
                     BigNatural* remainder) {
    BigNatural q, r;
    q.limbs_.assign(a.limbs_.size(), 0);
    for (int i = a.bit_length() - 1; i >= 0; --i) {
      r.shift_left_one_bit(a.bit(i));
      if (b <= r) {
        r.subtract_in_place(b);
        q.limbs_[static_cast<std::size_t>(i / 32)] |= std::uint32_t{1} << (i % 32);
      }
    }
    q.trim();
    *quotient = q;
    *remainder = r;
  }

 private:
  std::uint64_t limb(std::size_t i) const { return i < limbs_.size() ? limbs_[i] : 0; }
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  void shift_left_one_bit(bool low_bit) {
    std::uint32_t carry = low_bit ? 1 : 0;
    for (std::uint32_t& l : limbs_) {
      const std::uint32_t out = l >> 31;
      l = (l << 1) | carry;
      carry = out;
    }
    if (carry != 0) limbs_.push_back(carry);
  }
  void subtract_in_place(const BigNatural& b) {  // *this >= b
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t d =
          static_cast<std::int64_t>(limbs_[i]) - static_cast<std::int64_t>(b.limb(i)) - borrow;
      borrow = d < 0 ? 1 : 0;
      if (d < 0) d += std::int64_t{1} << 32;
      limbs_[i] = static_cast<std::uint32_t>(d);
    }
    trim();
  }
  std::vector<std::uint32_t> limbs_;  // lowest first
};

// significand * 2^exponent, exactly.
struct Dyadic {
  BigNatural significand;
  int exponent = 0;
};

// numerator / denominator * 2^scale (numerator > 0) rounded to nearest, ties to even, to
// `bits` significant bits; with a lowest grid, never on a grid finer than 2^lowest_grid. The
// significand may come out as 2^bits after a carry; that is still the exact rounded value.
inline Dyadic round_to_grid(const BigNatural& numerator, const BigNatural& denominator, int scale,
                            int bits, std::optional<int> lowest_grid = std::nullopt) {
  // top: the exponent of the highest power of two not above numerator / denominator.
  int top = numerator.bit_length() - denominator.bit_length();
  auto at_least_power = [&](int p) {  // numerator / denominator >= 2^p
    return p >= 0 ? denominator.shifted_left(p) <= numerator
                  : denominator <= numerator.shifted_left(-p);
  };
  while (!at_least_power(top)) --top;
  while (at_least_power(top + 1)) ++top;
  int grid = top + scale - (bits - 1);
  if (lowest_grid && grid < *lowest_grid) grid = *lowest_grid;
  // significand = round(numerator * 2^(scale - grid) / denominator)
  const int shift = scale - grid;
  const BigNatural n = shift >= 0 ? numerator.shifted_left(shift) : numerator;
  const BigNatural d = shift >= 0 ? denominator : denominator.shifted_left(-shift);
  BigNatural q, r;
  divide(n, d, &q, &r);
  const int half = compare(r.shifted_left(1), d);
  if (half > 0 || (half == 0 && q.bit(0))) q = q + BigNatural(1);
  return Dyadic{q, grid};
}

// The binary64 bits of a dyadic value below the overflow threshold, rounded correctly.
inline std::uint64_t binary64_bits(const Dyadic& d) {
  if (d.significand.is_zero()) return 0;
  Dyadic r = round_to_grid(d.significand, BigNatural(1), d.exponent, 53, -1074);
  std::uint64_t s = r.significand.to_u64();
  int grid = r.exponent;
  if (s == (std::uint64_t{1} << 53)) {
    s >>= 1;
    ++grid;
  }
  if (s < (std::uint64_t{1} << 52)) return s;  // subnormal (or zero): the grid is 2^-1074
  const auto biased = static_cast<std::uint64_t>(grid + 52 + 1023);
  return (biased << 52) | (s & ((std::uint64_t{1} << 52) - 1));
}

// numerator / denominator rounded correctly to binary64 (no overflow check).
inline std::uint64_t binary64_bits(const BigNatural& numerator, const BigNatural& denominator) {
  if (numerator.is_zero()) return 0;
  const Dyadic r = round_to_grid(numerator, denominator, 0, 53, -1074);
  return binary64_bits(r);
}

// The scaling of the parse, step by step, in exact arithmetic: M * 10^e with the entries
// 10^(+-a * 8^g) rounded to 64 bits, each product rounded to 64 bits, the overflow test and the
// rounding to binary64. Gives the bits of the magnitude, or nothing for error 6.
inline std::optional<std::uint64_t> model_scale(std::uint64_t m, int e) {
  auto normalized = [](Dyadic d) {
    if (d.significand == BigNatural(1).shifted_left(64)) {
      d.significand = BigNatural(std::uint64_t{1} << 63);
      ++d.exponent;
    }
    return d;
  };
  Dyadic x{BigNatural(m), 0};
  int magnitude = e < 0 ? -e : e;
  for (int weight = 1; magnitude != 0; weight *= 8, magnitude /= 8) {
    const int a = magnitude % 8;
    if (a == 0) continue;
    const BigNatural power = BigNatural::power_of_ten(a * weight);
    const Dyadic entry = normalized(e < 0 ? round_to_grid(BigNatural(1), power, 0, 64)
                                          : round_to_grid(power, BigNatural(1), 0, 64));
    x = normalized(round_to_grid(x.significand * entry.significand, BigNatural(1),
                                 x.exponent + entry.exponent, 64));
  }
  // x >= (2^54 - 1) * 2^970?
  const BigNatural threshold = BigNatural((std::uint64_t{1} << 54) - 1);
  const bool overflow = x.exponent >= 970
                            ? threshold <= x.significand.shifted_left(x.exponent - 970)
                            : threshold.shifted_left(970 - x.exponent) <= x.significand;
  if (overflow) return std::nullopt;
  return binary64_bits(x);
}

inline std::uint64_t bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

}  // namespace veskar::testing
