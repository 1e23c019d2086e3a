/*
 * Builds the error report as one string of bytes, the address in fixed-width hexadecimal.
 */
#include "console/report.h"

#include "base/messages.h"

namespace veskar {

namespace {

Bytes four_hex_digits(std::uint16_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  Bytes digits(4, '0');
  // Filled from the right, lowest four bits first: 0x0060 yields 0, 6, 0, 0 and so reads "0060",
  // leading zero kept.
  for (int i = 3; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = kDigits[value & 0x0F];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return digits;
}

}  // namespace

Bytes location_text(CodeLocation location) {
  return four_hex_digits(location.segment) + ":" + four_hex_digits(location.offset);
}

Bytes error_report(int number, CodeLocation location) {
  return "\r\n" + message_text(number) + " in " + "module " + kModuleName + " at address " +
         location_text(location) + "\r\n";
}

}  // namespace veskar
