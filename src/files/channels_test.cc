#include "files/channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "files/channel_fixture_for_tests.h"
#include "files/fake_host.h"
#include "files/host.h"
#include "tests/expect_error.h"

namespace veskar {
namespace {

class ChannelsTest : public ChannelFixture {};

// --- Reading ---------------------------------------------------------------------------------

const std::string CR = "\r", LF = "\n", NUL = std::string(1, '\0'), SUB = "\x1a";

struct ReadCase {
  std::string bytes;
  std::vector<std::string> lines;
  const char* note;
};

TEST_F(ChannelsTest, ReadingTable) {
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
    open_channel("IN.TXT", 3, Mode::kInput);
    std::vector<std::string> lines;
    while (!end_of_file(3)) lines.push_back(read_line(3));
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(end_of_file(3));
    EXPECT_RAISES(read_line(3), 62);
    close_channels({3});
  }
}

TEST_F(ChannelsTest, LineEndsSeen) {
  const struct {
    std::string bytes;
    bool carriage_return;
    bool lone_line_feed;
  } cases[] = {
      {"A" + CR + LF + "B" + CR + LF, true, false},
      {"A" + LF + "B" + LF, false, true},
      {"A" + CR + LF + "B" + LF, true, true},  // mixed
      {"A" + CR + "B", true, false},
      {"A", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    write_file("IN.TXT", c.bytes);
    open_channel("IN.TXT", 3, Mode::kInput);
    while (!end_of_file(3)) read_line(3);
    const LineEnds seen = line_ends_seen(3);
    EXPECT_EQ(seen.carriage_return, c.carriage_return);
    EXPECT_EQ(seen.lone_line_feed, c.lone_line_feed);
    close_channels({3});
  }
}

TEST_F(ChannelsTest, EndOfFileIsTrueRightAfterTheLineBeforeSub) {
  write_file("IN.TXT", "A" + CR + LF + SUB + "B" + CR + LF);
  FakeHost fake;
  ScopedHost scoped(fake);
  open_channel("IN.TXT", 3, Mode::kInput);
  EXPECT_FALSE(end_of_file(3));
  EXPECT_EQ(read_line(3), "A");
  EXPECT_TRUE(end_of_file(3));
  EXPECT_EQ(fake.trace({"read"}).size(), 1u);  // once cleared, the file is not asked again
  EXPECT_TRUE(end_of_file(3));
  EXPECT_EQ(fake.trace({"read"}).size(), 1u);
}

TEST_F(ChannelsTest, LongLines) {
  write_file("IN.TXT", std::string(600, 'a') + kCrLf + std::string(32766, 'b') + kCrLf +
                           std::string(32767, 'c') + kCrLf);
  open_channel("IN.TXT", 3, Mode::kInput);
  EXPECT_EQ(read_line(3), std::string(600, 'a'));
  EXPECT_EQ(read_line(3), std::string(32766, 'b'));
  EXPECT_RAISES(read_line(3), 5);
}

// The lines of each read_line_views call in turn, with room for `room` lines a call; an error
// ends the list as "(error N)".
std::vector<std::vector<std::string>> line_views_by_call(int channel, std::size_t room) {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string_view> lines(room);
  try {
    for (std::size_t count; (count = read_line_views(channel, lines)) != 0;)
      calls.emplace_back(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
  } catch (const Error& e) {
    calls.push_back({"(error " + std::to_string(error_number(e.code)) + ")"});
  }
  return calls;
}

// A call gives the first line by the full rules and then only the plain lines of the block
// after it, each with its CR and the byte after that in the block: anything else waits for the
// next call, so that an error only ever comes first in a call.
TEST_F(ChannelsTest, LineViewsTable) {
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
    open_channel("IN.TXT", 3, Mode::kInput);
    EXPECT_TRUE(line_views_by_call(3, c.room) == c.calls);
    close_channels({3});
  }
}

// The line ends and the errors are those of the one-by-one reading: the same flags, and the
// same errors at the same line, on a pipe (blocks of 512) as on a regular file.
TEST_F(ChannelsTest, LineViewsMatchTheOneByOneReading) {
  const auto previous_sigpipe = signal(SIGPIPE, SIG_IGN);
  std::mt19937 random(5);
  const std::string kBytes = std::string("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\r\r\r\n\n\n") + '\0';
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string bytes;
    while (bytes.size() < 150000) bytes += kBytes[random() % kBytes.size()];
    if (round == 1) bytes.insert(90000, 1, '\x1A');
    if (round == 2) bytes.insert(120000, std::string(32767, 'L'));
    write_file("IN.TXT", bytes);
    const auto lines_of = [&](const std::string& name, bool views) {
      std::vector<std::string> lines;
      open_channel(name, 3, Mode::kInput);
      if (views) {
        for (const auto& call : line_views_by_call(3, 1 + static_cast<std::size_t>(round) * 40))
          lines.insert(lines.end(), call.begin(), call.end());
      } else {
        try {
          while (!end_of_file(3)) lines.push_back(read_line(3));
        } catch (const Error& e) {
          lines.push_back("(error " + std::to_string(error_number(e.code)) + ")");
        }
      }
      const LineEnds ends = line_ends_seen(3);
      lines.push_back(std::to_string(ends.carriage_return) + std::to_string(ends.lone_line_feed));
      close_channels({3});
      return lines;
    };
    const std::vector<std::string> one_by_one = lines_of("IN.TXT", false);
    EXPECT_GT(one_by_one.size(), 1000u);
    EXPECT_TRUE(lines_of("IN.TXT", true) == one_by_one);
    const std::string pipe = "PIPE" + std::to_string(round);
    ASSERT_EQ(mkfifo(path(pipe).c_str(), 0600), 0);
    std::thread writer([&] {
      std::ofstream out(path(pipe), std::ios::binary);
      out << bytes;
    });
    EXPECT_TRUE(lines_of(pipe, true) == one_by_one);
    writer.join();
  }
  std::string_view room[1];
  EXPECT_RAISES(read_line_views(3, room), 52);
  signal(SIGPIPE, previous_sigpipe);
}

TEST_F(ChannelsTest, InputReadsARegularFileInBlocksOf64KAndAPipeInBlocksOf512) {
  const auto read_sizes = [](const FakeHost& fake) {
    std::vector<long> sizes;
    for (const auto& call : fake.calls)
      if (call.name == "read") sizes.push_back(call.result);
    return sizes;
  };
  {
    const std::string a(30000, 'a'), b(30000, 'b'), c(10000, 'c');
    write_file("IN.TXT", a + kCrLf + b + kCrLf + c + kCrLf + "d");
    FakeHost fake;
    ScopedHost scoped(fake);
    open_channel("IN.TXT", 3, Mode::kInput);
    EXPECT_EQ(read_line(3), a);
    EXPECT_EQ(read_line(3), b);
    EXPECT_EQ(read_line(3), c);  // across two blocks
    EXPECT_EQ(read_line(3), "d");
    EXPECT_EQ(read_sizes(fake), (std::vector<long>{65536, 4471, 0}));
    close_channels({3});
  }
  // The other end of a pipe writes its 1100 bytes at once (below PIPE_BUF, so never split).
  ASSERT_EQ(mkfifo(path("PIPE.TXT").c_str(), 0600), 0);
  std::thread writer([this] {
    std::ofstream out(path("PIPE.TXT"), std::ios::binary);
    out << std::string(1100, 'a');
  });
  FakeHost fake;
  ScopedHost scoped(fake);
  open_channel("PIPE.TXT", 3, Mode::kInput);
  EXPECT_EQ(read_line(3).size(), 1100u);
  writer.join();
  EXPECT_EQ(read_sizes(fake), (std::vector<long>{512, 512, 76, 0}));
}

// Lines read in place from big blocks follow the same rules as lines put together a byte at a
// time: random text full of the bytes with rules of their own, long lines among them, read
// from a regular file and from a pipe (which is read in blocks of 512), gives the same lines.
TEST_F(ChannelsTest, ARegularFileReadsTheSameLinesAsAPipe) {
  // A read that stops at an error leaves the writer with a pipe that nobody reads.
  const auto previous_sigpipe = signal(SIGPIPE, SIG_IGN);
  std::mt19937 random(7);
  const std::string kBytes = std::string("aaaaaaaaaaaaaaaa\r\r\r\n\n\n ") + '\0';
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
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
    write_file("IN.TXT", bytes);
    const auto lines_of = [&](const char* name) {
      std::vector<std::string> lines;
      open_channel(name, 3, Mode::kInput);
      try {
        while (!end_of_file(3)) lines.push_back(read_line(3));
        lines.push_back("(end)");
      } catch (const Error& e) {
        lines.push_back("(error " + std::to_string(error_number(e.code)) + ")");
      }
      const LineEnds ends = line_ends_seen(3);
      lines.push_back(std::to_string(ends.carriage_return) + std::to_string(ends.lone_line_feed));
      close_channels({3});
      return lines;
    };
    const std::vector<std::string> from_file = lines_of("IN.TXT");
    const std::string pipe = path("PIPE" + std::to_string(round));
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] {
      std::ofstream out(pipe, std::ios::binary);
      out << bytes;
    });
    const std::vector<std::string> from_pipe = lines_of(("PIPE" + std::to_string(round)).c_str());
    writer.join();
    EXPECT_GT(from_file.size(), 1000u) << from_file[from_file.size() - 2] << from_file.back();
    EXPECT_TRUE(from_file == from_pipe);
  }
  signal(SIGPIPE, previous_sigpipe);
}

TEST_F(ChannelsTest, TheLineEndsSeenAreKept) {
  struct Case {
    std::string bytes;
    bool carriage_return;
    bool lone_line_feed;
  };
  const Case cases[] = {
      {"A\r\nB\r\n", true, false},
      {"A\nB\n", false, true},
      {"A\r\nB\nC\r\n", true, true},
      {"A", false, false},
  };
  for (const Case& c : cases) {
    write_file("IN.TXT", c.bytes);
    open_channel("IN.TXT", 3, Mode::kInput);
    EXPECT_FALSE(line_ends_seen(3).carriage_return);
    while (!end_of_file(3)) read_line(3);
    EXPECT_EQ(line_ends_seen(3).carriage_return, c.carriage_return) << c.bytes;
    EXPECT_EQ(line_ends_seen(3).lone_line_feed, c.lone_line_feed) << c.bytes;
    close_channels({3});
  }
  EXPECT_RAISES(line_ends_seen(3), 52);
}

TEST_F(ChannelsTest, TheDriveTableAndListingsAreReadOnceWhileAChannelStaysOpen) {
  fs::create_directory(path("lists"));
  for (int i = 0; i < 5; ++i) write_file("lists/area" + std::to_string(i) + ".lst", "X\r\n");
  FakeHost fake;
  fake.cwd = dir_;
  ScopedHost scoped(fake);
  write_file("DB.DAT", "");
  open_channel("DB.DAT", 1, Mode::kRecords);
  const std::size_t before = fake.calls.size();
  for (int i = 0; i < 5; ++i) {
    open_channel("LISTS\\AREA" + std::to_string(i) + ".LST", 3, Mode::kInput);
    EXPECT_EQ(read_line(3), "X");
    close_channels({3});
  }
  std::vector<std::string> made;
  for (std::size_t i = before; i < fake.calls.size(); ++i) made.push_back(fake.calls[i].name);
  const std::vector<std::string> one_area = {"open", "fstat", "read", "close"};
  std::vector<std::string> expected = {"list_directory"};  // the lists directory, once
  for (int i = 0; i < 5; ++i) expected.insert(expected.end(), one_area.begin(), one_area.end());
  EXPECT_EQ(made, expected);
}

TEST_F(ChannelsTest, AnInputOpenTriesTheExactSpellingBeforeListingTheDirectory) {
  fs::create_directory(path("LISTS"));
  write_file("LISTS/AREA1.LST", "1\r\n");
  write_file("LISTS/area2.lst", "2\r\n");
  FakeHost fake;
  fake.cwd = dir_;
  ScopedHost scoped(fake);
  write_file("DB.DAT", "");
  open_channel("DB.DAT", 1, Mode::kRecords);
  const auto calls_of = [&](const std::string& name) {
    const std::size_t before = fake.calls.size();
    open_channel(name, 3, Mode::kInput);
    const Bytes line = read_line(3);
    close_channels({3});
    std::vector<std::string> made;
    for (std::size_t i = before; i < fake.calls.size(); ++i) made.push_back(fake.calls[i].name);
    return std::make_pair(line, made);
  };
  // Found as spelt: the directory is never listed.
  EXPECT_EQ(calls_of("LISTS\\AREA1.LST"),
            std::make_pair(Bytes("1"), std::vector<std::string>{"open", "fstat", "read", "close"}));
  // Missing as spelt: the listing gives the spelling, once; later names go by the listing.
  EXPECT_EQ(calls_of("LISTS\\AREA2.LST"),
            std::make_pair(Bytes("2"), std::vector<std::string>{"open", "list_directory", "open",
                                                                "fstat", "read", "close"}));
  EXPECT_EQ(calls_of("LISTS\\AREA1.LST"),
            std::make_pair(Bytes("1"), std::vector<std::string>{"open", "fstat", "read", "close"}));
  // Missing under every spelling: the error names the path as resolved.
  try {
    open_channel("LISTS\\AREA3.LST", 3, Mode::kInput);
    ADD_FAILURE() << "opened a missing file";
  } catch (const Error& e) {
    EXPECT_EQ(error_number(e.code), 53);
    EXPECT_EQ(e.context.host_path, dir_ + "/LISTS/AREA3.LST");
  }
  close_channels({1});
}

TEST_F(ChannelsTest, ACharacterDeviceFileReadsByteByByteAndSubIsOrdinary) {
  write_file("TTY.TXT", "A" + SUB + "B" + CR + LF + "C");
  FakeHost fake;
  fake.as_character_device("TTY.TXT");
  ScopedHost scoped(fake);
  open_channel("TTY.TXT", 3, Mode::kInput);
  EXPECT_EQ(read_line(3), "A" + SUB + "B");
  EXPECT_EQ(read_line(3), "C");
  EXPECT_TRUE(end_of_file(3));
  for (const auto& call : fake.calls) {
    if (call.name == "read") {
      EXPECT_LE(call.result, 1);
    }
  }
}

// --- Writing ---------------------------------------------------------------------------------

TEST_F(ChannelsTest, WritingExamples) {
  open_channel("OUT.BBS", 2, Mode::kOutput);
  text_write(2, "X", false);
  text_write(2, "Y", true);
  text_write(2, std::string(1000, 'z'), true);
  close_channels({2});
  EXPECT_EQ(read_file("OUT.BBS"), "XY" + kCrLf + std::string(1000, 'z') + kCrLf);
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BBS"});
}

TEST_F(ChannelsTest, ExistingFileClosedWithoutAWriteIsEmptyAndWithOneLineHoldsIt) {
  write_file("OUT.BBS", "0123456789");
  open_channel("OUT.BBS", 2, Mode::kOutput);
  close_channels({2});
  EXPECT_EQ(read_file("OUT.BBS"), "");
  write_file("OUT.BBS", "0123456789");
  open_channel("OUT.BBS", 2, Mode::kOutput);
  text_write(2, "AB", true);
  close_channels({2});
  EXPECT_EQ(read_file("OUT.BBS"), "AB" + kCrLf);
}

TEST_F(ChannelsTest, WriteOutsAreBlocksOf512OneCallEach) {
  FakeHost fake;
  ScopedHost scoped(fake);
  open_channel("OUT.BBS", 2, Mode::kOutput);
  text_write(2, std::string(512, 'a'), false);
  EXPECT_TRUE(fake.trace({"write"}).empty());  // a full buffer waits for the next byte
  text_write(2, std::string(700, 'b'), true);
  EXPECT_EQ(file_length(2), 512 + 700 + 2);  // written out first
  close_channels({2});
  std::vector<long> sizes;
  for (const auto& call : fake.calls)
    if (call.name == "write") sizes.push_back(call.result);
  EXPECT_EQ(sizes, (std::vector<long>{512, 512, 190}));
}

// --- Records ---------------------------------------------------------------------------------

TEST_F(ChannelsTest, RecordsExamples) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  write_file("FAREA.DAT", bytes);
  open_records_read_only("FAREA.DAT", 1, 1280);
  EXPECT_EQ(file_length(1), 3000);
  std::vector<std::uint8_t> record(1280, 0xFF);
  read_record(1, 3, record.data(), 1280);
  EXPECT_EQ(std::string(record.begin(), record.begin() + 440), bytes.substr(2560));
  EXPECT_EQ(std::string(record.begin() + 440, record.end()), std::string(840, '\0'));
  EXPECT_TRUE(end_of_file(1));  // the short record cleared data-remains
  std::fill(record.begin(), record.end(), 0xFF);
  read_record(1, 4, record.data(), 1280);
  EXPECT_EQ(std::string(record.begin(), record.end()), std::string(1280, '\0'));
  read_record(1, 1, record.data(), 1280);
  EXPECT_EQ(std::string(record.begin(), record.end()), bytes.substr(0, 1280));
  EXPECT_RAISES(read_record(1, 0, record.data(), 1280), 63);
  EXPECT_RAISES(read_record(1, 1, record.data(), 1281), 59);
  // 3355444 * 1280 passes 2^32: the position does not fit in 32 bits. One record less fits.
  EXPECT_RAISES(read_record(1, 3355445, record.data(), 1280), 63);
  read_record(1, 3355444, record.data(), 1280);
  write_file("IN.TXT", "x");
  open_channel("IN.TXT", 3, Mode::kInput);
  EXPECT_RAISES(read_record(3, 1, record.data(), 10), 54);
}

TEST_F(ChannelsTest, TheRecordsOpenOnlyReadsAndNeverCreates) {
  EXPECT_RAISES(open_records_read_only("MISSING.DAT", 1, 1280), 53);
  EXPECT_FALSE(fs::exists(path("MISSING.DAT")));
  EXPECT_RAISES(open_records_read_only("NODIR\\X.DAT", 1, 1280), 76);
}

// --- Open checks and outcomes ----------------------------------------------------------------

TEST_F(ChannelsTest, OpenChecksInOrder) {
  write_file("IN.TXT", "x");
  EXPECT_RAISES(open_channel("", 1, Mode::kInput), 52);
  EXPECT_RAISES(open_channel("IN.TXT", 0, Mode::kInput), 52);
  EXPECT_RAISES(open_channel("IN.TXT", 256, Mode::kInput), 52);
  EXPECT_RAISES(open_channel("BAD*.TXT", 0, Mode::kInput), 64);  // the name comes first
  EXPECT_RAISES(open_channel("IN.TXT", 1, Mode::kRecords, 0), 5);
  EXPECT_RAISES(open_channel("IN.TXT", 1, Mode::kRecords, -2), 5);
  open_channel("IN.TXT", 3, Mode::kInput);
  EXPECT_RAISES(open_channel("IN.TXT", 3, Mode::kInput), 55);
  open_channel("IN.TXT", 4, Mode::kInput);  // input makes no such check
  close_channels({3, 4});
  close_channels({3, 9, 0, 300});  // free channels are skipped
}

TEST_F(ChannelsTest, OutputOfANameThatAChannelHoldsInAnySpelling) {
  // C: is the test's directory, and the working directory is BBS below it.
  fs::create_directory(path("BBS"));
  write_file("BBS/IN.TXT", "x");
  board_.environment["VESKAR_DRIVE_C"] = dir_;
  board_.cwd = path("BBS");
  open_channel("IN.TXT", 3, Mode::kInput);
  EXPECT_RAISES(open_channel("in.txt", 2, Mode::kOutput), 55);
  EXPECT_RAISES(open_channel("\\BBS\\IN.TXT", 2, Mode::kOutput), 55);
  EXPECT_RAISES(open_channel("c:\\bbs\\in.txt", 2, Mode::kOutput), 55);
  open_channel("OUT.BBS", 2, Mode::kOutput);
  EXPECT_RAISES(open_channel("out.bbs", 5, Mode::kOutput), 55);
  abandon_all();
}

TEST_F(ChannelsTest, OperationsOnAFreeChannelOrTheWrongMode) {
  std::uint8_t record[4];
  EXPECT_RAISES(end_of_file(5), 52);
  EXPECT_RAISES(read_line(5), 52);
  EXPECT_RAISES(text_write(5, "x", true), 52);
  EXPECT_RAISES(read_record(5, 1, record, 4), 52);
  EXPECT_RAISES(file_length(5), 52);
  EXPECT_RAISES(end_of_file(0), 52);
  open_channel("OUT.BBS", 2, Mode::kOutput);
  EXPECT_RAISES(end_of_file(2), 54);
  EXPECT_RAISES(read_line(2), 62);
  write_file("IN.TXT", "x");
  open_channel("IN.TXT", 3, Mode::kInput);
  EXPECT_RAISES(text_write(3, "x", true), 54);
}

TEST_F(ChannelsTest, OpenOutcomesThroughTheSeam) {
  write_file("IN.TXT", "x");
  write_file("OUT.BBS", "old");
  struct Case {
    const char* name;
    Mode mode;
    int error;  // injected at the open of the file
    int expected;
  };
  const Case cases[] = {
      {"IN.TXT", Mode::kInput, ENOENT, 53},    {"IN.TXT", Mode::kInput, EACCES, 75},
      {"IN.TXT", Mode::kInput, ETXTBSY, 70},   {"IN.TXT", Mode::kInput, EMFILE, 53},
      {"IN.TXT", Mode::kInput, ENOMEM, 7},     {"IN.TXT", Mode::kInput, EROFS, 70},
      {"IN.TXT", Mode::kInput, EIO, 57},       {"IN.TXT", Mode::kInput, ENXIO, 68},
      {"IN.TXT", Mode::kInput, ENOMEDIUM, 71}, {"IN.TXT", Mode::kInput, EMEDIUMTYPE, 72},
      {"IN.TXT", Mode::kInput, ENOTDIR, 76},   {"OUT.BBS", Mode::kOutput, EACCES, 75},
      {"OUT.BBS", Mode::kOutput, ETXTBSY, 70}, {"OUT.BBS", Mode::kOutput, EMFILE, 67},
      {"OUT.BBS", Mode::kOutput, EROFS, 70},   {"OUT.BBS", Mode::kOutput, EIO, 57},
      {"IN.TXT", Mode::kRecords, ENOMEM, 7},
  };
  for (const Case& c : cases) {
    FakeHost fake;
    ScopedHost scoped(fake);
    fake.fail("open", c.error, c.name);
    SCOPED_TRACE(std::string(c.name) + " errno " + std::to_string(c.error));
    EXPECT_RAISES(open_channel(c.name, 1, c.mode), c.expected);
    release_all();
  }
  EXPECT_EQ(read_file("OUT.BBS"), "old");
  EXPECT_EQ(entries(), (std::vector<std::string>{"IN.TXT", "OUT.BBS"}));
}

TEST_F(ChannelsTest, MissingFilesAndDirectories) {
  fs::create_directory(path("SUB"));
  EXPECT_RAISES(open_channel("MISSING.TXT", 3, Mode::kInput), 53);
  EXPECT_RAISES(open_channel("NODIR\\X.TXT", 3, Mode::kInput), 76);
  EXPECT_RAISES(open_channel("NODIR\\X.BBS", 2, Mode::kOutput), 76);
  EXPECT_RAISES(open_channel("SUB", 3, Mode::kInput), 75);  // a directory opened as a file
  EXPECT_RAISES(open_channel("SUB", 2, Mode::kOutput), 75);
  // A drive that is not there is "any other failure" of the open, by mode; nothing is made.
  EXPECT_RAISES(open_channel("Q:\\X.TXT", 3, Mode::kInput), 53);
  EXPECT_RAISES(open_channel("Q:\\X.BBS", 2, Mode::kOutput), 67);
  EXPECT_RAISES(open_records_read_only("Q:\\FAREA.DAT", 1, 1280), 53);
  EXPECT_EQ(entries(), std::vector<std::string>{"SUB"});
}

// Each failure carries what a diagnostic needs: the operation, the name as given and as
// resolved, the host path reached, the host's errno, or the drive that is not mapped.
TEST_F(ChannelsTest, ErrorsCarryTheirContext) {
  write_file("IN.TXT", "line");
  write_file("OUT.BBS", "old");
  // The scratch directory as the name rules spell it, below drive C:.
  std::string below = dir_;
  std::replace(below.begin(), below.end(), '/', '\\');
  const std::string c_dir = "C:" + below + "\\";
  struct Case {
    const char* note;
    const char* fail_call;  // a host call made to fail, or nullptr
    int fail_errno;
    std::function<void(FakeHost&)> act;
    int expected;
    ErrorContext context;
  };
  std::string deep;
  for (int i = 0; i < 70; ++i) deep += "A\\";
  const Case cases[] = {
      {"missing file",
       nullptr,
       0,
       [](FakeHost&) { open_channel("MISSING.TXT", 3, Mode::kInput); },
       53,
       {Operation::kOpen, "MISSING.TXT", c_dir + "MISSING.TXT", path("MISSING.TXT"), ENOENT,
        Cause::kNone}},
      {"missing directory",
       nullptr,
       0,
       [](FakeHost&) { open_channel("NODIR\\X.TXT", 3, Mode::kInput); },
       76,
       {Operation::kOpen, "NODIR\\X.TXT", c_dir + "NODIR\\X.TXT", path("NODIR/X.TXT"), ENOENT,
        Cause::kNone}},
      {"relative name on a missing drive",
       nullptr,
       0,
       [](FakeHost&) { open_channel("F:X.TXT", 3, Mode::kInput); },
       68,
       {Operation::kResolve, "F:X.TXT", "", "", 0, Cause::kNoSuchDrive}},
      {"absolute name on a missing drive",
       nullptr,
       0,
       [](FakeHost&) { open_channel("q:\\x.txt", 3, Mode::kInput); },
       53,
       {Operation::kOpen, "q:\\x.txt", "Q:\\X.TXT", "", 0, Cause::kNoSuchDrive}},
      {"output on a missing drive",
       nullptr,
       0,
       [](FakeHost&) { open_channel("Q:\\X.BBS", 2, Mode::kOutput); },
       67,
       {Operation::kOpen, "Q:\\X.BBS", "Q:\\X.BBS", "", 0, Cause::kNoSuchDrive}},
      {"refused access",
       "open",
       EACCES,
       [](FakeHost&) { open_channel("in.txt", 3, Mode::kInput); },
       75,
       {Operation::kOpen, "in.txt", c_dir + "IN.TXT", path("IN.TXT"), EACCES, Cause::kNone}},
      {"failing read",
       "read",
       EIO,
       [](FakeHost&) {
         open_channel("IN.TXT", 3, Mode::kInput);
         read_line(3);
       },
       57,
       {Operation::kRead, "IN.TXT", c_dir + "IN.TXT", path("IN.TXT"), EIO, Cause::kNone}},
      {"failing write",
       "write",
       EIO,
       [](FakeHost&) {
         open_channel("OUT.BBS", 2, Mode::kOutput);
         text_write(2, std::string(600, 'x'), false);
       },
       57,
       {Operation::kWrite, "OUT.BBS", c_dir + "OUT.BBS", path("OUT.BBS"), EIO, Cause::kNone}},
      {"failing commit",
       "rename",
       EROFS,
       [](FakeHost&) {
         open_channel("OUT.BBS", 2, Mode::kOutput);
         close_channels({2});
       },
       70,
       {Operation::kClose, "OUT.BBS", c_dir + "OUT.BBS", path("OUT.BBS"), EROFS, Cause::kNone}},
      {"bad name",
       nullptr,
       0,
       [](FakeHost&) { open_channel("BAD*.TXT", 3, Mode::kInput); },
       64,
       {Operation::kResolve, "BAD*.TXT", "", "", 0, Cause::kNone}},
      {"name too long",
       nullptr,
       0,
       [&](FakeHost&) { open_channel(deep + "X.TXT", 3, Mode::kInput); },
       64,
       {Operation::kResolve, deep + "X.TXT", "", "", 0, Cause::kNameTooLong}},
      {"relative name on a drive mapped to no directory",
       nullptr,
       0,
       [](FakeHost& f) {
         f.environment["VESKAR_DRIVE_F"] = "/no/such/directory";
         open_channel("F:X.TXT", 3, Mode::kInput);
       },
       68,
       {Operation::kResolve, "F:X.TXT", "", "", 0, Cause::kDriveNotADirectory}},
      {"absolute name on a drive mapped to no directory",
       nullptr,
       0,
       [](FakeHost& f) {
         f.environment["VESKAR_DRIVE_F"] = "/no/such/directory";
         open_channel("F:\\X.TXT", 3, Mode::kInput);
       },
       53,
       {Operation::kOpen, "F:\\X.TXT", "F:\\X.TXT", "", 0, Cause::kDriveNotADirectory}},
      {"reading past the end of a file of line feeds alone",
       nullptr,
       0,
       [this](FakeHost&) {
         write_file("LF.TXT", "A\nB\n");
         open_channel("LF.TXT", 3, Mode::kInput);
         read_line(3);
         read_line(3);
       },
       62,
       {Operation::kRead, "LF.TXT", c_dir + "LF.TXT", path("LF.TXT"), 0, Cause::kNone, true}},
      {"reading past the end of a file of CR LF lines",
       nullptr,
       0,
       [this](FakeHost&) {
         write_file("CRLF.TXT", "A\r\nB\nC\r\n");
         open_channel("CRLF.TXT", 3, Mode::kInput);
         for (;;) read_line(3);
       },
       62,
       {Operation::kRead, "CRLF.TXT", c_dir + "CRLF.TXT", path("CRLF.TXT"), 0, Cause::kNone,
        false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    FakeHost fake;
    ScopedHost scoped(fake);
    if (c.fail_call != nullptr) fake.fail(c.fail_call, c.fail_errno);
    std::optional<Error> raised;
    try {
      c.act(fake);
    } catch (const Error& e) {
      raised = e;
    }
    ASSERT_TRUE(raised);
    EXPECT_EQ(error_number(raised->code), c.expected);
    const ErrorContext& got = raised->context;
    EXPECT_EQ(got.operation, c.context.operation);
    EXPECT_EQ(got.given_name, c.context.given_name);
    EXPECT_EQ(got.resolved_name, c.context.resolved_name);
    EXPECT_EQ(got.host_path, c.context.host_path);
    EXPECT_EQ(got.host_errno, c.context.host_errno);
    EXPECT_EQ(got.cause, c.context.cause);
    EXPECT_EQ(got.line_feeds_alone, c.context.line_feeds_alone);
    release_all();
  }
  EXPECT_EQ(read_file("OUT.BBS"), "old");
}

TEST_F(ChannelsTest, RefusedTransfersGiveTheirErrors) {
  write_file("IN.TXT", "line");
  struct Case {
    int error;
    bool character_device;
    int expected;
  };
  const Case cases[] = {
      {EIO, false, 57},  {EACCES, false, 75},      {EAGAIN, false, 70},    {EINVAL, false, 75},
      {EIO, true, 57},   {ENOMEDIUM, true, 24},    {ENOMEDIUM, false, 71}, {EINVAL, true, 57},
      {EPIPE, true, 25}, {EMEDIUMTYPE, false, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("errno " + std::to_string(c.error));
    FakeHost fake;
    if (c.character_device) fake.as_character_device("IN.TXT");
    ScopedHost scoped(fake);
    fake.fail("read", c.error);
    open_channel("IN.TXT", 3, Mode::kInput);
    EXPECT_RAISES(read_line(3), c.expected);
    release_all();
  }
  // Writes: refused ones keep the channel; a printer out of paper is 27.
  const Case writes[] = {{EACCES, false, 75},
                         {EIO, false, 57},
                         {ENOSPC, true, 27},
                         {EPIPE, true, 25},
                         {ETIMEDOUT, true, 24}};
  for (const Case& c : writes) {
    SCOPED_TRACE("write errno " + std::to_string(c.error));
    FakeHost fake;
    fake.redirect("/dev/lp0", path("PRINTER"));
    write_file("PRINTER", "");
    ScopedHost scoped(fake);
    fake.fail("write", c.error);
    open_channel(c.character_device ? "LPT1:" : "OUT.BBS", 2, Mode::kOutput);
    EXPECT_RAISES(text_write(2, std::string(600, 'x'), false), c.expected);
    EXPECT_NO_THROW(file_length(2));  // refused, not full: the channel stays open
    release_all();
  }
  EXPECT_FALSE(fs::exists(path("OUT.BBS")));
}

// --- The bulletin under faults ---------------------------------------------------------------

// A bulletin with a second link is written in place: the new bytes wait in a spill file
// until the commit, which reserves the room first and copies them with the ending signals
// held back. The other name sees the new bytes, and the link stays.
TEST_F(ChannelsTest, InPlaceOutputKeepsTheOldBytesUntilTheCommit) {
  write_file("OUT.BBS", std::string(3000, 'o'));
  fs::create_hard_link(path("OUT.BBS"), path("LINK.BBS"));
  FakeHost fake;
  ScopedHost scoped(fake);
  open_channel("OUT.BBS", 2, Mode::kOutput);
  text_write(2, std::string(2000, 'n'), true);
  EXPECT_EQ(read_file("LINK.BBS"), std::string(3000, 'o'));
  close_channels({2});
  EXPECT_EQ(read_file("LINK.BBS"), std::string(2000, 'n') + kCrLf);
  EXPECT_EQ(fs::hard_link_count(path("OUT.BBS")), 2u);
  std::vector<std::string> on_target;
  for (const std::string& line : fake.trace(
           {"reserve", "hold_signals", "write", "ftruncate", "fsync", "let_signals_through"}))
    if (line.find("OUT.BBS") != std::string::npos || line.find("signals") != std::string::npos)
      on_target.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(on_target, (std::vector<std::string>{"reserve", "hold_signals", "write", "ftruncate",
                                                 "fsync", "let_signals_through"}));

  // Where the temporary directory has no unnamed files, the spill file is removed at once.
  FakeHost named;
  named.no_unnamed_files = true;
  ScopedHost scoped_named(named);
  open_channel("OUT.BBS", 2, Mode::kOutput);
  const std::vector<std::string> spills = named.trace({"unlink"});
  ASSERT_EQ(spills.size(), 1u);
  EXPECT_FALSE(fs::exists(spills[0].substr(std::string("unlink ").size())));
  text_write(2, "again", true);
  close_channels({2});
  EXPECT_EQ(read_file("LINK.BBS"), "again" + kCrLf);
}

// Every way the run can fail before the commit, and a full disk at the reservation, leaves
// the target byte for byte. A file system that cannot reserve is written all the same.
TEST_F(ChannelsTest, InPlaceOutputThatFailsLeavesTheTargetByteForByte) {
  const std::string old(1000, 'o');
  struct Case {
    const char* call;
    int error;
    const char* path_part;
    bool at_close;
    int expected;  // 0: committed
  };
  for (const Case& c :
       {Case{"write", ENOSPC, "/tmp", false, 61},  // the spill file's disk
        Case{"reserve", ENOSPC, "OUT.BBS", true, 61},
        Case{"reserve", EOPNOTSUPP, "OUT.BBS", true, 0}, Case{"", 0, "", false, -1}}) {
    SCOPED_TRACE(std::string(c.call) + " errno " + std::to_string(c.error));
    write_file("OUT.BBS", old);
    fs::remove(path("LINK.BBS"));
    fs::create_hard_link(path("OUT.BBS"), path("LINK.BBS"));
    FakeHost fake;
    ScopedHost scoped(fake);
    if (*c.call != '\0') fake.fail(c.call, c.error, c.path_part);
    try {
      open_channel("OUT.BBS", 2, Mode::kOutput);
      text_write(2, std::string(700, 'n'), true);
      if (c.expected == -1) {
        abandon_all();  // the error stop of a run that failed elsewhere
      } else {
        close_channels({2});
      }
      EXPECT_LE(c.expected, 0);
    } catch (const Error& e) {
      EXPECT_EQ(error_number(e.code), c.expected);
      release_all();
    }
    EXPECT_EQ(read_file("LINK.BBS"), c.expected == 0 ? std::string(700, 'n') + kCrLf : old);
    EXPECT_EQ(entries(), (std::vector<std::string>{"LINK.BBS", "OUT.BBS"}));
  }
}

TEST_F(ChannelsTest, CloseGoesFromTheLastNamedToTheFirst) {
  write_file("CFG.TXT", "x");
  FakeHost fake;
  ScopedHost scoped(fake);
  open_channel("CFG.TXT", 1, Mode::kInput);
  open_channel("OUT.BBS", 2, Mode::kOutput);
  close_channels({1, 2});
  std::vector<std::string> closes;
  for (const std::string& line : fake.trace({"close", "rename"}))
    if (line.find("CFG.TXT") != std::string::npos || line.rfind("rename", 0) == 0)
      closes.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(closes, (std::vector<std::string>{"rename", "close"}));
}

TEST_F(ChannelsTest, ACharacterDeviceFileIsWrittenDirectlyWithoutSub) {
  FakeHost fake;
  ScopedHost scoped(fake);
  // /dev/null through the drive mapping: a character device, written where it is.
  open_channel("C:\\DEV\\NULL", 2, Mode::kOutput);
  text_write(2, "a" + SUB + "b", true);
  close_channels({2});
  std::vector<long> sizes;
  for (const auto& call : fake.calls)
    if (call.name == "write") sizes.push_back(call.result);
  EXPECT_EQ(sizes, (std::vector<long>{1, 1, 1, 1}));  // a, b, CR, LF: one byte each
  for (const std::string& line : fake.trace({"rename", "ftruncate"})) ADD_FAILURE() << line;
}

// --- Device words ----------------------------------------------------------------------------

TEST_F(ChannelsTest, DeviceWordsThroughTheSeam) {
  FakeHost fake;
  fake.capture_standard_streams();
  fake.standard_input = "typed" + CR + "more" + SUB + LF;
  write_file("LP0", "");
  write_file("TTYS1", "in" + CR + LF);
  fake.redirect("/dev/lp0", path("LP0"));
  fake.redirect("/dev/ttyS1", path("TTYS1"));
  ScopedHost scoped(fake);

  open_channel("scrn:", 1, Mode::kOutput);
  open_channel("CONS:", 2, Mode::kOutput);
  text_write(1, "s" + SUB, true);
  text_write(2, "c", true);
  close_channels({1, 2});
  EXPECT_EQ(fake.standard_output, "s" + CR + "c" + kCrLf);

  open_channel("lpt1:.BBS", 2, Mode::kOutput);  // the option text changes nothing
  text_write(2, "p", true);
  close_channels({2});
  EXPECT_EQ(read_file("LP0"), "p" + kCrLf);

  open_channel("KYBD:", 3, Mode::kInput);
  EXPECT_EQ(read_line(3), "typed");  // nothing is taken after a device's CR
  EXPECT_EQ(read_line(3), "more" + SUB + LF);
  EXPECT_TRUE(end_of_file(3));
  close_channels({3});

  open_channel("COM2:", 3, Mode::kInput);
  EXPECT_EQ(read_line(3), "in");
  EXPECT_EQ(read_line(3), LF);
  close_channels({3});

  for (const std::string& line : fake.trace({"close"}))
    EXPECT_EQ(line.find("fd "), std::string::npos) << "standard streams stay open: " << line;
}

TEST_F(ChannelsTest, DeviceWordModesAndFailures) {
  struct Case {
    const char* name;
    Mode mode;
    int expected;
  };
  const Case modes[] = {
      {"KYBD:", Mode::kOutput, 54},  {"KYBD:", Mode::kRecords, 54}, {"CONS:", Mode::kInput, 54},
      {"CONS:", Mode::kRecords, 54}, {"SCRN:", Mode::kInput, 54},   {"LPT2:", Mode::kInput, 54},
      {"PIPE:", Mode::kOutput, 68},  {"pipe:", Mode::kInput, 68},
  };
  for (const Case& c : modes) {
    SCOPED_TRACE(c.name);
    EXPECT_RAISES(open_channel(c.name, 1, c.mode), c.expected);
  }

  struct Failing {
    int error;
    int expected;
  };
  for (const Failing& f :
       {Failing{ENOENT, 68}, Failing{ENXIO, 68}, Failing{ENODEV, 68}, Failing{EACCES, 75},
        Failing{EBUSY, 70}, Failing{EIO, 57}, Failing{EINVAL, 57}}) {
    FakeHost fake;
    ScopedHost scoped(fake);
    fake.fail("open", f.error, "/dev/ttyS0");
    SCOPED_TRACE("errno " + std::to_string(f.error));
    EXPECT_RAISES(open_channel("COM1:", 1, Mode::kOutput), f.expected);
  }
  // A serial port is opened without waiting for it and then switched to waiting transfers.
  FakeHost fake;
  write_file("TTYS0", "");
  fake.redirect("/dev/ttyS0", path("TTYS0"));
  ScopedHost scoped(fake);
  fake.fail("set_blocking", EINVAL);
  EXPECT_RAISES(open_channel("COM1:", 1, Mode::kOutput), 57);
  ASSERT_EQ(fake.trace({"close"}), std::vector<std::string>{"close /dev/ttyS0"});
  fake.calls.clear();
  open_channel("COM1:", 1, Mode::kRecords);  // behaves as output
  text_write(1, "c", true);
  close_channels({1});
  EXPECT_EQ(read_file("TTYS0"), "c" + CR);
  EXPECT_EQ(fake.trace({"open", "set_blocking"}),
            (std::vector<std::string>{"open /dev/ttyS0", "set_blocking /dev/ttyS0"}));
}

}  // namespace
}  // namespace veskar
