#include "files/channels.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/channel_fixture_for_tests.h"
#include "files/fake_host.h"
#include "files/host.h"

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

}  // namespace
}  // namespace veskar
