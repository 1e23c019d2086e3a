// Numbers through a picture such as "###,###,###,###": pictured_number gives the field's text,
// W bytes right-aligned for a value that fits, else an overflow form starting with "%". Error 5
// "Illegal function call" for a picture without a field, a field of 25 or more positions, and a
// value that is not finite. Exact on every platform: the digits come from integer arithmetic
// only.
#pragma once

#include <string_view>

#include "text/bytes.h"

namespace veskar {

// A picture's field, parsed once: a caller that writes many numbers through one picture
// parses it with picture_field and passes the field, which gives the same text as the
// picture itself. picture_field raises the picture's errors (an empty picture, no '#', a field
// of 25 or more positions).
struct PictureField {
  int width;  // W
  bool grouping;
};
PictureField picture_field(std::string_view picture);

// The field starts at the first '#' and runs over every '#' and ',' that follows; its width W
// counts both, and any ',' turns on grouping by thousands. Bytes before or after the field are
// not part of it and are not written: only the field text is given. A value that fits gives
// exactly W bytes, right-aligned; one that does not gives "%" and its digits (the short
// overflow form, up to W + 5 bytes) or "%", a sign or blank, W - 1 digits and "E+" with the
// exponent (the exponential form, W + 5 bytes, one more for a three-digit exponent). A
// negative value that rounds to zero keeps its "-"; negative zero prints as zero.
//
// The digits are the sixteen of format/sixteen_digits.h, rounded to whole units half away
// from zero; the exponential form rounds the same sixteen digits to W - 1 places, half up. For
// a binary32 value whose whole part has at most sixteen digits (every value that the
// bulletin's pictures write in full) that is the value rounded to a whole number, exactly;
// longer whole parts, and binary64 values, can show where the sixteen digits part from it. An
// exponent below zero (wide grouped fields only) is written "E-" and its magnitude.
//
// Error 5 for an empty picture, one with no '#', a field of 25 or more positions, and a value
// that is not finite (the run never gives one: it stops with "Overflow" first).
Bytes pictured_number(std::string_view picture, float value);
Bytes pictured_number(std::string_view picture, double value);
Bytes pictured_number(const PictureField& field, float value);
Bytes pictured_number(const PictureField& field, double value);
// The text of pictured_number(field, value) put at the end of out, without raising: false, with
// out as it was, where pictured_number raises (a value that is not finite). For a line made of
// many parts in one string, whose own growth may throw std::bad_alloc.
bool append_pictured_number(Bytes& out, const PictureField& field, double value);

}  // namespace veskar
