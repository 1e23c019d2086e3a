#include "console/report.h"

#include "console/messages.h"

namespace veskar {

namespace {

Bytes four_hex_digits(std::uint16_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  Bytes digits(4, '0');
  for (int i = 3; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = kDigits[value & 0x0F];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return digits;
}

}  // namespace

Bytes step_location(Step step) {
  return four_hex_digits(kCodeSegment) + ":" + four_hex_digits(step_offset(step));
}

Bytes error_report(std::uint16_t number, Step step) {
  return "\r\n" + message_text(number) + " in " + "module " + kModuleName + " at address " +
         step_location(step) + "\r\n";
}

}  // namespace veskar
