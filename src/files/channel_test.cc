#include "files/channels.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/channel_fixture_for_tests.h"
#include "files/fake_host.h"
#include "files/host.h"
#include "tests/expect_error.h"

namespace veskar {
namespace {

// Writing out an output channel (channel.cc): its bytes, its blocks, a character device.
class ChannelTest : public ChannelFixture {};

TEST_F(ChannelTest, WritingExamples) {
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  text_write(files_, 2, "X", false);
  text_write(files_, 2, "Y", true);
  text_write(files_, 2, std::string(1000, 'z'), true);
  close_channels(files_, {2});
  EXPECT_EQ(read_file("OUT.BBS"), "XY" + kCrLf + std::string(1000, 'z') + kCrLf);
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BBS"});
}

TEST_F(ChannelTest, ExistingFileClosedWithoutAWriteIsEmptyAndWithOneLineHoldsIt) {
  write_file("OUT.BBS", "0123456789");
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  close_channels(files_, {2});
  EXPECT_EQ(read_file("OUT.BBS"), "");
  write_file("OUT.BBS", "0123456789");
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  text_write(files_, 2, "AB", true);
  close_channels(files_, {2});
  EXPECT_EQ(read_file("OUT.BBS"), "AB" + kCrLf);
}

TEST_F(ChannelTest, WriteOutsAreBlocksOf512OneCallEach) {
  FakeHost fake(board());
  FilesOver scoped(files_, fake, board_);
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  text_write(files_, 2, std::string(512, 'a'), false);
  EXPECT_TRUE(fake.trace({HostCall::kWrite}).empty());  // a full buffer waits for the next byte
  text_write(files_, 2, std::string(700, 'b'), true);
  EXPECT_EQ(file_length(files_, 2), 512 + 700 + 2);  // written out first
  close_channels(files_, {2});
  std::vector<long> sizes;
  for (const auto& call : fake.calls)
    if (call.kind == HostCall::kWrite) sizes.push_back(call.result);
  EXPECT_EQ(sizes, (std::vector<long>{512, 512, 190}));
}

TEST_F(ChannelTest, ACharacterDeviceFileIsWrittenDirectlyWithoutSub) {
  FakeHost fake(board());
  FilesOver scoped(files_, fake, board_);
  // /dev/null through the drive mapping: a character device, written where it is.
  open_channel(files_, "C:\\DEV\\NULL", 2, Mode::kOutput);
  text_write(files_, 2, "a" + SUB + "b", true);
  close_channels(files_, {2});
  std::vector<long> sizes;
  for (const auto& call : fake.calls)
    if (call.kind == HostCall::kWrite) sizes.push_back(call.result);
  EXPECT_EQ(sizes, (std::vector<long>{1, 1, 1, 1}));  // a, b, CR, LF: one byte each
  for (const std::string& line : fake.trace({HostCall::kRename, HostCall::kFtruncate}))
    ADD_FAILURE() << line;
}

TEST_F(ChannelTest, AFullCharacterDeviceIsAFullDiskSaveThePrinterOutOfPaper) {
  // The host's "no space" at a write: a device such as /dev/full is full as a disk is, and its
  // channel is freed at once; only a printer port means its paper, a refused write that keeps
  // the channel.
  struct Case {
    const char* name;
    int expected;
    bool freed;
  };
  for (const Case& c : {Case{"C:\\DEV\\NULL", 61, true}, Case{"COM1:", 61, true},
                        Case{"LPT1:", 27, false}, Case{"lpt3:", 27, false}}) {
    SCOPED_TRACE(c.name);
    FakeHost fake(board());
    for (const char* node : {"/dev/ttyS0", "/dev/lp0", "/dev/lp2"})
      fake.redirect(node, path("PORT"));
    write_file("PORT", "");
    FilesOver scoped(files_, fake, board_);
    fake.fail(HostCall::kWrite, ENOSPC);
    open_channel(files_, c.name, 2, Mode::kOutput);
    EXPECT_RAISES(text_write(files_, 2, "x", true), c.expected);
    if (c.freed) {
      EXPECT_RAISES(file_length(files_, 2), 52);
    } else {
      EXPECT_NO_THROW(file_length(files_, 2));
    }
  }
}

}  // namespace
}  // namespace veskar
