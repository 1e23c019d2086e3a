#include "text/exact_decimal.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/binary64.h"

namespace veskar {

namespace {

// A whole number as 32-bit limbs, the lowest first; no limb above the top one is zero.
using Limbs = std::vector<std::uint32_t>;

constexpr std::uint32_t kFivePower13 = 1220703125;  // the largest power of five below 2^32
constexpr int kFivePowerStep = 13;
constexpr std::uint32_t kTwoPower31 = std::uint32_t{1} << 31;
constexpr int kTwoPowerStep = 31;
constexpr std::uint32_t kBillion = 1000000000;  // nine decimal digits to a limb
constexpr int kDigitsPerBillion = 9;

void multiply(Limbs& n, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : n) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) n.push_back(static_cast<std::uint32_t>(carry));
}

// Divides n by 10^9 in place and gives the remainder.
std::uint32_t divide_by_billion(Limbs& n) {
  std::uint64_t remainder = 0;
  for (std::size_t i = n.size(); i-- > 0;) {
    const std::uint64_t part = (remainder << 32) | n[i];
    n[i] = static_cast<std::uint32_t>(part / kBillion);
    remainder = part % kBillion;
  }
  while (!n.empty() && n.back() == 0) n.pop_back();
  return static_cast<std::uint32_t>(remainder);
}

// The decimal digits of n, at least one.
std::string digits_of(Limbs n) {
  std::string reversed;
  while (!n.empty()) {
    std::uint32_t group = divide_by_billion(n);
    for (int i = 0; i < kDigitsPerBillion; ++i) {
      reversed += static_cast<char>('0' + group % 10);
      group /= 10;
    }
  }
  std::size_t length = reversed.size();
  while (length > 1 && reversed[length - 1] == '0') --length;
  std::string digits(length == 0 ? 1 : length, '0');
  for (std::size_t i = 0; i < length; ++i) digits[i] = reversed[length - 1 - i];
  return digits;
}

}  // namespace

std::string exact_decimal(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits & binary64::kSignBit) != 0;
  const int biased =
      static_cast<int>(bits >> binary64::kFractionBits) & binary64::kBiasedExponentMask;
  if (biased == binary64::kBiasedNotFinite) return "";
  // value = m * 2^e, m whole.
  std::uint64_t m = bits & binary64::kFractionMask;
  int e = binary64::kSubnormalQuantumExponent;
  if (biased != 0) {
    m |= binary64::kHiddenBit;
    e = biased - binary64::kIntegerSignificandBias;
  }
  if (m == 0) return "0";
  // An odd m times 5^k ends in no 0, so the k fraction digits below have no trailing zero.
  while ((m & 1) == 0 && e < 0) {
    m >>= 1;
    ++e;
  }
  Limbs n = {static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
  if (n.back() == 0) n.pop_back();
  // m * 2^e = m * 5^k / 10^k for e = -k.
  const int fraction_digits = e < 0 ? -e : 0;
  for (int left = e; left > 0; left -= kTwoPowerStep) {
    multiply(n, left >= kTwoPowerStep ? kTwoPower31 : std::uint32_t{1} << left);
  }
  for (int left = fraction_digits; left > 0; left -= kFivePowerStep) {
    std::uint32_t factor = kFivePower13;
    if (left < kFivePowerStep) {
      factor = 1;
      for (int i = 0; i < left; ++i) factor *= 5;
    }
    multiply(n, factor);
  }
  const std::string digits = digits_of(n);
  const auto point = static_cast<std::size_t>(fraction_digits);
  // Built piece by piece: g++ 12 misreads an insert into the digits as overlapping copies.
  std::string out;
  if (negative) out += '-';
  if (digits.size() <= point) {
    out += "0.";
    out.append(point - digits.size(), '0');
    out += digits;
  } else {
    out.append(digits, 0, digits.size() - point);
    if (point > 0) {
      out += '.';
      out.append(digits, digits.size() - point, point);
    }
  }
  return out;
}

}  // namespace veskar
