// The exact decimal value of a binary64, for a reader that must get the number itself.
//
// exact_decimal gives a finite binary64 as decimal digits with a point and the fraction's
// digits when it has a fraction, a leading "-" when it is negative, no exponent and no
// trailing zero after the point: the JSON number that is exactly the value. Every finite
// binary64 is m * 2^e with whole m, and 2^-k = 5^k / 10^k, so its expansion ends after at
// most 1074 fraction digits (the smallest subnormal) and has at most 309 whole digits; both
// zeros give "0". An infinity or a NaN has none: the empty string. Made with whole-number
// arithmetic on 32-bit limbs, no floating-point conversion. Pure; never raises but bad_alloc.
#pragma once

#include <string>

namespace veskar {

std::string exact_decimal(double value);

}  // namespace veskar
