#include "text/display.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/cp437.h"
#include "base/shown_characters.h"

namespace veskar {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void escape(std::string& out, std::uint8_t byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

bool is_control(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}

// The length of the well-formed UTF-8 character at the start of s, or 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8_length(std::string_view s) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = at(0);
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

// How many bytes at the start of s are printable ASCII, which both forms show as they are: the
// names and paths of a board are nearly all of it, and go across a run at a time.
std::size_t printable_ascii_run(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= 0x20 && s[n] < 0x7F) ++n;
  return n;
}

}  // namespace

std::string shown_name(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  const std::size_t plain = printable_ascii_run(cp437);
  out.append(cp437.substr(0, plain));
  for (const char c : cp437.substr(plain)) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (is_control(byte)) {
      escape(out, byte);
    } else if (byte < 0x80) {
      out += c;
    } else if (const std::string& utf8 = cp437_upper_half().utf8[byte - 0x80]; !utf8.empty()) {
      out += utf8;
    } else {
      escape(out, byte);  // a byte that the host cannot convert
    }
  }
  return out;
}

std::string shown_host_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  while (!path.empty()) {
    const std::size_t plain = printable_ascii_run(path);
    out.append(path.substr(0, plain));
    path.remove_prefix(plain);
    if (path.empty()) break;
    const std::size_t length = utf8_length(path);
    const auto lead = static_cast<std::uint8_t>(path[0]);
    if (length == 0 || (length == 1 && is_control(lead))) {
      escape(out, lead);
      path.remove_prefix(1);
      continue;
    }
    if (escaped_when_shown(code_point_of(path, length))) {
      for (std::size_t i = 0; i < length; ++i) escape(out, static_cast<std::uint8_t>(path[i]));
    } else {
      out.append(path.substr(0, length));
    }
    path.remove_prefix(length);
  }
  return out;
}

bool reads_as_utf8(std::string_view bytes, std::vector<std::string>* not_in_cp437) {
  bool multi_byte = false;
  std::vector<std::string> missing;
  while (!bytes.empty()) {
    const std::size_t length = utf8_length(bytes);
    if (length == 0) return false;  // a byte of code page 437, not of UTF-8
    if (length > 1) {
      multi_byte = true;
      const std::string character(bytes.substr(0, length));
      const auto& table = cp437_upper_half().utf8;
      const bool in_cp437 = std::find(table.begin(), table.end(), character) != table.end();
      if (!in_cp437 && std::find(missing.begin(), missing.end(), character) == missing.end())
        missing.push_back(character);
    }
    bytes.remove_prefix(length);
  }
  if (multi_byte && not_in_cp437 != nullptr) *not_in_cp437 = std::move(missing);
  return multi_byte;
}

}  // namespace veskar
