/*
 * Scales a decimal significand through tabled powers of ten, then tests for overflow before
 * rounding to a double.
 */
#include "text/decimal_scale.h"

#include "base/error.h"
#include "text/powers_of_ten.h"

namespace veskar {

namespace {
constexpr int kOctalDigitsOfScale = 3;  // |e| <= 346 = octal 532
}  // namespace

Extended scale_by_powers(std::uint64_t m, int e) {
  Extended x = extended_from_integer(m);
  const Extended* table = e < 0 ? kInversePowersOfTen : kPowersOfTen;
  int magnitude = e < 0 ? -e : e;
  for (int g = 0; g < kOctalDigitsOfScale; ++g, magnitude /= 8) {
    const int a = magnitude % 8;
    // Rows start at digit 1, hence a - 1; e = -346 multiplies by 10^-2, 10^-24, then 10^-320.
    if (a != 0) x = round_to_64_bits(x, table[kPowerRowStart[g] + a - 1]);
  }
  return x;
}

bool scale_decimal_quietly(std::uint64_t m, int e, double* out) {
  const Extended x = scale_by_powers(m, e);
  if (reaches_binary64_overflow(x)) return false;
  *out = round_to_binary64(x);
  return true;
}

double scale_decimal(std::uint64_t m, int e) {
  double value;
  // value is still unset on failure, so raise must not return here.
  if (!scale_decimal_quietly(m, e, &value)) raise(ErrorCode::kOverflow);
  return value;
}

}  // namespace veskar
