// The well-formed UTF-8 characters that a name on the operator's terminal never carries as
// they are, which veskar's lines and veskar-view's both write as \xHH, byte by byte, so that
// the operator reads one form from both: the C1 controls, which some terminals obey (U+009B
// starts a control sequence); the bidirectional marks, embeddings, overrides and isolates,
// which turn the text after them round, so that a name could read as another (U+202E then
// "gpj.exe" shows as "exe.jpg"); and the line and paragraph separators, at which a terminal
// may break the line. Code page 437 has none of them. No host call; nothing raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veskar {

// The code point of the well-formed UTF-8 character of `length` bytes (1 to 4) that s starts
// with.
constexpr std::uint32_t code_point_of(std::string_view s, std::size_t length) {
  constexpr std::uint8_t kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};  // by length - 1
  std::uint32_t value = static_cast<std::uint8_t>(s[0]) & kLeadBits[length - 1];
  for (std::size_t i = 1; i < length; ++i)
    value = (value << 6) | (static_cast<std::uint8_t>(s[i]) & 0x3Fu);
  return value;
}

constexpr bool escaped_when_shown(std::uint32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace veskar
