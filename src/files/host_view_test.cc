/*
 * Checks, on a fake host that records its calls, that files opened one after another share a
 * single listing of their directory while another channel stays open.
 */
#include "files/channels.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "files/channel_fixture_for_tests.h"
#include "files/fake_host.h"
#include "files/host.h"

namespace veskar {
namespace {

// The view of the host kept while a channel stays open (host_view.cc).
class HostViewTest : public ChannelFixture {};

TEST_F(HostViewTest, TheDriveTableAndListingsAreReadOnceWhileAChannelStaysOpen) {
  fs::create_directory(path("lists"));
  for (int i = 0; i < 5; ++i) write_file("lists/area" + std::to_string(i) + ".lst", "X\r\n");
  FakeHost fake(board());
  fake.cwd = dir_;
  FilesOver scoped(files_, fake, board_);
  write_file("DB.DAT", "");
  // Channel 1 stays open throughout, so closing channel 3 in the loop never leaves every channel
  // closed, which would have the next open build a new view.
  open_channel(files_, "DB.DAT", 1, Mode::kRecords);
  const std::size_t before = fake.calls.size();
  for (int i = 0; i < 5; ++i) {
    open_channel(files_, "LISTS\\AREA" + std::to_string(i) + ".LST", 3, Mode::kInput);
    EXPECT_EQ(read_line(files_, 3), "X");
    close_channels(files_, {3});
  }
  std::vector<std::string> made;
  for (std::size_t i = before; i < fake.calls.size(); ++i) made.push_back(fake.calls[i].name());
  const std::vector<std::string> one_area = {"open", "fstat", "read", "close"};
  std::vector<std::string> expected = {"list_directory"};  // the lists directory, once
  for (int i = 0; i < 5; ++i) expected.insert(expected.end(), one_area.begin(), one_area.end());
  // That makes 21 calls, one listing and four for each of five files; a listing at every open
  // would make 25.
  EXPECT_EQ(made, expected);
}

}  // namespace
}  // namespace veskar
