// The board's in-band colour codes, as the board reads them in a display file: "@X" and two
// hexadecimal digits (either case), the first the background, the second the foreground, each a
// number of the 16-colour palette. A code takes no column of the screen, and the colour it sets
// holds until the next code, across line ends. "@X" without two hexadecimal digits after it is
// ordinary text, and so is "@x". Codes are read from left to right, and the four bytes of a code
// are never the start of another. No host call; nothing raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veskar {

constexpr std::size_t kColourCodeLength = 4;  // "@X", background digit, foreground digit

// The value of a hexadecimal digit of a code, or -1 for any other byte.
constexpr int colour_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The colour, background << 4 | foreground, that the code at the start of text sets, or
// nothing when text does not start with a whole colour code.
constexpr std::optional<std::uint8_t> colour_code(std::string_view text) {
  if (text.size() < kColourCodeLength || text[0] != '@' || text[1] != 'X') return std::nullopt;
  const int back = colour_digit(text[2]);
  const int fore = colour_digit(text[3]);
  if (back < 0 || fore < 0) return std::nullopt;
  return static_cast<std::uint8_t>(back << 4 | fore);
}

// The code that sets colour, as the board's own texts write it: upper-case digits.
inline std::string colour_code_text(std::uint8_t colour) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {'@', 'X', kDigits[colour >> 4], kDigits[colour & 0x0F]};
}

// Whether text, which is shorter than a code, could still grow into one with more bytes.
constexpr bool could_start_colour_code(std::string_view text) {
  if (text.empty() || text[0] != '@') return false;
  if (text.size() >= 2 && text[1] != 'X') return false;
  return text.size() < 3 || colour_digit(text[2]) >= 0;
}

// The colour that the last code of text sets, read as the board reads it; nothing when text
// holds no whole code.
constexpr std::optional<std::uint8_t> last_colour_code(std::string_view text) {
  std::optional<std::uint8_t> last;
  for (std::size_t at = 0; at < text.size();) {
    if (auto colour = colour_code(text.substr(at))) {
      last = colour;
      at += kColourCodeLength;
    } else {
      ++at;
    }
  }
  return last;
}

// Whether text leaves a background other than black (0) in force at its end: its last code
// sets one.
constexpr bool leaves_background(std::string_view text) {
  const std::optional<std::uint8_t> last = last_colour_code(text);
  return last && (*last >> 4) != 0;
}

}  // namespace veskar
