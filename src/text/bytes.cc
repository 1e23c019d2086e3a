/*
 * Builds, copies, cuts and searches byte strings, with lengths and positions as signed 16-bit
 * numbers and positions counted from 1. Arguments out of range raise kIllegalFunctionCall before
 * any room is taken. New strings are then built inside make_string, while assign_in_place, which
 * reuses its target's room, turns a failed allocation into the same error itself.
 */
#include "text/bytes.h"

#include <new>

#include "base/error.h"

namespace veskar {

namespace {

// Every new string takes its room here, so that an allocation failure is error 14 wherever
// it happens.
template <typename Make>
Bytes make_string(Make make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    raise(ErrorCode::kOutOfStringSpace);
  }
}

}  // namespace

Bytes join(const Bytes& a, const Bytes& b) {
  if (!within_string_limit(a.size() + b.size())) raise(ErrorCode::kIllegalFunctionCall);
  return make_string([&] {
    Bytes r;
    r.reserve(a.size() + b.size());
    r.append(a);
    r.append(b);
    return r;
  });
}

void assign(Bytes& target, const Bytes& source) {
  // The copy is complete before target changes, so a failed allocation leaves target as it was.
  target = make_string([&] { return Bytes(source); });
}

void assign_in_place(Bytes& target, std::string_view source, std::int16_t blanks) {
  if (blanks < 0) raise(ErrorCode::kIllegalFunctionCall);
  const std::size_t size = source.size() + static_cast<std::size_t>(blanks);
  if (!within_string_limit(size)) raise(ErrorCode::kIllegalFunctionCall);
  try {
    // Reserving the whole size first keeps the assign and append below from allocating. It may
    // move target's room, so source must not view target's own bytes.
    target.reserve(size);
  } catch (const std::bad_alloc&) {
    raise(ErrorCode::kOutOfStringSpace);
  }
  target.assign(source);
  if (blanks > 0) target.append(static_cast<std::size_t>(blanks), ' ');
}

std::int16_t length(const Bytes& s) {
  // The cast keeps the value only up to 32767 bytes.
  return static_cast<std::int16_t>(s.size());
}

Bytes repeated_byte(std::int16_t n, std::uint8_t c) {
  if (n < 0) raise(ErrorCode::kIllegalFunctionCall);
  return make_string([&] { return Bytes(static_cast<std::size_t>(n), static_cast<char>(c)); });
}

Bytes blank_string(std::int16_t n) {
  return repeated_byte(n, ' ');
}

Bytes field_string(const std::uint8_t* field, std::size_t n) {
  return make_string([&] { return Bytes(reinterpret_cast<const char*>(field), n); });
}

Bytes one_byte_string(int c) {
  if (c < 0 || c > 255) raise(ErrorCode::kIllegalFunctionCall);
  return make_string([&] { return Bytes(1, static_cast<char>(c)); });
}

std::int16_t position(const Bytes& s, const Bytes& t) {
  // Tested before t, so two empty strings give 0, not 1.
  if (s.empty()) return 0;
  if (t.empty()) return 1;
  if (t.size() > s.size()) return 0;
  // std::string::find tries every candidate in increasing order, overlapping ones included.
  const std::size_t at = s.find(t);
  return at == Bytes::npos ? 0 : static_cast<std::int16_t>(at + 1);
}

Bytes left(const Bytes& s, std::int16_t n) {
  if (n < 0) raise(ErrorCode::kIllegalFunctionCall);
  // substr stops at the end of s: n = 5 on "AB" gives "AB".
  return make_string([&] { return s.substr(0, static_cast<std::size_t>(n)); });
}

Bytes mid(const Bytes& s, std::int16_t p, std::int16_t n) {
  if (n < 0) raise(ErrorCode::kIllegalFunctionCall);
  if (p < 1) raise(ErrorCode::kIllegalFunctionCall);
  // Without this, a p more than one past the end would make substr throw std::out_of_range. For
  // "ABCDE", p = 4 and n = 9 give "DE"; p = 6 gives an empty string.
  if (static_cast<std::size_t>(p) > s.size()) return Bytes();
  return make_string(
      [&] { return s.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n)); });
}

bool equal(const Bytes& a, const Bytes& b) {
  return a == b;
}

}  // namespace veskar
