// Two runs of one board at once, as the built program makes them: a nightly job that overlaps
// the last night's, a run by hand during it. Each run's commit of the bulletin waits for the
// other's, so the bulletin left is always one run's whole bulletin, for a replaced bulletin and
// for one written in place (it has a further hard link).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/channels.h"
#include "files/fake_host.h"
#include "files/files_state.h"
#include "files/host.h"
#include "tests/support/board.h"
#include "tests/support/commit_lock_holder.h"
#include "tests/support/scratch_dir.h"

namespace veskar::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOldBulletin = "the old bulletin\r\n";

// Polls `done` every millisecond for at most `seconds`.
bool wait_until(const std::function<bool()>& done, int seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

bool ended(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  return !std::getline(in, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
}

// Whether run pid waits for the commit lock: it holds the bulletin open (the lock is its file's)
// and sleeps between its looks at the lock.
bool waiting_for_lock(int pid, const std::string& bulletin) {
  const std::string proc = "/proc/" + std::to_string(pid);
  bool open = false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(proc + "/fd", ec)) {
    std::error_code unread;
    if (fs::read_symlink(e.path(), unread) == bulletin) open = true;
  }
  if (!open) return false;
  std::ifstream in(proc + "/syscall");
  long call = -1;
  in >> call;
  return call == SYS_clock_nanosleep || call == SYS_nanosleep;
}

// The run's standard output and error go to files of its own, so that a second run of the same
// board, started while the first goes on, takes nothing of the first's.
RunOptions apart(const std::string& name) {
  RunOptions options;
  options.wrapper = {"/bin/sh", "-c", "exec \"$@\" >../" + name + ".out 2>../" + name + ".err",
                     "sh"};
  return options;
}

class TwoRunsTest : public ::testing::TestWithParam<bool> {
 protected:
  bool in_place() const { return GetParam(); }

  // A few areas; the bulletin as the run with `title` writes it, alone.
  std::string set_up(const std::string& title) {
    board_.plain_config(title);
    std::string database;
    for (int area = 1; area <= 3; ++area) {
      const std::string listing = "LISTS\\AREA" + std::to_string(area) + ".LST";
      database += Board::record("Area " + std::to_string(area), listing);
      board_.write("LISTS/AREA" + std::to_string(area) + ".LST",
                   listing_entry("FILE.ZIP", std::to_string(1000 * area)) + "\r\n");
    }
    board_.write("DATA/FAREA.DAT", database);
    old_bulletin();
    const RunResult alone = board_.run();
    EXPECT_EQ(alone.status, 0) << alone.error;
    const std::string bulletin = board_.read("BULLETIN.BBS");
    old_bulletin();
    return bulletin;
  }
  void old_bulletin() const {
    fs::remove(board_.path("LINK.BBS"));
    board_.write("BULLETIN.BBS", kOldBulletin);
    if (in_place()) fs::create_hard_link(board_.path("BULLETIN.BBS"), board_.path("LINK.BBS"));
  }
  // The bulletin left, also under its other name.
  std::string bulletin() const {
    const std::string left = board_.read("BULLETIN.BBS");
    if (in_place()) {
      EXPECT_EQ(board_.read("LINK.BBS"), left);
    }
    return left;
  }
  // Holds the bulletin's commit lock as another run's commit would, until closed.
  int hold_lock() const { return hold_commit_lock(board_.path("BULLETIN.BBS")); }
  std::string bulletin_path() const { return board_.path("BULLETIN.BBS"); }

  Board board_;
};

// The first run is held by SIGSTOP while it waits in its commit; the second commits meanwhile,
// and the first, let go, commits after it and replaces its bulletin whole.
TEST_P(TwoRunsTest, ARunStoppedInItsCommitCommitsWholeAfterTheOther) {
  const std::string second_alone = set_up("Second Run");
  const std::string first_alone = set_up("First Run");
  ASSERT_NE(first_alone, second_alone);
  const std::vector<std::string> names = board_.entries();
  // A third commit holds the lock at first, so that the first run is caught waiting.
  int third = hold_lock();
  RunResult second;
  std::string between;
  RunOptions first_options;
  first_options.while_running = [&](int first_pid) {
    ASSERT_TRUE(wait_until([&] { return waiting_for_lock(first_pid, bulletin_path()); }));
    ::kill(first_pid, SIGSTOP);
    board_.plain_config("Second Run");
    RunOptions options = apart("second");
    options.while_running = [&](int second_pid) {
      EXPECT_TRUE(wait_until([&] { return waiting_for_lock(second_pid, bulletin_path()); }));
      ::close(third);  // the second run takes the lock; the first is held
      third = -1;
    };
    second = board_.run(options);
    between = bulletin();
    ::kill(first_pid, SIGCONT);
  };
  const RunResult first = board_.run(first_options);
  if (third >= 0) ::close(third);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(between, second_alone);
  EXPECT_EQ(first.status, 0) << first.error;
  EXPECT_EQ(bulletin(), first_alone);
  EXPECT_EQ(board_.entries(), names);
}

// An ending signal during the wait ends the run as it ends it anywhere: by that signal, with
// nothing left behind and the bulletin as it was.
TEST_P(TwoRunsTest, AnEndingSignalDuringTheWaitLeavesTheBulletin) {
  set_up("Example Board");
  const std::vector<std::string> names = board_.entries();
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const int held = hold_lock();
    RunOptions options;
    options.while_running = [&](int pid) {
      ASSERT_TRUE(wait_until([&] { return waiting_for_lock(pid, bulletin_path()); }));
      ::kill(pid, signal_number);
    };
    const RunResult r = board_.run(options);
    ::close(held);
    EXPECT_EQ(r.status, 128 + signal_number) << r.error;
    EXPECT_EQ(bulletin(), kOldBulletin);
    EXPECT_EQ(board_.entries(), names);
  }
}

// The first run's commit, made in this process, is held at each of its host calls in turn
// while a second run, the built program, runs to its end or to its wait for the lock. Before
// the first run holds the lock the second one commits first, and the first replaces its
// bulletin whole; once the first holds it, the second waits, and commits its own whole
// bulletin after the first's. Both end normally.
TEST_P(TwoRunsTest, TheOtherRunAtEachPointOfOnesCommitLeavesOneWholeBulletin) {
  const std::string second_alone = set_up("Second Run");
  const std::string first_bytes(100 * 1024, 'a');  // more than one block of the copy
  const auto first_life = [&](FakeHost& fake, Files& files, std::size_t* commit_call) {
    fake.cwd = board_.dir();
    open_channel(files, Bytes("BULLETIN.BBS"), 2, Mode::kOutput);
    text_write(files, 2, first_bytes, true);
    *commit_call = fake.calls.size();
    close_channels(files, {2});
  };
  std::size_t first_call = 0;
  std::size_t end = 0;
  std::string first_alone;
  {
    FakeHost fake(posix_host());
    Files files(fake);
    first_life(fake, files, &first_call);
    end = fake.calls.size();
    first_alone = bulletin();
  }
  const std::vector<std::string> names = board_.entries();
  // The call that puts a replaced bulletin in place: from then on the name leads to the first
  // run's new file, which a second run replaces without waiting.
  std::size_t placed = end;
  {
    old_bulletin();
    FakeHost fake(posix_host());
    Files files(fake);
    std::size_t unused = 0;
    first_life(fake, files, &unused);
    for (std::size_t k = first_call; k < end && placed == end; ++k) {
      const FakeHost::Call& call = fake.calls.at(k);
      if ((call.kind == HostCall::kRename || call.kind == HostCall::kLinkUnnamed) &&
          call.result == 0)
        placed = k;
    }
  }
  int waited = 0;
  for (std::size_t k = first_call; k < end; ++k) {
    old_bulletin();
    FakeHost fake(posix_host());
    std::atomic<int> second_pid = 0;
    RunResult second;
    std::thread second_run;
    bool second_waited = false;
    fake.before_call(k, [&] {
      second_run = std::thread([&] {
        RunOptions options = apart("second");
        options.while_running = [&](int pid) { second_pid = pid; };
        second = board_.run(options);
      });
      ASSERT_TRUE(wait_until([&] { return second_pid != 0; }));
      ASSERT_TRUE(wait_until([&] {
        second_waited = waiting_for_lock(second_pid, bulletin_path());
        return second_waited || ended(second_pid);
      }));
    });
    std::size_t unused = 0;
    Files files(fake);
    try {
      first_life(fake, files, &unused);
    } catch (const Error& e) {
      ADD_FAILURE() << "the first run's commit raised " << error_number(e.code);
      abandon_all(files);
    }
    if (second_run.joinable()) second_run.join();
    if (second_pid == 0) continue;  // a call that holds no action
    const std::string at = std::string(fake.calls.at(k).name()) + " " + fake.calls.at(k).path;
    waited += second_waited ? 1 : 0;
    EXPECT_EQ(second.status, 0) << at;
    EXPECT_EQ(bulletin(), second_waited || k > placed ? second_alone : first_alone) << at;
    EXPECT_EQ(board_.entries(), names) << at;
  }
  EXPECT_GE(waited, 3);
}

// The locks that an operator takes by hand to keep cron's runs apart, held by another process
// (this one, or flock(1) that the run is started under) while a run goes: flock(2) of the
// board's directory, exclusive or shared, of VESKAR.CFG, of FAREA.DAT, of the bulletin itself
// and of a lock file elsewhere. None of them is the commit's lock: the run commits at once,
// ends with 0, and leaves nothing else on disk.
TEST_P(TwoRunsTest, CronsOwnLocksNeverHoldTheRun) {
  const std::string alone = set_up("Example Board");
  const std::vector<std::string> names = board_.entries();
  const TemporaryDirectory elsewhere("veskar-cron-lock");
  const std::string lock_file = elsewhere.path("cron.lock");
  struct Case {
    const char* note;
    std::string path;
    int how;
  };
  const std::vector<Case> held = {
      {"flock . (LOCK_EX)", board_.dir(), LOCK_EX},
      {"flock . (LOCK_SH)", board_.dir(), LOCK_SH},
      {"flock VESKAR.CFG", board_.path("VESKAR.CFG"), LOCK_EX},
      {"flock FAREA.DAT", board_.path("DATA/FAREA.DAT"), LOCK_EX},
      {"flock BULLETIN.BBS", board_.path("BULLETIN.BBS"), LOCK_EX},
      {"flock of a lock file", lock_file, LOCK_EX},
  };
  const auto run_ends_normally = [&](const std::string& note, const RunOptions& options) {
    const RunResult r = board_.run(options);
    EXPECT_EQ(r.status, 0) << note << ": " << r.error;
    EXPECT_EQ(bulletin(), alone) << note;
    EXPECT_EQ(board_.entries(), names) << note;
    old_bulletin();
  };
  for (const Case& c : held) {
    const int fd = c.path == lock_file
                       ? ::open(c.path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600)
                       : ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.note;
    ASSERT_EQ(::flock(fd, c.how | LOCK_NB), 0) << c.note;
    run_ends_normally(c.note, RunOptions{});
    ::close(fd);
  }
  if (!fs::exists("/usr/bin/flock")) GTEST_SKIP() << "no flock(1) here";
  for (const std::vector<std::string>& wrapper :
       {std::vector<std::string>{"/usr/bin/flock", "."},
        std::vector<std::string>{"/usr/bin/flock", "-s", "."},
        std::vector<std::string>{"/usr/bin/flock", "-n", "."},
        std::vector<std::string>{"/usr/bin/flock", "BULLETIN.BBS"}}) {
    RunOptions options;
    options.wrapper = wrapper;
    run_ends_normally(wrapper[1] + " " + wrapper.back(), options);
  }
}

INSTANTIATE_TEST_SUITE_P(Bulletin, TwoRunsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("InPlace") : std::string("Replaced");
                         });

}  // namespace
}  // namespace veskar::testing
