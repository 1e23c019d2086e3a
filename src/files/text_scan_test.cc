#include "files/text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
        const std::uint8_t* end = text.data() + text.size();
        const std::ptrdiff_t expected = static_cast<std::ptrdiff_t>(stop ? at : kRun);
        ASSERT_EQ(find_text_stop(text.data(), end, sub_ends_data) - text.data(), expected)
            << "byte " << value << " at " << at << ", Ctrl-Z a stop: " << sub_ends_data;
        ASSERT_EQ(find_text_stop_bytewise(text.data(), end, sub_ends_data) - text.data(), expected)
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

// The plain lines found (where each starts, and its length), and where the lines not found
// begin.
struct FoundLines {
  std::vector<std::pair<std::ptrdiff_t, std::size_t>> lines;
  std::ptrdiff_t rest = 0;
  bool operator==(const FoundLines&) const = default;
};

using FindPlainLines = std::size_t (*)(const std::uint8_t*, const std::uint8_t*, bool,
                                       std::span<std::string_view>, const std::uint8_t**);

FoundLines run_of(FindPlainLines find, const std::vector<std::uint8_t>& block, bool sub_ends_data,
                  std::size_t most) {
  FoundLines run;
  const std::uint8_t* from = block.data();
  std::vector<std::string_view> lines(most);
  const std::uint8_t* rest = nullptr;
  const std::size_t count = find(from, from + block.size(), sub_ends_data, lines, &rest);
  for (std::size_t i = 0; i < count; ++i) {
    run.lines.emplace_back(reinterpret_cast<const std::uint8_t*>(lines[i].data()) - from,
                           lines[i].size());
  }
  run.rest = rest - from;
  return run;
}

// The same by a loop of scan_line, one line at a time.
FoundLines lines_of(const std::vector<std::uint8_t>& block, bool sub_ends_data, std::size_t most) {
  FoundLines run;
  const std::uint8_t* from = block.data();
  const std::uint8_t* start = from;
  while (run.lines.size() < most) {
    const LineScan line = scan_line(start, from + block.size(), sub_ends_data);
    if (line.kind != LineScan::Kind::kPlain || !fits_in_line(line.length)) break;
    run.lines.emplace_back(start - from, line.length);
    start = line.next;
  }
  run.rest = start - from;
  return run;
}

// Lines of one length, each ended by CR LF or by a CR alone, with one byte changed at every
// place of a block: the run of lines found a window at a time, and the one found byte by byte,
// are the one that scan_line finds line by line, whatever the byte (a stop, a control byte that
// is text, a letter), wherever it falls against a window's edges and the lines' own ends, and
// whatever room the lines have. A block is shorter than a 64-byte window, ends where a window
// does (64, 128 bytes), or ends part way into one (65, 150 bytes): its last bytes, up to the
// last one, are where a line ends in the last window.
TEST(FindPlainLines, AsScanLineFindsThem) {
  constexpr std::uint8_t kBytes[] = {13, 10, 0, 26, 9, 'a'};
  constexpr std::size_t kAll = 1000;
  for (const std::size_t block_size : {1, 2, 3, 40, 63, 64, 65, 128, 150}) {
    for (const std::size_t length : {0, 1, 14, 15, 61, 62, 63, 64, 65, 127}) {
      for (const bool lone_return : {false, true}) {
        std::vector<std::uint8_t> lines;
        while (lines.size() < block_size) {
          lines.insert(lines.end(), length, 'x');
          lines.push_back(13);
          if (!lone_return) lines.push_back(10);
        }
        lines.resize(block_size);
        for (const std::uint8_t b : kBytes) {
          for (std::size_t at = 0; at <= block_size; ++at) {
            std::vector<std::uint8_t> block = lines;
            if (at < block_size) block[at] = b;
            for (const bool sub_ends_data : {true, false}) {
              for (const std::size_t most : {std::size_t{1}, std::size_t{2}, kAll}) {
                const FoundLines expected = lines_of(block, sub_ends_data, most);
                ASSERT_EQ(run_of(find_plain_lines, block, sub_ends_data, most), expected)
                    << block_size << " bytes, lines of " << length
                    << (lone_return ? " with CR" : " with CR LF") << ", byte " << int{b} << " at "
                    << at << ", Ctrl-Z a stop: " << sub_ends_data << ", room " << most;
                ASSERT_EQ(run_of(find_plain_lines_bytewise, block, sub_ends_data, most), expected)
                    << "byte by byte: " << block_size << " bytes, lines of " << length << ", byte "
                    << int{b} << " at " << at << ", room " << most;
              }
            }
          }
        }
      }
    }
  }
}

// A line of kLongestLine bytes is a plain line; one of a byte more is not, and the lines before
// it are found all the same.
TEST(FindPlainLines, TheLongestLine) {
  for (const FindPlainLines find : {&find_plain_lines, &find_plain_lines_bytewise}) {
    for (const std::size_t length : {kLongestLine, kLongestLine + 1}) {
      std::vector<std::uint8_t> block = {'a', 13, 10};
      block.insert(block.end(), length, 'x');
      block.insert(block.end(), {13, 10, 'b', 13, 10});
      const FoundLines run = run_of(find, block, true, 10);
      if (length == kLongestLine) {
        EXPECT_EQ(run,
                  (FoundLines{{{0, 1}, {3, length}, {static_cast<std::ptrdiff_t>(5 + length), 1}},
                              static_cast<std::ptrdiff_t>(block.size())}));
      } else {
        EXPECT_EQ(run, (FoundLines{{{0, 1}}, 3}));
      }
    }
  }
}

// A regular file is read to the length that its open gave, however much room the read has.
TEST(BytesToAsk, NoFurtherThanTheLengthAtOpen) {
  const struct {
    std::size_t room;
    std::int64_t length_at_open;
    std::int64_t read_so_far;
    std::size_t asked;
  } cases[] = {
      {512, -1, 0, 512},         // no length known: the room
      {512, 100, 0, 100},        // less left than room
      {512, 100, 99, 1},         // the last byte
      {512, 100, 100, 0},        // all of it read
      {512, 100, 150, 0},        // more came than the open said
      {512, 512, 0, 512},        // exactly the room
      {512, 1 << 20, 512, 512},  // more left than room
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytes_to_ask(c.room, c.length_at_open, c.read_so_far), c.asked)
        << c.room << " " << c.length_at_open << " " << c.read_so_far;
  }
}

}  // namespace
}  // namespace veskar
