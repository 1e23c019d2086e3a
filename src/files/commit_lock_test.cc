#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "files/channel_fixture_for_tests.h"
#include "files/channels.h"
#include "files/commit_lock.h"
#include "files/fake_host.h"
#include "files/host.h"
#include "files/in_place.h"
#include "files/replacement.h"
#include "tests/expect_error.h"

namespace veskar {
namespace {

// Two runs of one board commit the same bulletin: the second run's commit is made in full at
// each call of the first one's, through the fault seam, and the bulletin left is always one
// run's whole bulletin.
class CommitLockTest : public ChannelFixture {
 protected:
  // More than one block of the in-place copy each, and of different lengths, so that copies
  // that interleave show.
  const std::string first_ = std::string(100 * 1024 + 17, 'a');
  const std::string second_ = std::string(80 * 1024 + 5, 'b');
  const std::string old_ = "old bulletin\r\n";

  // One run's bulletin, made up to its commit: a replacement of OUT.BBS, or, where the
  // bulletin has a further link, its bytes waiting in a spill file.
  class Pending {
   public:
    Pending(Files& files, const std::string& target, const std::string& bytes, bool in_place,
            int slot) {
      Host& host = files.host;
      if (in_place) {
        const int target_fd = host.open(target, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0);
        in_place_.emplace(files, target_fd, "", target);
        fd_ = in_place_->begin();
      } else {
        replacement_.emplace(files, slot);
        replacement_->expect_target();
        fd_ = replacement_->begin(target, 0600);
      }
      EXPECT_GE(fd_, 0);
      for (std::size_t put = 0; put < bytes.size();) {
        const long wrote = host.write(fd_, bytes.data() + put, bytes.size() - put);
        EXPECT_GT(wrote, 0);
        if (wrote <= 0) break;
        put += static_cast<std::size_t>(wrote);
      }
    }
    int commit() { return in_place_ ? in_place_->commit(fd_) : replacement_->commit(fd_); }

   private:
    std::optional<Replacement> replacement_;
    std::optional<InPlaceWrite> in_place_;
    int fd_ = -1;
  };

  // The bulletin as it stands before both runs; a bulletin written in place has a second name.
  void old_bulletin(bool in_place) {
    fs::remove(path("LINK.BBS"));
    write_file("OUT.BBS", old_);
    if (in_place) fs::create_hard_link(path("OUT.BBS"), path("LINK.BBS"));
  }
  std::vector<std::string> names(bool in_place) const {
    if (in_place) return {"LINK.BBS", "OUT.BBS"};
    return {"OUT.BBS"};
  }

  // Whether another process (or another open of the directory) could take its lock now.
  bool directory_free() const {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return free;
  }
};

TEST_F(CommitLockTest, TheOtherRunsCommitAtEachPointOfOneLeavesOneWholeBulletin) {
  for (const bool in_place : {false, true}) {
    std::size_t first_call = 0;
    std::size_t end = 0;
    {
      old_bulletin(in_place);
      FakeHost a(posix_host());
      Files files_a(a);
      Pending run(files_a, path("OUT.BBS"), first_, in_place, 2);
      first_call = a.calls.size();
      ASSERT_EQ(run.commit(), 0);
      end = a.calls.size();
    }
    int points = 0;
    for (std::size_t k = first_call; k < end; ++k) {
      old_bulletin(in_place);
      FakeHost a(posix_host());
      Files files_a(a);
      Pending first(files_a, path("OUT.BBS"), first_, in_place, 2);
      std::optional<int> second_result;
      a.before_call(k, [&] {
        FakeHost b(posix_host());
        Files files_b(b);
        Pending second(files_b, path("OUT.BBS"), second_, in_place, 3);
        second_result = second.commit();
      });
      const int first_result = first.commit();
      const std::string at = (in_place ? "in place, at " : "replaced, at ") +
                             std::string(a.calls.at(k).name()) + " " + a.calls.at(k).path;
      // The first run's commit ends last here: its bulletin is the one left, whole, whether
      // the second run's came before it or gave up waiting for it.
      EXPECT_EQ(first_result, 0) << at;
      if (!second_result) continue;  // a call that holds no action (getpid, the signals' hold)
      ++points;
      EXPECT_TRUE(*second_result == 0 || *second_result == -EWOULDBLOCK)
          << at << ": " << *second_result;
      const std::string left = read_file("OUT.BBS");
      EXPECT_TRUE(left == first_) << at << ": " << left.size() << " bytes, "
                                  << (left.find('a') != std::string::npos ? "some" : "no")
                                  << " of the first run's and "
                                  << (left.find('b') != std::string::npos ? "some" : "no")
                                  << " of the second's";
      EXPECT_EQ(entries(), names(in_place)) << at;
    }
    EXPECT_GE(points, in_place ? 8 : 8);
  }
}

// The test holds the directory's lock as another run's commit would, and never gives it back:
// the run waits for it no longer than the wait, then stops with 70 and the bulletin as the
// other run left it. The fake's clock runs on by each wait asked, so the minute passes at once;
// it is the host's clock besides, whose second may turn while the run waits.
TEST_F(CommitLockTest, AWaitThatOutlastsTheOtherCommitIs70AndKeepsTheBulletin) {
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "replaced");
    old_bulletin(in_place);
    const std::int64_t began = posix_host().now();
    const int held = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    FakeHost fake(board());
    FilesOver scoped(files_, fake, board_);
    open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
    text_write(files_, 2, "new", true);
    std::optional<Error> raised;
    try {
      close_channels(files_, {2});
    } catch (const Error& e) {
      raised = e;
    }
    ::close(held);
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(error_number(raised->code), 70);
    EXPECT_EQ(raised->context.cause, Cause::kCommitLockHeld);
    EXPECT_EQ(read_file("OUT.BBS"), old_);
    EXPECT_EQ(entries(), names(in_place));
    long waited = 0;
    for (const FakeHost::Call& call : fake.calls) {
      if (call.kind == HostCall::kSleepFor) waited += call.result;
    }
    const std::int64_t turned = posix_host().now() - began;  // the host's seconds meanwhile
    EXPECT_GT(waited + turned * 1000, (kCommitWaitSeconds - 1) * 1000L);
    EXPECT_LE(waited, kCommitWaitSeconds * 1000L);
    EXPECT_TRUE(directory_free());
  }
}

// Whatever call of a commit fails, and also when it succeeds, the lock is given back when the
// commit returns: before the error stop's report, and so before its key wait.
TEST_F(CommitLockTest, EveryCommitGivesTheLockBackWhateverFails) {
  for (const bool in_place : {false, true}) {
    std::size_t first_call = 0;
    std::size_t end = 0;
    {
      old_bulletin(in_place);
      FakeHost a(posix_host());
      Files files_a(a);
      Pending run(files_a, path("OUT.BBS"), first_, in_place, 2);
      first_call = a.calls.size();
      ASSERT_EQ(run.commit(), 0);
      end = a.calls.size();
      EXPECT_TRUE(directory_free());
      EXPECT_EQ(a.trace({HostCall::kTryLock}), std::vector<std::string>{"try_lock " + dir_});
    }
    for (std::size_t k = first_call; k < end; ++k) {
      old_bulletin(in_place);
      FakeHost a(posix_host());
      Files files_a(a);
      Pending run(files_a, path("OUT.BBS"), first_, in_place, 2);
      a.fail_call(k, EIO);
      run.commit();
      EXPECT_TRUE(directory_free())
          << "after " << a.calls.at(k).name() << " " << a.calls.at(k).path;
    }
  }
}

// A board directory that may be written but not read (mode 0333) cannot be opened to be
// locked: the commit goes on unlocked, even while another run holds the lock.
TEST_F(CommitLockTest, ADirectoryThatCannotBeOpenedIsCommittedUnlocked) {
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "replaced");
    old_bulletin(in_place);
    const int held = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
      FakeHost a(posix_host());
      Files files_a(a);
      Pending run(files_a, path("OUT.BBS"), first_, in_place, 2);
      a.fail(HostCall::kOpen, EACCES,
             dir_);  // the commit's next open in the board: the directory's
      EXPECT_EQ(run.commit(), 0);
      EXPECT_TRUE(a.trace({HostCall::kTryLock}).empty());
    }
    ::close(held);
    EXPECT_EQ(read_file("OUT.BBS"), first_);
  }
}

}  // namespace
}  // namespace veskar
