#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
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
#include "tests/support/commit_lock_holder.h"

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
        in_place_.emplace(files, target_fd, "");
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

  // The bulletin as it stands before both runs; a bulletin written in place has a second name,
  // in another directory with other_directory (two boards whose bulletins are one file).
  void old_bulletin(bool in_place, const std::string& old = "old bulletin\r\n") {
    fs::remove(path("LINK.BBS"));
    fs::remove_all(path("OTHER"));
    write_file("OUT.BBS", old);
    if (in_place) {
      fs::create_directory(path("OTHER"));
      fs::create_hard_link(path("OUT.BBS"), path("OTHER/OUT.BBS"));
      fs::create_hard_link(path("OUT.BBS"), path("LINK.BBS"));
    }
  }
  std::vector<std::string> names(bool in_place) const {
    if (in_place) return {"LINK.BBS", "OTHER", "OUT.BBS"};
    return {"OUT.BBS"};
  }

  // Holds the commit's lock of the file at name as another run's commit would, until closed.
  int hold_lock(const std::string& name) const { return testing::hold_commit_lock(path(name)); }
  // Whether another process (or another open of the bulletin) could take its lock now.
  bool lock_free() const { return testing::commit_lock_free(path("OUT.BBS")); }

  // The call of a commit that puts its new file at the bulletin's name; the calls' end when
  // none does (a copy in place).
  static std::size_t placing_call(const FakeHost& host, std::size_t from) {
    for (std::size_t k = from; k < host.calls.size(); ++k) {
      const FakeHost::Call& call = host.calls[k];
      if ((call.kind == HostCall::kRename || call.kind == HostCall::kLinkUnnamed ||
           call.kind == HostCall::kRenameExclusive) &&
          call.result == 0 && call.path.ends_with("/OUT.BBS"))
        return k;
    }
    return host.calls.size();
  }
};

// The second run goes through the bulletin's name in another directory when the bulletin is
// written in place: the two names are one file, and the two commits still wait for each other.
// A replaced bulletin made new by the first run's rename is the second run's to replace, with
// no wait: from that call on the second run's bulletin is the one left.
TEST_F(CommitLockTest, TheOtherRunsCommitAtEachPointOfOneLeavesOneWholeBulletin) {
  for (const bool in_place : {false, true}) {
    const std::string second_name = in_place ? "OTHER/OUT.BBS" : "OUT.BBS";
    std::size_t first_call = 0;
    std::size_t end = 0;
    std::size_t placed = 0;
    {
      old_bulletin(in_place);
      FakeHost a(posix_host());
      Files files_a(a);
      Pending run(files_a, path("OUT.BBS"), first_, in_place, 2);
      first_call = a.calls.size();
      ASSERT_EQ(run.commit(), 0);
      end = a.calls.size();
      placed = placing_call(a, first_call);
    }
    int points = 0;
    int waits = 0;
    for (std::size_t k = first_call; k < end; ++k) {
      old_bulletin(in_place);
      FakeHost a(posix_host());
      Files files_a(a);
      Pending first(files_a, path("OUT.BBS"), first_, in_place, 2);
      std::optional<int> second_result;
      a.before_call(k, [&] {
        FakeHost b(posix_host());
        Files files_b(b);
        Pending second(files_b, path(second_name), second_, in_place, 3);
        second_result = second.commit();
      });
      const int first_result = first.commit();
      const std::string at = (in_place ? "in place, at " : "replaced, at ") +
                             std::string(a.calls.at(k).name()) + " " + a.calls.at(k).path;
      EXPECT_EQ(first_result, 0) << at;
      if (!second_result) continue;  // a call that holds no action (getpid, the signals' hold)
      ++points;
      // The second run gave up waiting for the first, or committed before it (the first then
      // replaced its bulletin whole), or after its rename.
      EXPECT_TRUE(*second_result == 0 || *second_result == kCommitLockHeld)
          << at << ": " << *second_result;
      if (*second_result == kCommitLockHeld) ++waits;
      const std::string& wanted = k > placed ? second_ : first_;
      const std::string left = read_file("OUT.BBS");
      EXPECT_TRUE(left == wanted) << at << ": " << left.size() << " bytes, "
                                  << (left.find('a') != std::string::npos ? "some" : "no")
                                  << " of the first run's and "
                                  << (left.find('b') != std::string::npos ? "some" : "no")
                                  << " of the second's";
      EXPECT_EQ(entries(), names(in_place)) << at;
    }
    EXPECT_GE(points, 8);
    EXPECT_GE(waits, 3);
  }
}

// A bulletin not made yet, two runs at once: each makes it only where nothing stands still, so
// a run whose look found nothing but that comes second (the other's made it meanwhile) goes
// round and replaces the other's whole, under its lock; with unnamed temporary files (linked
// at the name) and with named ones (renamed there only where nothing stands), and where the
// file system has no such rename (a plain rename then).
TEST_F(CommitLockTest, ABulletinNotYetMadeIsMadeByOneRunAndReplacedWholeByTheOther) {
  enum class Made { kUnnamed, kNamed, kNoExclusiveRename };
  for (const Made kind : {Made::kUnnamed, Made::kNamed, Made::kNoExclusiveRename}) {
    const auto arrange = [&](FakeHost& host) {
      host.no_unnamed_files = kind != Made::kUnnamed;
      if (kind == Made::kNoExclusiveRename)
        host.fail(HostCall::kRenameExclusive, EINVAL, "", 0, -1);
    };
    const auto pending = [&](Files& files, const std::string& bytes, int slot) {
      auto r = std::make_unique<Replacement>(files, slot);
      const int fd = r->begin(path("OUT.BBS"), 0644);
      EXPECT_GE(fd, 0);
      EXPECT_EQ(files.host.write(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
      return std::make_pair(std::move(r), fd);
    };
    std::size_t first_call = 0;
    std::size_t end = 0;
    std::size_t placed = 0;
    {
      fs::remove(path("OUT.BBS"));
      FakeHost a(posix_host());
      arrange(a);
      Files files_a(a);
      auto [run, fd] = pending(files_a, first_, 2);
      first_call = a.calls.size();
      ASSERT_EQ(run->commit(fd), 0);
      end = a.calls.size();
      placed = placing_call(a, first_call);
      ASSERT_LT(placed, end);
    }
    int went_round = 0;
    for (std::size_t k = first_call; k < end; ++k) {
      fs::remove(path("OUT.BBS"));
      FakeHost a(posix_host());
      arrange(a);
      Files files_a(a);
      auto [first, fd] = pending(files_a, first_, 2);
      std::optional<int> second_result;
      a.before_call(k, [&] {
        FakeHost b(posix_host());
        arrange(b);
        Files files_b(b);
        auto [second, second_fd] = pending(files_b, second_, 3);
        second_result = second->commit(second_fd);
      });
      const int first_result = first->commit(fd);
      const std::string at = std::string(a.calls.at(k).name()) + " " + a.calls.at(k).path;
      EXPECT_EQ(first_result, 0) << at;
      if (!second_result) continue;
      EXPECT_EQ(*second_result, 0) << at;
      for (const FakeHost::Call& call : a.calls) {
        if (call.result == -EEXIST) ++went_round;
      }
      const std::string& wanted = k > placed ? second_ : first_;
      EXPECT_TRUE(read_file("OUT.BBS") == wanted) << at;
      EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BBS"}) << at;
    }
    if (kind != Made::kNoExclusiveRename) {
      EXPECT_GE(went_round, 1);
    }
  }
}

// The test holds the bulletin's lock as another run's commit would, and never gives it back:
// the run waits for it no longer than the wait, then stops with 70 and the bulletin as the
// other run left it, naming the holder: this process, found by its descriptor's lock in the
// host's process directory. Written in place, the lock is held through the bulletin's name in
// another directory. The fake's clock runs on by each wait asked, so the minute passes at once;
// it is the host's clock besides, whose second may turn while the run waits.
TEST_F(CommitLockTest, AWaitThatOutlastsTheOtherCommitIs70AndKeepsTheBulletin) {
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "replaced");
    old_bulletin(in_place);
    const std::int64_t began = posix_host().now();
    const int held = hold_lock(in_place ? "OTHER/OUT.BBS" : "OUT.BBS");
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
    EXPECT_EQ(raised->context.lock_holder.pid, ::getpid());
    EXPECT_FALSE(raised->context.lock_holder.parent);
    EXPECT_EQ(read_file("OUT.BBS"), old_);
    EXPECT_EQ(entries(), names(in_place));
    long waited = 0;
    for (const FakeHost::Call& call : fake.calls) {
      if (call.kind == HostCall::kSleepFor) waited += call.result;
    }
    const std::int64_t turned = posix_host().now() - began;  // the host's seconds meanwhile
    EXPECT_GT(waited + turned * 1000, (kCommitWaitSeconds - 1) * 1000L);
    EXPECT_LE(waited, kCommitWaitSeconds * 1000L);
    EXPECT_TRUE(lock_free());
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
      EXPECT_TRUE(lock_free());
      EXPECT_EQ(a.trace({HostCall::kTryLock}),
                std::vector<std::string>{"try_lock " + path("OUT.BBS")});
    }
    for (std::size_t k = first_call; k < end; ++k) {
      old_bulletin(in_place);
      FakeHost a(posix_host());
      Files files_a(a);
      Pending run(files_a, path("OUT.BBS"), first_, in_place, 2);
      a.fail_call(k, EIO);
      run.commit();
      EXPECT_TRUE(lock_free()) << "after " << a.calls.at(k).name() << " " << a.calls.at(k).path;
    }
  }
}

// A bulletin that cannot be opened for writing to be locked (a replaced one; a read-only file
// in a writable directory), or whose file system refuses the lock, is committed unlocked, even
// while another run holds the lock. A directory that cannot be opened (mode 0333) is only not
// flushed: the lock is the bulletin's.
TEST_F(CommitLockTest, ABulletinThatCannotBeLockedIsCommittedUnlocked) {
  struct Case {
    const char* note;
    bool in_place;
    HostCall refused;
    int error;
  };
  for (const Case& c : {Case{"replaced, not opened", false, HostCall::kOpen, EACCES},
                        Case{"replaced, no locks", false, HostCall::kTryLock, ENOLCK},
                        Case{"in place, no locks", true, HostCall::kTryLock, ENOLCK}}) {
    SCOPED_TRACE(c.note);
    old_bulletin(c.in_place);
    const int held = hold_lock("OUT.BBS");
    {
      FakeHost a(posix_host());
      Files files_a(a);
      Pending run(files_a, path("OUT.BBS"), first_, c.in_place, 2);
      a.fail(c.refused, c.error, path("OUT.BBS"));
      EXPECT_EQ(run.commit(), 0);
      EXPECT_TRUE(a.trace({HostCall::kSleepFor}).empty());
    }
    ::close(held);
    EXPECT_EQ(read_file("OUT.BBS"), first_);
  }
  old_bulletin(false);
  const int held = hold_lock("OUT.BBS");
  FakeHost a(posix_host());
  Files files_a(a);
  Pending run(files_a, path("OUT.BBS"), first_, false, 2);
  a.fail(HostCall::kOpen, EACCES, dir_);  // the directory's open, for its flush
  EXPECT_EQ(run.commit(), kCommitLockHeld);
  ::close(held);
  EXPECT_EQ(read_file("OUT.BBS"), old_);
}

// The copy into the one file of a bulletin with further hard links cannot be all or nothing. A
// run stopped in the middle of it (here a write that fails after the first block, which leaves
// the file exactly as a SIGKILL there does: nothing after a failed write touches it) leaves the
// new bytes up to where the copy stood and the old ones after them, at the old length where
// that is longer, and nothing else on disk; the next run writes it whole.
TEST_F(CommitLockTest, ACopyInPlaceCutShortLeavesNewBytesThenOldAndTheNextRunWritesItWhole) {
  constexpr std::size_t kBlock = 64 * 1024;  // the copy's block
  for (const std::size_t old_length : {std::size_t{200 * 1024}, std::size_t{10}}) {
    SCOPED_TRACE(old_length);
    const std::string old(old_length, 'o');
    old_bulletin(true, old);
    {
      FakeHost a(posix_host());
      Files files_a(a);
      Pending run(files_a, path("OUT.BBS"), first_, true, 2);
      a.fail(HostCall::kWrite, EIO, path("OUT.BBS"), 1);  // the second block's write
      EXPECT_EQ(run.commit(), -EIO);
    }
    const std::string cut = first_.substr(0, kBlock);
    const std::string left = old_length > kBlock ? cut + old.substr(kBlock) : cut;
    EXPECT_TRUE(read_file("OUT.BBS") == left) << read_file("OUT.BBS").size() << " bytes";
    EXPECT_EQ(entries(), names(true));
    FakeHost b(posix_host());
    Files files_b(b);
    Pending next(files_b, path("OTHER/OUT.BBS"), second_, true, 2);
    EXPECT_EQ(next.commit(), 0);
    EXPECT_TRUE(read_file("OUT.BBS") == second_);
    EXPECT_EQ(entries(), names(true));
  }
}

// The holder of a lock, read from a process directory made here: a record lock's holder by its
// id in the lock listing; an open file description's lock, listed without one, by the process
// whose descriptor shows it; a lock only waited for ("->"), or one of another file, names
// nobody. The parent comes from self/stat, whose command name may hold spaces and parentheses.
TEST_F(CommitLockTest, TheHolderOfALockIsFoundInTheProcessDirectory) {
  HostStat bulletin;
  bulletin.dev = makedev(0xfe, 1);
  bulletin.ino = 10961232;
  struct Case {
    const char* note;
    std::string locks;
    std::string fdinfo;  // the lock lines of process 77's descriptor 3
    LockHolder holder;
  };
  const std::string ofd =
      "1: OFDLCK ADVISORY  WRITE -1 fe:01:10961232 9223372036854775806 "
      "9223372036854775806\n";
  for (const Case& c : {
           Case{"a record lock of the whole file",
                "1: POSIX  ADVISORY  WRITE 4242 fe:01:10961232 0 EOF\n",
                "",
                {4242, "flock", true}},
           Case{"an open file description's lock", ofd, "lock:\t" + ofd, {77, "veskar", false}},
           Case{"another file's lock",
                "1: POSIX  ADVISORY  WRITE 4242 fe:01:10961233 0 EOF\n",
                "",
                {}},
           Case{"a lock only waited for",
                "1: POSIX  ADVISORY  WRITE 5 fe:02:10961232 0 EOF\n"
                "1: -> POSIX  ADVISORY  WRITE 4242 fe:01:10961232 0 EOF\n",
                "",
                {}},
           Case{"nothing listed", "", "", {}},
       }) {
    SCOPED_TRACE(c.note);
    fs::remove_all(path("proc"));
    fs::create_directories(path("proc/self"));
    fs::create_directories(path("proc/4242"));
    fs::create_directories(path("proc/77/fdinfo"));
    write_file("proc/locks", c.locks);
    write_file("proc/self/stat", "100 (vesk) ar) S 4242 100 100 0 -1\n");
    write_file("proc/4242/comm", "flock\n");
    write_file("proc/77/comm", "veskar\n");
    write_file("proc/77/fdinfo/3", "pos:\t0\nflags:\t02100001\n" + c.fdinfo);
    const LockHolder found = find_lock_holder(posix_host(), path("proc"), bulletin);
    EXPECT_EQ(found.pid, c.holder.pid);
    EXPECT_EQ(found.command, c.holder.command);
    EXPECT_EQ(found.parent, c.holder.parent);
  }
}

}  // namespace
}  // namespace veskar
