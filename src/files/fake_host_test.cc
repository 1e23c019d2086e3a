/*
 * Makes a real call of each kind through a FakeHost and checks that the fake records it under that
 * kind, that a fault set for the kind becomes its result, and that a transfer can be cut to
 * nothing. The fixture opens a scratch file and its directory on the real host, and drivers() maps
 * each kind to the calls that exercise it. The first test walks the kinds by number and gives each
 * driver a new fake, so that no rule or record carries over from one to the next. The second
 * checks the rules that a fake refuses to take.
 */
#include "files/fake_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

// A file to make the calls on, opened through the real Host so that the fake records only
// the calls under test.
class FakeHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("FILE.TXT", "bytes");
    file_ = dir_.path("FILE.TXT");
    // O_RDWR, as this one descriptor serves the drivers that read as well as write, ftruncate and
    // reserve.
    fd_ = posix_host().open(file_, O_RDWR, 0);
    dir_fd_ = posix_host().open(dir_.path(), O_RDONLY | O_DIRECTORY, 0);
    // A failed assertion here makes GoogleTest skip the test's body, but TearDown still runs.
    ASSERT_GE(fd_, 0);
    ASSERT_GE(dir_fd_, 0);
  }
  void TearDown() override {
    posix_host().close(fd_);
    posix_host().close(dir_fd_);
  }

  // Each kind of call, made as the Host's methods make it: two for kListDirectory, whose
  // listings come in two forms.
  std::map<HostCall, std::vector<std::function<long(Host&)>>> drivers() {
    const auto call = [](HostCall kind, std::function<long(Host&)> driver) {
      return std::make_pair(kind, std::vector<std::function<long(Host&)>>{std::move(driver)});
    };
    // In these lambdas [&] captures no more than the fixture's this pointer, so they stay valid
    // after the return; one that used a local of drivers() would not. They leave FILE.TXT in place
    // for the drivers after them: rename is onto itself, unlink and rename_exclusive name a
    // missing file, and close gets a descriptor of its own, so that fd_ stays open.
    return {
        call(HostCall::kOpen, [&](Host& h) { return h.open(file_, O_RDONLY, 0); }),
        call(HostCall::kOpenAt,
             [&](Host& h) { return h.open_at(dir_fd_, "FILE.TXT", O_RDONLY, 0); }),
        call(HostCall::kRead, [&](Host& h) { return h.read(fd_, &byte_, 1); }),
        call(HostCall::kWrite, [&](Host& h) { return h.write(fd_, "x", 1); }),
        call(HostCall::kPread, [&](Host& h) { return h.pread(fd_, &byte_, 1, 0); }),
        call(HostCall::kFstat,
             [&](Host& h) {
               HostStat st;
               return h.fstat(fd_, &st);
             }),
        call(HostCall::kStat,
             [&](Host& h) {
               HostStat st;
               return h.stat(file_, &st);
             }),
        call(HostCall::kStatAt,
             [&](Host& h) {
               HostStat st;
               return h.stat_at(dir_fd_, "FILE.TXT", &st);
             }),
        call(HostCall::kLstat,
             [&](Host& h) {
               HostStat st;
               return h.lstat(file_, &st);
             }),
        call(HostCall::kLstatAt,
             [&](Host& h) {
               HostStat st;
               return h.lstat_at(dir_fd_, "FILE.TXT", &st);
             }),
        call(HostCall::kAccess, [&](Host& h) { return h.access(file_, R_OK); }),
        call(HostCall::kFtruncate, [&](Host& h) { return h.ftruncate(fd_, 5); }),
        call(HostCall::kFsync, [&](Host& h) { return h.fsync(fd_); }),
        call(HostCall::kClose,
             [&](Host& h) { return h.close(posix_host().open(file_, O_RDONLY, 0)); }),
        call(HostCall::kRename, [&](Host& h) { return h.rename(file_, file_); }),
        call(HostCall::kRenameExclusive,
             [&](Host& h) { return h.rename_exclusive(dir_.path("MISSING.TXT"), file_); }),
        call(HostCall::kUnlink, [&](Host& h) { return h.unlink(dir_.path("MISSING.TXT")); }),
        call(HostCall::kFchmod, [&](Host& h) { return h.fchmod(fd_, 0644); }),
        call(HostCall::kFchown, [&](Host& h) { return h.fchown(fd_, ::getuid(), ::getgid()); }),
        {HostCall::kListDirectory,
         {[&](Host& h) {
            std::vector<std::string> names;
            return h.list_directory(dir_.path(), &names, 0);
          },
          [&](Host& h) {
            std::string names;
            return h.list_directory_packed(dir_.path(), &names, 0);
          }}},
        call(HostCall::kReadlink,
             [&](Host& h) {
               std::string t;
               // FILE.TXT is no link, so the real call fails with EINVAL. That does no harm: the
               // test checks the injected result and the record, not that a driver succeeds.
               return h.readlink(file_, &t);
             }),
        call(HostCall::kGetcwd,
             [](Host& h) {
               std::string cwd;
               return h.getcwd(&cwd);
             }),
        call(HostCall::kGetenv, [](Host& h) { return h.getenv("HOME") == nullptr ? 0 : 1; }),
        call(HostCall::kSetBlocking, [&](Host& h) { return h.set_blocking(fd_); }),
        call(HostCall::kGetpid, [](Host& h) { return h.getpid(); }),
        call(HostCall::kRoom,
             [](Host& h) {
               HostRoom room;
               return h.room(&room);
             }),
        call(HostCall::kReserve, [&](Host& h) { return h.reserve(fd_, 5); }),
        call(HostCall::kLinkUnnamed,
             [&](Host& h) { return h.link_unnamed(fd_, dir_.path("NAMED.TXT")); }),
        call(HostCall::kTryLock, [&](Host& h) { return h.try_lock(fd_); }),
        call(HostCall::kSleepFor, [](Host& h) { return (h.sleep_for(1), 0); }),
        call(HostCall::kProcessRunning, [](Host& h) { return h.process_running(::getpid()); }),
        call(HostCall::kHoldSignals,
             [](Host& h) {
               h.hold_signals();
               // Undone on the real host directly: through h, this call would be the last one
               // recorded, and the test expects kHoldSignals there.
               posix_host().let_signals_through();
               return 0;
             }),
        call(HostCall::kLetSignalsThrough,
             [](Host& h) {
               // Held on the real host first, so that there is a hold to let go while h records
               // the one call under test.
               posix_host().hold_signals();
               h.let_signals_through();
               return 0;
             }),
    };
  }

  testing::TemporaryDirectory dir_{"veskar-fake"};
  std::string file_;
  int fd_ = -1;
  int dir_fd_ = -1;
  // A member, since the read and pread drivers write to it after drivers() has returned.
  char byte_ = 0;
};

// Every kind has a call that the fake records under it; the fault of each kind that can fail
// strikes that call, and a transfer's shortening shortens it. A kind that no call is recorded
// under, or that a rule of its own does not reach, fails here.
TEST_F(FakeHostTest, EachKindsFaultIsMetByItsCall) {
  const auto all = drivers();
  std::set<std::string> names;
  // Relies on the enumerators running from 0 without gaps and on kLetSignalsThrough being the
  // last.
  for (int k = 0; k < kHostCallCount; ++k) {
    const auto kind = static_cast<HostCall>(k);
    SCOPED_TRACE(host_call_name(kind));
    EXPECT_TRUE(names.insert(host_call_name(kind)).second) << "a name given twice";
    const auto found = all.find(kind);
    // Fatal, as found is dereferenced just below.
    ASSERT_NE(found, all.end()) << "no call made of this kind";
    for (const auto& driver : found->second) {
      // New for each driver: the rule strikes once by default, so the second listing form would
      // find it already spent by the first.
      FakeHost fake(posix_host());
      // Some drivers fail with no rule at all (unlink of the missing file gives -ENOENT), so the
      // checks below ask for -EXDEV itself, not just for a failure.
      if (host_call_can_fail(kind)) fake.fail(kind, EXDEV);
      const long result = driver(fake);
      ASSERT_FALSE(fake.calls.empty());
      EXPECT_EQ(fake.calls.back().kind, kind);
      if (host_call_can_fail(kind)) {
        EXPECT_EQ(result, -EXDEV);
        EXPECT_EQ(fake.calls.back().result, -EXDEV);
      }
      if (host_call_transfers(kind)) {
        FakeHost shortened(posix_host());
        // The drivers move one byte, so 0 is the only limit that shows: pread would give 1 without
        // the rule, and also with a limit of 1.
        shortened.shorten(kind, 0);
        EXPECT_EQ(driver(shortened), 0);
      }
    }
  }
  // The loop has found every kind below the count; this catches a driver for one beyond it, such
  // as an enumerator added after kLetSignalsThrough.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kHostCallCount));
}

// A rule that no call could ever meet is a mistake in the test that sets it: it stops the
// process rather than pass as a rule never struck.
TEST(FakeHostRulesTest, ARuleThatNoCallCanMeetStopsTheTest) {
  // In this style the child process runs the test binary anew up to the death statement, rather
  // than going on from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FakeHost fake(posix_host());
  // The pattern is a regular expression matched against the child's stderr, hence the escaped
  // parentheses. Only the child dies, so fake serves the next check too.
  EXPECT_DEATH(fake.fail(HostCall::kGetenv, EIO), "fail\\(getenv\\) would never match");
  // An open can fail but moves no bytes, so fail would take this kind where shorten stops.
  EXPECT_DEATH(fake.shorten(HostCall::kOpen, 1), "shorten\\(open\\) would never match");
}

}  // namespace
}  // namespace veskar
