// Reads the number at the front of a byte string, as a listing's size column holds it, and gives
// it as a binary64, the same on every platform: the decimal value is scaled with integers only.
// Errors: 13 "Type mismatch" (a % or & type mark that the number does not fit, judged before the
// value is scaled), 6 "Overflow" (the value reaches the binary64 overflow threshold); the two
// readings for a caller that must not stop raise neither.
#pragma once

#include <cstdint>
#include <string_view>

namespace veskar {

// Leading spaces, tabs and LFs are skipped. Decimal form: blanks, tabs, LFs and CRs are ignored
// inside it; an optional sign, digits with at most one point, an optional exponent (E or D,
// its magnitude held at 32767). Prefixed form: &H hexadecimal, &O or & octal, with 16- and
// 32-bit results; a digit that would carry the value past 32 bits is read and ends the number,
// which keeps the value it had before that digit. Text with no number gives 0; bytes after the
// number are ignored; at most 255 bytes take part, counted from where the number begins (after
// the prefix in the prefixed form), and a byte past them is never read as a type mark. The
// decimal value is scaled with a table of powers of ten in 64-bit-significand arithmetic done
// with integers, then rounded to binary64; it is never -0.
double parse_number(std::string_view field);

// parse_number for a listing's size column, with its common form (spaces, then 1 to 11
// digits up to the end of the field) read directly; any other field is given to
// parse_number. The result is always parse_number's.
double parse_size_column(std::string_view field);

// parse_size_column for a reader that must not stop, whatever the field: false, with *value
// as it was, where parse_size_column raises (error 6 or 13); otherwise its result.
bool parse_size_column_quietly(std::string_view field, double* value);

// The size column's value where its reading is sure to raise no error, for a thread that must
// not raise: a field of spaces (0); spaces, then an ASCII letter other than E and D, which
// starts no number (0); spaces, then digits with spaces among and after them, up to the
// field's end or to an ASCII letter other than E and D, '-', ',', '/' or ':', with anything
// after it (the digits joined: `   1234 12-` gives 123412). False for any other field, which
// only parse_size_column reads. Where it gives true, *value is exactly parse_size_column's
// result.
bool size_column_without_error(std::string_view field, double* value);

}  // namespace veskar
