#include "view/shown.h"

#include <cstdint>

#include "base/shown_characters.h"

namespace veskar::view {
namespace {

std::uint8_t byte_at(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

}  // namespace

// The second byte's range is what rules out overlong forms (after E0 and F0), surrogates
// (after ED) and code points past U+10FFFF (after F4); the later bytes are any continuation
// byte.
std::size_t character_length(std::string_view s) {
  if (s.empty()) return 0;
  const std::uint8_t lead = byte_at(s, 0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;  // a continuation byte, C0, C1 or F5 to FF
  }
  if (s.size() < length) return 0;
  if (byte_at(s, 1) < second_low || byte_at(s, 1) > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte_at(s, i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string_view base_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

std::string shown_bytes(std::string_view bytes) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = character_length(bytes);
    const std::uint8_t lead = byte_at(bytes, 0);
    const bool control = length == 1 && (lead < 0x20 || lead == 0x7F);
    // Of a character escaped whole, the lead byte is escaped here and the rest after it, as
    // bytes that start no character.
    const bool escaped = length > 1 && escaped_when_shown(code_point_of(bytes, length));
    if (length == 0 || control || escaped) {
      out += "\\x";
      out += kHexDigits[lead >> 4];
      out += kHexDigits[lead & 0x0F];
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace veskar::view
