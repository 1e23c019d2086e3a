// Reads the number at the front of a byte string, as a listing's size column holds it.
//
// Decimal form: blanks, tabs, LFs and CRs are ignored inside it; an optional sign, digits with
// at most one point, an optional exponent (E or D). Prefixed form: &H hexadecimal, &O or &
// octal, with 16- and 32-bit results. Text with no number gives 0; bytes after the number are
// ignored; at most 255 bytes take part. The decimal value is scaled with a table of powers of
// ten in 64-bit-significand arithmetic done with integers, then rounded to binary64, so the
// result is the same on every platform. Errors: 6 "Overflow" (the value reaches the binary64
// overflow threshold), 13 "Type mismatch" (a % or & type mark that the number does not fit).
#pragma once

#include "text/bytes.h"

namespace veskar {

double parse_number(const Bytes& field);

}  // namespace veskar
