// ASCII letter case, the only case the program knows.
//
// ascii_upper folds a-z to A-Z and gives every other byte back as it is: names and numbers
// are code page 437 bytes, whose letters beyond ASCII the file system and the number forms
// leave as they are. Pure; never raises.
#pragma once

#include <cstdint>

namespace veskar {

constexpr std::uint8_t ascii_upper(std::uint8_t b) {
  return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 'a' + 'A') : b;
}

constexpr char ascii_upper(char c) {
  return static_cast<char>(ascii_upper(static_cast<std::uint8_t>(c)));
}

}  // namespace veskar
