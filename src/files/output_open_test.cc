#include "files/channels.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "files/channel_fixture_for_tests.h"
#include "files/fake_host.h"
#include "files/host.h"
#include "tests/expect_error.h"

namespace veskar {
namespace {

// The output opens (output_open.cc): a bulletin written in place, and the device words.
class OutputOpenTest : public ChannelFixture {};

// A bulletin with a second link is written in place: the new bytes wait in a spill file
// until the commit, which reserves the room first and copies them with the ending signals
// held back. The other name sees the new bytes, and the link stays.
TEST_F(OutputOpenTest, InPlaceOutputKeepsTheOldBytesUntilTheCommit) {
  write_file("OUT.BBS", std::string(3000, 'o'));
  fs::create_hard_link(path("OUT.BBS"), path("LINK.BBS"));
  FakeHost fake(board());
  FilesOver scoped(files_, fake, board_);
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  text_write(files_, 2, std::string(2000, 'n'), true);
  EXPECT_EQ(read_file("LINK.BBS"), std::string(3000, 'o'));
  close_channels(files_, {2});
  EXPECT_EQ(read_file("LINK.BBS"), std::string(2000, 'n') + kCrLf);
  EXPECT_EQ(fs::hard_link_count(path("OUT.BBS")), 2u);
  std::vector<std::string> on_target;
  for (const std::string& line :
       fake.trace({HostCall::kReserve, HostCall::kHoldSignals, HostCall::kWrite,
                   HostCall::kFtruncate, HostCall::kFsync, HostCall::kLetSignalsThrough}))
    if (line.find("OUT.BBS") != std::string::npos || line.find("signals") != std::string::npos)
      on_target.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(on_target, (std::vector<std::string>{"reserve", "hold_signals", "write", "ftruncate",
                                                 "fsync", "let_signals_through"}));

  // Where the temporary directory has no unnamed files, the spill file is removed at once.
  FakeHost named(board());
  named.no_unnamed_files = true;
  FilesOver scoped_named(files_, named, board_);
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  const std::vector<std::string> spills = named.trace({HostCall::kUnlink});
  ASSERT_EQ(spills.size(), 1u);
  EXPECT_FALSE(fs::exists(spills[0].substr(std::string("unlink ").size())));
  text_write(files_, 2, "again", true);
  close_channels(files_, {2});
  EXPECT_EQ(read_file("LINK.BBS"), "again" + kCrLf);
}

// Every way the run can fail before the commit, and a full disk at the reservation, leaves
// the target byte for byte. A file system that cannot reserve is written all the same.
TEST_F(OutputOpenTest, InPlaceOutputThatFailsLeavesTheTargetByteForByte) {
  const std::string old(1000, 'o');
  struct Case {
    std::optional<HostCall> call;
    int error;
    const char* path_part;
    bool at_close;
    int expected;  // 0: committed
  };
  for (const Case& c : {Case{HostCall::kWrite, ENOSPC, "/tmp", false, 61},  // the spill file's disk
                        Case{HostCall::kReserve, ENOSPC, "OUT.BBS", true, 61},
                        Case{HostCall::kReserve, EOPNOTSUPP, "OUT.BBS", true, 0},
                        Case{std::nullopt, 0, "", false, -1}}) {
    SCOPED_TRACE(std::string(c.call ? host_call_name(*c.call) : "") + " errno " +
                 std::to_string(c.error));
    write_file("OUT.BBS", old);
    fs::remove(path("LINK.BBS"));
    fs::create_hard_link(path("OUT.BBS"), path("LINK.BBS"));
    FakeHost fake(board());
    FilesOver scoped(files_, fake, board_);
    if (c.call) fake.fail(*c.call, c.error, c.path_part);
    try {
      open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
      text_write(files_, 2, std::string(700, 'n'), true);
      if (c.expected == -1) {
        abandon_all(files_);  // the error stop of a run that failed elsewhere
      } else {
        close_channels(files_, {2});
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

TEST_F(OutputOpenTest, DeviceWordsThroughTheSeam) {
  FakeHost fake(board());
  fake.capture_standard_streams();
  fake.standard_input = "typed" + CR + "more" + SUB + LF;
  write_file("LP0", "");
  write_file("TTYS1", "in" + CR + LF);
  fake.redirect("/dev/lp0", path("LP0"));
  fake.redirect("/dev/ttyS1", path("TTYS1"));
  FilesOver scoped(files_, fake, board_);

  open_channel(files_, "scrn:", 1, Mode::kOutput);
  open_channel(files_, "CONS:", 2, Mode::kOutput);
  text_write(files_, 1, "s" + SUB, true);
  text_write(files_, 2, "c", true);
  close_channels(files_, {1, 2});
  EXPECT_EQ(fake.standard_output, "s" + CR + "c" + kCrLf);

  open_channel(files_, "lpt1:.BBS", 2, Mode::kOutput);  // the option text changes nothing
  text_write(files_, 2, "p", true);
  close_channels(files_, {2});
  EXPECT_EQ(read_file("LP0"), "p" + kCrLf);

  open_channel(files_, "KYBD:", 3, Mode::kInput);
  EXPECT_EQ(read_line(files_, 3), "typed");  // nothing is taken after a device's CR
  EXPECT_EQ(read_line(files_, 3), "more" + SUB + LF);
  EXPECT_TRUE(end_of_file(files_, 3));
  close_channels(files_, {3});

  open_channel(files_, "COM2:", 3, Mode::kInput);
  EXPECT_EQ(read_line(files_, 3), "in");
  EXPECT_EQ(read_line(files_, 3), LF);
  close_channels(files_, {3});

  for (const std::string& line : fake.trace({HostCall::kClose}))
    EXPECT_EQ(line.find("fd "), std::string::npos) << "standard streams stay open: " << line;
}

TEST_F(OutputOpenTest, DeviceWordModesAndFailures) {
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
    EXPECT_RAISES(open_channel(files_, c.name, 1, c.mode), c.expected);
  }

  struct Failing {
    int error;
    int expected;
  };
  for (const Failing& f :
       {Failing{ENOENT, 68}, Failing{ENXIO, 68}, Failing{ENODEV, 68}, Failing{EACCES, 75},
        Failing{EBUSY, 70}, Failing{EIO, 57}, Failing{EINVAL, 57}}) {
    FakeHost fake(board());
    FilesOver scoped(files_, fake, board_);
    fake.fail(HostCall::kOpen, f.error, "/dev/ttyS0");
    SCOPED_TRACE("errno " + std::to_string(f.error));
    EXPECT_RAISES(open_channel(files_, "COM1:", 1, Mode::kOutput), f.expected);
  }
  // A serial port is opened without waiting for it and then switched to waiting transfers.
  FakeHost fake(board());
  write_file("TTYS0", "");
  fake.redirect("/dev/ttyS0", path("TTYS0"));
  FilesOver scoped(files_, fake, board_);
  fake.fail(HostCall::kSetBlocking, EINVAL);
  EXPECT_RAISES(open_channel(files_, "COM1:", 1, Mode::kOutput), 57);
  ASSERT_EQ(fake.trace({HostCall::kClose}), std::vector<std::string>{"close /dev/ttyS0"});
  fake.calls.clear();
  open_channel(files_, "COM1:", 1, Mode::kRecords);  // behaves as output
  text_write(files_, 1, "c", true);
  close_channels(files_, {1});
  EXPECT_EQ(read_file("TTYS0"), "c" + CR);
  EXPECT_EQ(fake.trace({HostCall::kOpen, HostCall::kSetBlocking}),
            (std::vector<std::string>{"open /dev/ttyS0", "set_blocking /dev/ttyS0"}));
}

}  // namespace
}  // namespace veskar
