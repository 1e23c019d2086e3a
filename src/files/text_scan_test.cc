#include "files/text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veskar {
namespace {

// Every byte value at every place of a run of plain text, the run long enough for several
// sixteen-byte steps and a tail: a stop is found exactly where it stands, and every other
// byte, the control bytes that share the bulk compare with the stops among them, is passed.
TEST(FindTextStop, EachByteAtEachPlace) {
  constexpr std::size_t kRun = 40;
  for (const bool sub_ends_data : {true, false}) {
    for (int value = 0; value < 256; ++value) {
      const auto b = static_cast<std::uint8_t>(value);
      const bool stop = b == 13 || b == 10 || b == 0 || (sub_ends_data && b == 26);
      for (std::size_t at = 0; at < kRun; ++at) {
        std::vector<std::uint8_t> text(kRun, 'a');
        text[at] = b;
        const std::uint8_t* found =
            find_text_stop(text.data(), text.data() + text.size(), sub_ends_data);
        ASSERT_EQ(found - text.data(), static_cast<std::ptrdiff_t>(stop ? at : kRun))
            << "byte " << value << " at " << at << ", Ctrl-Z a stop: " << sub_ends_data;
      }
    }
  }
}

// The first stop wins over a later one and over other control bytes before it.
TEST(FindTextStop, TheFirstStop) {
  const struct {
    std::vector<std::uint8_t> text;
    std::ptrdiff_t first;
  } cases[] = {
      {{9, 9, 27, 31, 1, 25, 'x', 13, 10}, 7},  // tab, ESC and others passed over
      {{'a', 26, 13}, 1},
      {{}, 0},
      {std::vector<std::uint8_t>(17, 9), 17},  // a sixteen-byte step of tabs, then the tail
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_text_stop(c.text.data(), c.text.data() + c.text.size(), true) - c.text.data(),
              c.first);
  }
}

// What a block begins with, by the plain-line rule: a CR ends a plain line only when the byte
// after it is in the block too, and an LF right after the CR is part of its line end.
TEST(ScanLine, WhatABlockBeginsWith) {
  using Kind = LineScan::Kind;
  const struct {
    std::string block;
    bool sub_ends_data;
    Kind kind;
    std::size_t length;
    std::ptrdiff_t next;  // kPlain only
  } cases[] = {
      {"abc\r\nd", true, Kind::kPlain, 3, 5},
      {"abc\rd", true, Kind::kPlain, 3, 4},       // a CR alone ends the line too
      {"\r\r", true, Kind::kPlain, 0, 1},         // an empty line
      {"abc\r", true, Kind::kReturnAtEnd, 3, 0},  // an LF may open the next block
      {"abc", true, Kind::kRunsOn, 3, 0},
      {"", true, Kind::kRunsOn, 0, 0},
      {"ab\nc\r\n", true, Kind::kNotPlain, 2, 0},  // a lone LF
      {std::string("a\0b\r\n", 5), true, Kind::kNotPlain, 1, 0},
      {"a\x1A\r\n", true, Kind::kNotPlain, 1, 0},
      {"a\x1A\r\n", false, Kind::kPlain, 2, 4},  // Ctrl-Z is text on a character device
  };
  for (const auto& c : cases) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(c.block.data());
    const LineScan scan = scan_line(from, from + c.block.size(), c.sub_ends_data);
    EXPECT_EQ(scan.kind, c.kind) << c.block;
    EXPECT_EQ(scan.length, c.length) << c.block;
    EXPECT_EQ(scan.stop - from, static_cast<std::ptrdiff_t>(c.length)) << c.block;
    if (c.kind == Kind::kPlain) {
      EXPECT_EQ(scan.next - from, c.next) << c.block;
    }
  }
}

}  // namespace
}  // namespace veskar
