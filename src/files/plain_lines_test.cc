#include "files/plain_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "files/channel_fixture_for_tests.h"

namespace veskar {
namespace {

// The lines that the tally was given, and the line at which it refuses (0: none).
std::vector<std::string> given;
std::size_t refuse_at = 0;

bool record_lines(std::span<const std::string_view> lines, ListingTotals& totals) {
  for (const std::string_view line : lines) {
    if (refuse_at != 0 && given.size() + 1 == refuse_at) return false;
    given.emplace_back(line);
    totals[0] += 1;
    totals[1] += static_cast<double>(line.size());
  }
  return true;
}

struct Fed {
  bool plain;
  std::vector<std::string> lines;
  bool carriage_return;
};

// Feeds the blocks in turn, then the end.
Fed feed(const std::vector<std::string>& blocks) {
  given.clear();
  PlainLines lines(record_lines);
  bool plain = true;
  for (const std::string& b : blocks) {
    plain = lines.feed(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    if (!plain) break;
  }
  plain = plain && lines.finish();
  return {plain, given, lines.carriage_return_seen()};
}

using Lines = std::vector<std::string>;

TEST(PlainLines, Table) {
  const std::string x32766(32766, 'x');  // kLongestLine bytes
  const struct {
    std::vector<std::string> blocks;
    bool plain;
    Lines lines;  // when plain
    bool carriage_return;
  } rows[] = {
      {{"A\r\nB\r\n"}, true, {"A", "B"}, true},
      {{"A\r", "\nB"}, true, {"A", "B"}, true},  // the LF of a CR LF in the next block
      {{"A\r", "B\r"}, true, {"A", "B"}, true},
      {{"AB", "C\r\n"}, true, {"ABC"}, true},  // a line across blocks
      {{"A", "", "B"}, true, {"AB"}, false},   // an empty block changes nothing
      {{"A\r\r\nB"}, true, {"A", "", "B"}, true},
      {{""}, true, {}, false},
      {{"abc"}, true, {"abc"}, false},  // the end of the data ends the last line
      {{"\r\n"}, true, {""}, true},
      {{"\r", "\n", "\n"}, false, {}, false},  // the second LF is a lone one
      {{"A\nB"}, false, {}, false},
      {{"A\r\n\nB"}, false, {}, false},
      {{std::string("A\0B", 3)}, false, {}, false},
      {{"A\x1a"}, false, {}, false},
      {{x32766 + "\r\n"}, true, {x32766}, true},
      {{x32766 + "x\r\n"}, false, {}, false},  // 32,767 bytes: the channel's error 5
      {{x32766.substr(0, 20000), x32766.substr(20000), "\r"}, true, {x32766}, true},
      {{x32766.substr(0, 20000), x32766.substr(20000) + "x", "\r"}, false, {}, false},
      {{x32766 + "x"}, false, {}, false},  // also as the last line
  };
  refuse_at = 0;
  for (const auto& row : rows) {
    const Fed fed = feed(row.blocks);
    SCOPED_TRACE(::testing::PrintToString(row.blocks).substr(0, 60));
    EXPECT_EQ(fed.plain, row.plain);
    if (row.plain) {
      EXPECT_EQ(fed.lines, row.lines);
      EXPECT_EQ(fed.carriage_return, row.carriage_return);
    }
  }
}

TEST(PlainLines, ATallyThatRefusesStopsIt) {
  refuse_at = 2;
  const Fed fed = feed({"A\r\nB\r\n", "C\r\n"});
  refuse_at = 0;
  EXPECT_FALSE(fed.plain);
  EXPECT_EQ(fed.lines, Lines{"A"});
}

// Against the channel itself: random files of plain pieces and, in one file of three, odd
// ones, fed in random blocks. Where PlainLines takes a file, the channel reads the same lines
// with no error and says the same of its CRs; where it does not, the file holds a byte that
// needs another rule.
class PlainLinesAgainstTheChannel : public ChannelFixture {};

TEST_F(PlainLinesAgainstTheChannel, SameLinesOnRandomFiles) {
  std::mt19937 random(7);
  const std::vector<std::string> kPieces = {
      "a", "b", " ", "\r", "\r\n", "\n", std::string(1, '\0'), "\x1a"};
  constexpr std::size_t kPlainPieces = 5;
  int plain_files = 0;
  refuse_at = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string file;
    const std::size_t pieces = random() % 30;
    const std::size_t choices = i % 3 == 0 ? kPieces.size() : kPlainPieces;
    for (std::size_t p = 0; p < pieces; ++p) file += kPieces[random() % choices];
    std::vector<std::string> blocks;
    for (std::size_t at = 0; at < file.size();) {
      const std::size_t n = 1 + random() % 8;
      blocks.push_back(file.substr(at, n));
      at += n;
    }
    const Fed fed = feed(blocks);

    write_file("L.TXT", file);
    open_channel(files_, "L.TXT", 3, Mode::kInput);
    Lines read;
    bool raised = false;
    try {
      while (!end_of_file(files_, 3)) read.emplace_back(read_line_view(files_, 3));
    } catch (const Error&) {
      raised = true;
    }
    const LineEnds ends = line_ends_seen(files_, 3);
    close_channels(files_, {3});

    SCOPED_TRACE(::testing::PrintToString(file));
    if (fed.plain) {
      ++plain_files;
      EXPECT_FALSE(raised);
      EXPECT_EQ(fed.lines, read);
      EXPECT_EQ(fed.carriage_return, ends.carriage_return);
      EXPECT_FALSE(ends.lone_line_feed);
    } else {
      const bool odd_byte = file.find_first_of(std::string("\0\x1a", 2)) != std::string::npos;
      EXPECT_TRUE(odd_byte || ends.lone_line_feed);
    }
  }
  EXPECT_GT(plain_files, 1800);
}

}  // namespace
}  // namespace veskar
