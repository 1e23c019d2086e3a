/*
 * Converts bytes 0x80 to 0xFF one at a time through iconv into a table built once and then shared
 * by every caller.
 */
#include "base/cp437.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

namespace veskar {

namespace {

Cp437UpperHalf make_upper_half() {
  Cp437UpperHalf table;
  const iconv_t converter = ::iconv_open("UTF-8", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    table.error = errno;
    return table;
  }
  table.opened = true;
  bool failed = false;
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    // iconv advances these pointers and counts, so each byte starts with fresh ones.
    char* in_at = in;
    char* out_at = out;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    if (::iconv(converter, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1) &&
        in_left == 0) {
      table.utf8[byte - 0x80].assign(out, static_cast<std::size_t>(out_at - out));
    } else if (!failed) {
      // Later failures leave error alone, so it keeps the first one's errno.
      failed = true;
      table.error = errno;
    }
  }
  ::iconv_close(converter);
  return table;
}

}  // namespace

const Cp437UpperHalf& cp437_upper_half() {
  // Initialisation of a function-local static runs once, even when threads race to the first call.
  static const Cp437UpperHalf table = make_upper_half();
  return table;
}

}  // namespace veskar
