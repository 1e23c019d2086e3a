#include "files/channels.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "files/channel_fixture_for_tests.h"
#include "files/fake_host.h"
#include "files/host.h"
#include "files/read_ahead.h"
#include "tests/expect_error.h"

namespace veskar {
namespace {

// The text-file rules of an input channel (text_input.cc), through the public calls of
// channels.h: lines, line views, the line ends seen, and the blocks a file is read in.
class TextInputTest : public ChannelFixture {};

struct ReadCase {
  std::string bytes;
  std::vector<std::string> lines;
  const char* note;
};

TEST_F(TextInputTest, ReadingTable) {
  const ReadCase cases[] = {
      {"A" + CR + LF + "B" + CR + LF, {"A", "B"}, "CR LF lines"},
      {"A" + CR + LF + "B", {"A", "B"}, "last line without its end"},
      {"A" + LF + "B" + CR + LF, {"A" + LF + "B"}, "a lone LF stays"},
      {"A" + LF + CR + "B" + CR + LF, {"A" + LF + CR + "B"}, "LF then CR stays"},
      {"A" + LF + LF + CR + CR + LF, {"A" + LF + LF + CR}, "second CR ends it"},
      {"A" + CR + "B" + CR + LF, {"A", "B"}, "CR alone ends a line"},
      {"A" + CR + CR + LF, {"A", ""}, ""},
      {"A" + CR + LF + CR + LF, {"A", ""}, ""},
      {"A" + NUL + "B" + CR + LF, {"AB"}, "NUL dropped"},
      {"A" + CR + LF + SUB + "B" + CR + LF, {"A"}, "nothing after SUB"},
      {"A" + SUB + "B" + CR + LF, {"A"}, ""},
      {"", {}, "no bytes"},
      {SUB, {}, ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.note);
    write_file("IN.TXT", c.bytes);
    open_channel(files_, "IN.TXT", 3, Mode::kInput);
    std::vector<std::string> lines;
    while (!end_of_file(files_, 3)) lines.push_back(read_line(files_, 3));
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(end_of_file(files_, 3));
    EXPECT_RAISES(read_line(files_, 3), 62);
    close_channels(files_, {3});
  }
}

// What line_ends_seen says, before the first read and after the last; a free channel is
// error 52.
TEST_F(TextInputTest, LineEndsSeen) {
  const struct {
    std::string bytes;
    bool carriage_return;
    bool lone_line_feed;
  } cases[] = {
      {"A" + CR + LF + "B" + CR + LF, true, false},
      {"A" + LF + "B" + LF, false, true},
      {"A" + CR + LF + "B" + LF, true, true},  // mixed
      {"A" + CR + LF + "B" + LF + "C" + CR + LF, true, true},
      {"A" + CR + "B", true, false},
      {"A", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    write_file("IN.TXT", c.bytes);
    open_channel(files_, "IN.TXT", 3, Mode::kInput);
    EXPECT_FALSE(line_ends_seen(files_, 3).carriage_return);
    EXPECT_FALSE(line_ends_seen(files_, 3).lone_line_feed);
    while (!end_of_file(files_, 3)) read_line(files_, 3);
    const LineEnds seen = line_ends_seen(files_, 3);
    EXPECT_EQ(seen.carriage_return, c.carriage_return);
    EXPECT_EQ(seen.lone_line_feed, c.lone_line_feed);
    close_channels(files_, {3});
  }
  EXPECT_RAISES(line_ends_seen(files_, 3), 52);
}

TEST_F(TextInputTest, EndOfFileIsTrueRightAfterTheLineBeforeSub) {
  write_file("IN.TXT", "A" + CR + LF + SUB + "B" + CR + LF);
  FakeHost fake(board());
  FilesOver scoped(files_, fake, board_);
  open_channel(files_, "IN.TXT", 3, Mode::kInput);
  EXPECT_FALSE(end_of_file(files_, 3));
  EXPECT_EQ(read_line(files_, 3), "A");
  EXPECT_TRUE(end_of_file(files_, 3));
  EXPECT_EQ(fake.trace({HostCall::kRead}).size(), 1u);  // once cleared, the file is not asked again
  EXPECT_TRUE(end_of_file(files_, 3));
  EXPECT_EQ(fake.trace({HostCall::kRead}).size(), 1u);
}

TEST_F(TextInputTest, LongLines) {
  write_file("IN.TXT", std::string(600, 'a') + kCrLf + std::string(32766, 'b') + kCrLf +
                           std::string(32767, 'c') + kCrLf);
  open_channel(files_, "IN.TXT", 3, Mode::kInput);
  EXPECT_EQ(read_line(files_, 3), std::string(600, 'a'));
  EXPECT_EQ(read_line(files_, 3), std::string(32766, 'b'));
  EXPECT_RAISES(read_line(files_, 3), 5);
}

// The lines of each read_lines call in turn, with room for `room` lines a call; an error
// ends the list as "(error N)".
std::vector<std::vector<std::string>> line_views_by_call(Files& files, int channel,
                                                         std::size_t room) {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string_view> lines(room);
  try {
    for (std::size_t count; (count = read_lines(files, channel, lines)) != 0;)
      calls.emplace_back(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
  } catch (const Error& e) {
    calls.push_back({"(error " + std::to_string(error_number(e.code)) + ")"});
  }
  return calls;
}

// A call gives the first line by the full rules and then only the plain lines of the block
// after it, each with its CR and the byte after that in the block: anything else waits for the
// next call, so that an error only ever comes first in a call.
TEST_F(TextInputTest, LineViewsTable) {
  using Calls = std::vector<std::vector<std::string>>;
  const std::string a(32766, 'a'), b(100, 'b'), L(32767, 'L');
  // The CR of c1 is the block's last byte, and its LF the next block's first; the CR LF of c2
  // are the block's last two bytes.
  const std::string c1(65536 - 1 - (a.size() + 2) - (b.size() + 2), 'c');
  const std::string c2 = c1.substr(1);
  const struct {
    std::string bytes;
    std::size_t room;
    Calls calls;
    const char* note;
  } cases[] = {
      {"A" + CR + LF + "B" + CR + LF + "C" + CR + LF, 8, {{"A", "B", "C"}}, "one call"},
      {"A" + CR + LF + "B" + CR + LF + "C" + CR + LF, 2, {{"A", "B"}, {"C"}}, "as many as fit"},
      {"A" + CR + LF + "B" + CR + "C", 8, {{"A", "B"}, {"C"}}, "the last line has no end"},
      {"A" + CR + LF + "B" + CR, 8, {{"A"}, {"B"}}, "a CR that ends the file"},
      {"A" + CR + LF + "B" + NUL + "C" + CR + LF + "D" + CR, 8, {{"A"}, {"BC"}, {"D"}}, "NUL"},
      {"A" + CR + "B" + LF + "C" + CR + LF + "D" + CR + LF,
       8,
       {{"A"}, {"B" + LF + "C", "D"}},
       "a lone LF"},
      {"A" + CR + LF + "B" + CR + LF + SUB + "C" + CR + LF, 8, {{"A", "B"}}, "Ctrl-Z"},
      {SUB + "A" + CR + LF, 8, {}, "Ctrl-Z first"},
      {"", 8, {}, "no bytes"},
      {a + kCrLf + b + kCrLf + c1 + kCrLf + "d" + kCrLf,
       8,
       {{a, b}, {c1, "d"}},
       "CR | LF across the block boundary"},
      {a + kCrLf + b + kCrLf + c2 + kCrLf + "d" + kCrLf,
       8,
       {{a, b, c2}, {"d"}},
       "CR LF | at the block boundary"},
      {"x" + kCrLf + a + kCrLf + "y" + kCrLf, 8, {{"x", a, "y"}}, "32,766 bytes: the longest"},
      {"x" + kCrLf + L + kCrLf + "y" + kCrLf, 8, {{"x"}, {"(error 5)"}}, "32,767 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    write_file("IN.TXT", c.bytes);
    open_channel(files_, "IN.TXT", 3, Mode::kInput);
    EXPECT_TRUE(line_views_by_call(files_, 3, c.room) == c.calls);
    close_channels(files_, {3});
  }
}

// The four readings of one random text agree: line by line and by line views, from a regular
// file (read in big blocks, lines handed out where they stand) and from a pipe (blocks of 512,
// lines put together a byte at a time); the same lines, the same line ends seen, and the same
// error at the same line. Two families of text full of the bytes with rules of their own, four
// rounds each, the rounds of a family drawing on one random stream: lines of up to 32,766
// bytes and one too long, a Ctrl-Z in some rounds, and line views with room for 1 to 121 lines.
TEST_F(TextInputTest, EveryReadingGivesTheSameLines) {
  // A read that stops at an error leaves the writer with a pipe that nobody reads.
  const auto previous_sigpipe = signal(SIGPIPE, SIG_IGN);
  const struct {
    unsigned seed;
    std::string (*text)(std::mt19937& random, int round);
  } families[] = {
      {5,
       [](std::mt19937& random, int round) {
         const std::string kBytes =
             std::string("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\r\r\r\n\n\n") + '\0';
         std::string bytes;
         while (bytes.size() < 150000) bytes += kBytes[random() % kBytes.size()];
         if (round == 1) bytes.insert(90000, 1, '\x1A');
         if (round == 2) bytes.insert(120000, std::string(32767, 'L'));
         return bytes;
       }},
      {7,
       [](std::mt19937& random, int round) {
         const std::string kBytes = std::string("aaaaaaaaaaaaaaaa\r\r\r\n\n\n ") + '\0';
         std::string bytes;
         while (bytes.size() < 200000) {
           if (random() % 20000 == 0) {
             bytes += "x" + kCrLf + std::string(32760 + random() % 7, 'L') + kCrLf;  // long ones
           } else {
             bytes += kBytes[random() % kBytes.size()];
           }
         }
         if (round % 2 == 1) bytes.insert(100000 + random() % 60000, 1, '\x1A');
         if (round == 2) bytes += "x" + kCrLf + std::string(32767, 'L') + kCrLf;  // one too long
         return bytes;
       }},
  };
  int pipes = 0;
  for (const auto& family : families) {
    std::mt19937 random(family.seed);
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("seed " + std::to_string(family.seed) + ", round " + std::to_string(round));
      const std::string bytes = family.text(random, round);
      write_file("IN.TXT", bytes);
      const std::size_t room = 1 + static_cast<std::size_t>(round) * 40;
      const auto lines_of = [&](const std::string& name, bool views) {
        std::vector<std::string> lines;
        open_channel(files_, name, 3, Mode::kInput);
        if (views) {
          for (const auto& call : line_views_by_call(files_, 3, room))
            lines.insert(lines.end(), call.begin(), call.end());
          if (lines.empty() || lines.back().rfind("(error ", 0) != 0) lines.push_back("(end)");
        } else {
          try {
            while (!end_of_file(files_, 3)) lines.push_back(read_line(files_, 3));
            lines.push_back("(end)");
          } catch (const Error& e) {
            lines.push_back("(error " + std::to_string(error_number(e.code)) + ")");
          }
        }
        const LineEnds ends = line_ends_seen(files_, 3);
        lines.push_back(std::to_string(ends.carriage_return) + std::to_string(ends.lone_line_feed));
        close_channels(files_, {3});
        return lines;
      };
      const auto lines_of_pipe = [&](bool views) {
        const std::string pipe = "PIPE" + std::to_string(pipes++);
        EXPECT_EQ(mkfifo(path(pipe).c_str(), 0600), 0);
        std::thread writer([&] {
          std::ofstream out(path(pipe), std::ios::binary);
          out << bytes;
        });
        const std::vector<std::string> lines = lines_of(pipe, views);
        writer.join();
        return lines;
      };
      const std::vector<std::string> one_by_one = lines_of("IN.TXT", false);
      ASSERT_GT(one_by_one.size(), 1000u) << one_by_one[one_by_one.size() - 2] << one_by_one.back();
      EXPECT_TRUE(lines_of("IN.TXT", true) == one_by_one);
      EXPECT_TRUE(lines_of_pipe(false) == one_by_one);
      EXPECT_TRUE(lines_of_pipe(true) == one_by_one);
    }
  }
  std::string_view room[1];
  EXPECT_RAISES(read_lines(files_, 3, room), 52);
  signal(SIGPIPE, previous_sigpipe);
}

TEST_F(TextInputTest, InputReadsARegularFileInBlocksOf64KAndAPipeInBlocksOf512) {
  const auto read_sizes = [](const FakeHost& fake) {
    std::vector<long> sizes;
    for (const auto& call : fake.calls)
      if (call.kind == HostCall::kRead) sizes.push_back(call.result);
    return sizes;
  };
  {
    const std::string a(30000, 'a'), b(30000, 'b'), c(10000, 'c');
    write_file("IN.TXT", a + kCrLf + b + kCrLf + c + kCrLf + "d");
    FakeHost fake(board());
    FilesOver scoped(files_, fake, board_);
    open_channel(files_, "IN.TXT", 3, Mode::kInput);
    EXPECT_EQ(read_line(files_, 3), a);
    EXPECT_EQ(read_line(files_, 3), b);
    EXPECT_EQ(read_line(files_, 3), c);  // across two blocks
    EXPECT_EQ(read_line(files_, 3), "d");
    // The file is read to the length that its open gave: its end takes no read of its own.
    EXPECT_EQ(read_sizes(fake), (std::vector<long>{65536, 4471}));
    close_channels(files_, {3});
  }
  {
    // A file that grows after its open is read as it stood at the open.
    write_file("IN.TXT", "one\r\ntwo");
    open_channel(files_, "IN.TXT", 3, Mode::kInput);
    std::ofstream(path("IN.TXT"), std::ios::binary | std::ios::app) << "three\r\nfour";
    EXPECT_EQ(read_line(files_, 3), "one");
    EXPECT_EQ(read_line(files_, 3), "two");
    EXPECT_TRUE(end_of_file(files_, 3));
    close_channels(files_, {3});
  }
  // The other end of a pipe writes its 1100 bytes at once (below PIPE_BUF, so never split).
  ASSERT_EQ(mkfifo(path("PIPE.TXT").c_str(), 0600), 0);
  std::thread writer([this] {
    std::ofstream out(path("PIPE.TXT"), std::ios::binary);
    out << std::string(1100, 'a');
  });
  FakeHost fake(board());
  FilesOver scoped(files_, fake, board_);
  open_channel(files_, "PIPE.TXT", 3, Mode::kInput);
  EXPECT_EQ(read_line(files_, 3).size(), 1100u);
  writer.join();
  EXPECT_EQ(read_sizes(fake), (std::vector<long>{512, 512, 76, 0}));
}

TEST_F(TextInputTest, ACharacterDeviceFileReadsByteByByteAndSubIsOrdinary) {
  write_file("TTY.TXT", "A" + SUB + "B" + CR + LF + "C");
  FakeHost fake(board());
  fake.as_character_device("TTY.TXT");
  FilesOver scoped(files_, fake, board_);
  open_channel(files_, "TTY.TXT", 3, Mode::kInput);
  EXPECT_EQ(read_line(files_, 3), "A" + SUB + "B");
  EXPECT_EQ(read_line(files_, 3), "C");
  EXPECT_TRUE(end_of_file(files_, 3));
  for (const auto& call : fake.calls) {
    if (call.kind == HostCall::kRead) {
      EXPECT_LE(call.result, 1);
    }
  }
}

// A closed channel's record is kept for the next open and made anew: a listing read after one
// that ended in any unusual way, or after a channel of another kind, reads as it does first
// thing in a run, with the same host calls.
TEST_F(TextInputTest, AListingAfterAnyOtherChannelReadsAsTheFirstDoes) {
  struct Seen {
    std::vector<std::string> lines;
    bool carriage_return;
    bool lone_line_feed;
    std::int32_t length;
    std::vector<std::string> calls;  // those of NEXT.LST
  };
  write_file("NEXT.LST", "X" + CR + LF + "Y");
  const auto read_next = [&] {
    const std::size_t first_call = board_.calls.size();
    open_channel(files_, "NEXT.LST", 2, Mode::kInput, kRecordLengthNotGiven,
                 OpenFrom::kListingDirectory);
    Seen seen{};
    seen.length = file_length(files_, 2);
    while (!end_of_file(files_, 2)) seen.lines.push_back(read_line(files_, 2));
    seen.carriage_return = line_ends_seen(files_, 2).carriage_return;
    seen.lone_line_feed = line_ends_seen(files_, 2).lone_line_feed;
    close_channels(files_, {2});
    for (std::size_t i = first_call; i < board_.calls.size(); ++i) {
      if (board_.calls[i].path.find("NEXT.LST") != std::string::npos)
        seen.calls.push_back(board_.calls[i].name());
    }
    return seen;
  };
  const auto read_to_end = [&](int channel) {
    while (!end_of_file(files_, channel)) read_line(files_, channel);
  };
  const Seen first = read_next();
  ASSERT_EQ(first.lines, (std::vector<std::string>{"X", "Y"}));
  ASSERT_TRUE(first.carriage_return);

  std::string long_lines;  // one of them runs across the end of the first block
  while (long_lines.size() <= kRegularFileBlock) long_lines += std::string(97, 'a') + CR + LF;
  write_file("TTY.LST", "T" + CR + LF);
  board_.as_character_device("TTY.LST");
  struct Before {
    std::string bytes;
    std::function<void()> use;
    const char* note;
  };
  const Before cases[] = {
      {"A" + LF + "B" + LF,
       [&] {
         open_channel(files_, "PREV.LST", 2, Mode::kInput, kRecordLengthNotGiven,
                      OpenFrom::kListingDirectory);
         read_to_end(2);
       },
       "line feeds alone"},
      {"A" + NUL + "B" + CR + LF,
       [&] {
         open_channel(files_, "PREV.LST", 2, Mode::kInput, kRecordLengthNotGiven,
                      OpenFrom::kListingDirectory);
         read_to_end(2);
       },
       "a NUL: the line put together apart"},
      {"A" + CR + LF + SUB + "B" + CR + LF,
       [&] {
         open_channel(files_, "PREV.LST", 2, Mode::kInput, kRecordLengthNotGiven,
                      OpenFrom::kListingDirectory);
         read_to_end(2);
       },
       "Ctrl-Z"},
      {"ABCDEF" + CR + LF + "G" + CR + LF,
       [&] {
         board_.shorten(HostCall::kRead, 3, "PREV.LST");
         open_channel(files_, "PREV.LST", 2, Mode::kInput, kRecordLengthNotGiven,
                      OpenFrom::kListingDirectory);
         read_to_end(2);
       },
       "a short read"},
      {"A" + CR + LF + "B" + CR + LF,
       [&] {
         open_channel(files_, "PREV.LST", 2, Mode::kInput, kRecordLengthNotGiven,
                      OpenFrom::kListingDirectory);
         read_line(files_, 2);
       },
       "left part read"},
      {long_lines,
       [&] {
         open_channel(files_, "PREV.LST", 2, Mode::kInput, kRecordLengthNotGiven,
                      OpenFrom::kListingDirectory);
         read_to_end(2);
       },
       "lines past the first block"},
      {"A" + CR + LF,
       [&] {
         open_channel(files_, "PREV.LST", 2, Mode::kInput, kRecordLengthNotGiven,
                      OpenFrom::kListingDirectory);
         read_to_end(2);
         board_.fail(HostCall::kClose, EIO, "PREV.LST");
         EXPECT_RAISES(close_channels(files_, {2}), 57);
       },
       "a failed close"},
      {"ABCDEFGH",
       [&] {
         open_channel(files_, "PREV.LST", 2, Mode::kRecords, 4);
         std::uint8_t record[4];
         read_record(files_, 2, 3, record, 4);
       },
       "a records file read past its end"},
      {"",
       [&] {
         open_channel(files_, "PREV.LST", 2, Mode::kOutput);
         text_write(files_, 2, "OUT", true);
       },
       "an output file"},
      {"",
       [&] {
         open_channel(files_, "TTY.LST", 2, Mode::kInput);
         read_to_end(2);
       },
       "a character device"},
  };
  for (const Before& c : cases) {
    SCOPED_TRACE(c.note);
    write_file("PREV.LST", c.bytes);
    c.use();
    close_channels(files_, {2});
    const Seen next = read_next();
    EXPECT_EQ(next.lines, first.lines);
    EXPECT_EQ(next.carriage_return, first.carriage_return);
    EXPECT_EQ(next.lone_line_feed, first.lone_line_feed);
    EXPECT_EQ(next.length, first.length);
    EXPECT_EQ(next.calls, first.calls);
  }
}

}  // namespace
}  // namespace veskar
