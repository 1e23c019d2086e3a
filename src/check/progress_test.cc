/*
 * Checks, on a fake clock and a scratch file, which bytes a ProgressLine writes and when. Each
 * test draws through the fake host into the descriptor that the fixture opened, moves time by hand
 * and compares the whole file, so a missing write and an extra one both show.
 */
#include "check/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/fake_host.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

// The line goes to a file here, read back whole: what a terminal would be sent.
class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = posix_host().open(dir_.path("stderr"), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { posix_host().close(fd_); }
  std::string sent() const { return dir_.read("stderr"); }

  testing::TemporaryDirectory dir_{"veskar-progress"};
  FakeHost fake_;
  int fd_ = -1;
};

TEST_F(ProgressLineTest, DrawnAtTheFirstAreaThenAtMostEveryTenthOfASecondThenErased) {
  ProgressLine line(fake_, fd_);
  line.show(1, 1000);
  fake_.advance_ms(99);
  line.show(2, 1000);  // 99 ms: not yet
  fake_.advance_ms(1);
  line.show(3, 1000);                                               // 100 ms
  // Even area 1000, the last, is held back here: the clock still stands where it was when area 3
  // was drawn.
  for (long area = 4; area <= 1000; ++area) line.show(area, 1000);  // no time passes
  fake_.advance_ms(250);
  line.show(1000, 1000);
  line.erase();
  // Erasing covers the last text drawn with as many blanks, between two carriage returns.
  const std::string blanks(std::string("veskar-check: area 1000 of 1000").size(), ' ');
  EXPECT_EQ(sent(),
            "\rveskar-check: area 1 of 1000"
            "\rveskar-check: area 3 of 1000"
            "\rveskar-check: area 1000 of 1000"
            "\r" +
                blanks + "\r");
}

TEST_F(ProgressLineTest, NothingDrawnNothingErasedAndAFailedWriteEndsIt) {
  {
    ProgressLine line(fake_, fd_);
    line.erase();
  }
  EXPECT_EQ(sent(), "");
  ProgressLine line(fake_, fd_);
  fake_.fail(HostCall::kWrite, EIO);
  line.show(1, 5);
  // Well past the 100 ms interval, so the limit on redrawing cannot be what keeps area 2 from
  // showing.
  fake_.advance_ms(500);
  line.show(2, 5);  // no more tries after a failure
  line.erase();
  EXPECT_EQ(sent(), "");
}

}  // namespace
}  // namespace veskar
