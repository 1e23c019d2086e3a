// The promise of every run, against a hostile board: a failed or interrupted run leaves the
// old bulletin exactly as it was, and the program writes only what it should. Each test
// breaks one thing and runs the real program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"

namespace veskar::testing {
namespace {

// Holds neither "Fault Board" nor any area row, so a test that finds such text afterwards knows
// that a new bulletin was written, and equality with this proves the file untouched.
const std::string kOld = "the old bulletin\r\n";

// Ids of the permission tests: no user of these numbers need exist.
constexpr int kUser = 4242;
constexpr int kOtherUser = 4343;
constexpr int kBbsGroup = 4545;

// Builds a configuration of sixteen CRLF lines: the board's name, an empty line, the data folder
// and the bulletin. The bulletin goes in without its extension: DIR\BULLETIN is checked on disk as
// DIR/BULLETIN.BBS.
std::string config_for(const std::string& bulletin) {
  std::string cfg;
  for (const std::string& line :
       {std::string("Fault Board"), std::string(""), std::string("DATA\\"), bulletin})
    cfg += line + "\r\n";
  // Four lines are already in, so indexes 4 to 15 add the twelve empty ones that make sixteen.
  for (int i = 4; i < 16; ++i) cfg += "\r\n";
  return cfg;
}

class FaultsTest : public ::testing::Test {
 protected:
  // A board whose run succeeds: two areas, the bulletin in DIR\. `fail` makes the second
  // area's listing missing, so the run stops with error 53 at area 2 after writing area 1.
  void SetUp() override {
    ::mkdir(board.path("DIR").c_str(), 0777);
    ::chmod(board.path("DIR").c_str(), 0777);
    board.write("VESKAR.CFG", config_for("DIR\\BULLETIN"));
    board.write("LISTS/ONE.LST", listing_entry("A.ZIP", "1000") + "\r\n");
    board.write("LISTS/TWO.LST", listing_entry("B.ZIP", "2000") + "\r\n");
    areas("LISTS\\TWO.LST");
    board.write("DIR/BULLETIN.BBS", kOld);
  }
  // Rewrites the whole area database. The first area stays good, so whatever the second listing
  // does happens after area one has been handled.
  void areas(const std::string& second_listing) {
    board.write("DATA/FAREA.DAT",
                Board::record("One", "LISTS\\ONE.LST") + Board::record("Two", second_listing));
  }
  void fail_at_area_two() { areas("LISTS\\MISSING.LST"); }
  std::string bulletin() const { return board.read("DIR/BULLETIN.BBS"); }
  // Sorted because a directory iterator gives no fixed order. Dot files are listed too, so a
  // temporary file left in DIR makes a comparison fail.
  std::vector<std::string> dir_entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(board.path("DIR")))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static RunOptions as(int uid, int gid, std::vector<int> groups = {}) {
    RunOptions o;
    o.uid = uid;
    o.gid = gid;
    o.groups = std::move(groups);
    return o;
  }

  Board board;
};

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// before anything is changed.
#define SKIP_UNLESS_IDS_RUN()                                                           \
  if (!ids_can_run(kUser, kUser))                                                       \
  GTEST_SKIP() << "cannot run the program as uid " << kUser << " through setpriv here " \
               << "(needs root, setpriv and a build that other users can reach)"

// --- 1: written in place -----------------------------------------------------------------

TEST_F(FaultsTest, AnInPlaceBulletinSurvivesAFailedRunAndASignal) {
  // A second hard link rules out replacing the file by a rename, which would leave LINK.BBS with
  // the old contents. The run has to write into the existing file.
  ASSERT_EQ(::link(board.path("DIR/BULLETIN.BBS").c_str(), board.path("DIR/LINK.BBS").c_str()), 0);
  fail_at_area_two();
  EXPECT_EQ(board.run().status, 53);
  EXPECT_EQ(bulletin(), kOld);

  // Held in the second area's scan, with the first area's row written, then SIGTERM.
  ASSERT_EQ(::mkfifo(board.path("LISTS/HOLD.LST").c_str(), 0666), 0);
  areas("LISTS\\HOLD.LST");
  int writer = -1;
  RunOptions o;
  // The helper gives a descriptor for the FIFO's write end. While that stays open and nothing is
  // written, the run blocks reading the listing instead of seeing end of file.
  o.while_running = [&](int pid) {
    writer = wait_for_fifo_reader(board.path("LISTS/HOLD.LST"));
    // The reader has only just opened the FIFO; the pause lets it get as far as the blocking read
    // before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGTERM);
  };
  EXPECT_EQ(board.run(o).status, 128 + SIGTERM);
  // Closed only after the run has ended: closing earlier would give the run an end of file, and it
  // could finish normally.
  if (writer >= 0) ::close(writer);
  EXPECT_EQ(bulletin(), kOld);

  areas("LISTS\\TWO.LST");
  EXPECT_EQ(board.run().status, 0);
  // Read through the other name: the new text shows here only if the shared file itself was
  // written. A replaced file would also drop the link count below from 2 to 1.
  EXPECT_NE(board.read("DIR/LINK.BBS").find("Fault Board"), std::string::npos);
  EXPECT_EQ(std::filesystem::hard_link_count(board.path("DIR/BULLETIN.BBS")), 2u);
  EXPECT_EQ(dir_entries(), (std::vector<std::string>{"BULLETIN.BBS", "LINK.BBS"}));
}

TEST_F(FaultsTest, AFullDiskIsFoundBeforeAnInPlaceBulletinIsOverwritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string full = board.path("FULL");
  ::mkdir(full.c_str(), 0777);
  if (std::system(("mount -t tmpfs -o size=16k tmpfs " + full + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  // A destructor unmounts on every way out of the test, a failed ASSERT included, and before the
  // fixture's board is destroyed.
  struct Unmount {
    std::string at;
    ~Unmount() { std::system(("umount " + at).c_str()); }
  } unmount{full};
  board.write("FULL/BULLETIN.BBS", kOld);
  // Both names lie inside the tmpfs, since a hard link cannot cross file systems.
  ASSERT_EQ(::link((full + "/BULLETIN.BBS").c_str(), (full + "/LINK.BBS").c_str()), 0);
  board.write("VESKAR.CFG", config_for("FULL\\BULLETIN"));
  std::string db;
  for (int i = 0; i < 400; ++i) db += Board::record("Area", "LISTS\\ONE.LST");
  // Some 40 kB against a 16 kB disk: the new bytes cannot fit, so the run must find this out
  // before it touches the old ones.
  board.write("DATA/FAREA.DAT", db);  // a bulletin of some 40 kB
  const RunResult r = board.run();
  EXPECT_EQ(r.status, 61) << r.output;
  EXPECT_EQ(board.read("FULL/BULLETIN.BBS"), kOld);
}

TEST_F(FaultsTest, ADirectoryThatTakesNoNewFileGetsTheBulletinInPlaceOnlyAtTheEnd) {
  SKIP_UNLESS_IDS_RUN();
  ASSERT_EQ(::chown(board.path("DIR/BULLETIN.BBS").c_str(), kUser, kUser), 0);
  // Mode 0555 refuses new entries, so no temporary file can be made beside the bulletin. The file
  // itself belongs to the user, who can still write into it.
  ASSERT_EQ(::chmod(board.path("DIR").c_str(), 0555), 0);
  fail_at_area_two();
  // The failing run comes first: the bulletin is open to writing, yet an error at area two must
  // leave it alone.
  EXPECT_EQ(board.run(as(kUser, kUser)).status, 53);
  EXPECT_EQ(bulletin(), kOld);
  areas("LISTS\\TWO.LST");
  EXPECT_EQ(board.run(as(kUser, kUser)).status, 0);
  EXPECT_NE(bulletin().find("Fault Board"), std::string::npos);
  ::chmod(board.path("DIR").c_str(), 0777);
}

// --- 2: symbolic links -------------------------------------------------------------------

// fs.protected_symlinks set to 1 for the test's life, and given back its value after it.
class ProtectedSymlinks {
 public:
  ProtectedSymlinks() {
    std::ifstream in(kSetting);
    // If the old value cannot be read, nothing is written, as there would be nothing to restore.
    if (!(in >> old_)) return;
    set_ = write("1");
  }
  ~ProtectedSymlinks() {
    // set_ is true only after a successful read and write, so old_ holds a real value here.
    if (set_) write(old_);
  }
  bool set() const { return set_; }

 private:
  static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
  static bool write(const std::string& value) {
    std::ofstream out(kSetting);
    // The flush makes the kernel take or refuse the value now. Without it a refusal would come
    // only when the stream closes, after the result was computed.
    out << value << std::flush;
    return static_cast<bool>(out);
  }
  std::string old_;
  bool set_ = false;
};

TEST_F(FaultsTest, ALinkPlantedInAStickyDirectoryIsNotWrittenThrough) {
  SKIP_UNLESS_IDS_RUN();
  ProtectedSymlinks protection;
  if (!protection.set()) GTEST_SKIP() << "cannot set fs.protected_symlinks here";
  // With the setting on, a link in a sticky, world-writable directory is followed only if its
  // owner is the follower or the directory's owner.
  ASSERT_EQ(::chmod(board.path("DIR").c_str(), 01777), 0);
  ::unlink(board.path("DIR/BULLETIN.BBS").c_str());
  board.write("ROOT/SECRET.TXT", "root's own\n");
  // Another user plants the bulletin's name: a link to root's file, then one to nowhere.
  for (const std::string& target : {board.path("ROOT/SECRET.TXT"), board.path("ROOT/NEW.TXT")}) {
    SCOPED_TRACE(target);
    ::unlink(board.path("DIR/BULLETIN.BBS").c_str());
    ASSERT_EQ(::symlink(target.c_str(), board.path("DIR/BULLETIN.BBS").c_str()), 0);
    // lchown changes the link and not its target; chown would follow it, and fail on the target
    // that does not exist. Left as root's, the link would be followed.
    ASSERT_EQ(::lchown(board.path("DIR/BULLETIN.BBS").c_str(), kUser, kUser), 0);
    const RunResult r = board.run();  // as root
    EXPECT_EQ(r.status, 75) << r.output;
    EXPECT_EQ(board.read("ROOT/SECRET.TXT"), "root's own\n");
    // Matters for the second target: opening with creation through a dangling link would have made
    // this file.
    EXPECT_FALSE(board.exists("ROOT/NEW.TXT"));
  }
}

TEST_F(FaultsTest, ALinkToNowhereIsFollowedOnlyByTheCommit) {
  ::unlink(board.path("DIR/BULLETIN.BBS").c_str());
  ::mkdir(board.path("REAL").c_str(), 0777);
  // A relative target is resolved from the link's own directory, DIR, so it names
  // REAL/BULLETIN.BBS, which does not exist yet.
  ASSERT_EQ(::symlink("../REAL/BULLETIN.BBS", board.path("DIR/BULLETIN.BBS").c_str()), 0);
  fail_at_area_two();
  EXPECT_EQ(board.run().status, 53);
  EXPECT_FALSE(board.exists("REAL/BULLETIN.BBS"));
  areas("LISTS\\TWO.LST");
  EXPECT_EQ(board.run().status, 0);
  EXPECT_NE(board.read("REAL/BULLETIN.BBS").find("Fault Board"), std::string::npos);
  // The commit must write the target, not put a regular file in the link's place.
  EXPECT_TRUE(std::filesystem::is_symlink(board.path("DIR/BULLETIN.BBS")));
}

// --- 3: the commit -----------------------------------------------------------------------

TEST_F(FaultsTest, ADirectoryThatCannotBeReadStillGetsItsBulletinAndEndsWithZero) {
  SKIP_UNLESS_IDS_RUN();
  ASSERT_EQ(::chown(board.path("DIR").c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chown(board.path("DIR/BULLETIN.BBS").c_str(), kUser, kUser), 0);
  // Write and search without read: the user can create and rename entries here, but cannot open
  // the directory to flush it.
  ASSERT_EQ(::chmod(board.path("DIR").c_str(), 0333), 0);
  const RunResult r = board.run(as(kUser, kUser));
  ::chmod(board.path("DIR").c_str(), 0777);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(bulletin().find("Fault Board"), std::string::npos);
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"BULLETIN.BBS"});
  // The operator is told that the flush was skipped, and nothing else.
  EXPECT_EQ(r.error.rfind("veskar: warning: the bulletin's directory could not be opened", 0), 0u)
      << r.error;
  // One newline means one line, so the warning stands alone.
  EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1) << r.error;
}

// --- 4: a file-size limit ----------------------------------------------------------------

TEST_F(FaultsTest, AFileSizeLimitIsTheDiskFullWithNothingLeft) {
  std::string db;
  // At the rate of the full-disk test, 400 areas for some 40 kB, these forty give about 4 kB, past
  // the 1024-byte limit.
  for (int i = 0; i < 40; ++i) db += Board::record("Area", "LISTS\\ONE.LST");
  board.write("DATA/FAREA.DAT", db);  // a bulletin well past 1 kB
  RunOptions o;
  o.file_size_limit = 1024;  // ulimit -f 1
  const RunResult r = board.run(o);
  // A write past the limit raises SIGXFSZ, which by default kills the process; status 61 shows the
  // run reported an error instead.
  EXPECT_EQ(r.status, 61) << r.output;
  EXPECT_EQ(bulletin(), kOld);
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"BULLETIN.BBS"});
}

// --- 5: a FIFO ---------------------------------------------------------------------------

TEST_F(FaultsTest, AFifoBulletinIsAStreamAndWithoutAReaderError68) {
  ::unlink(board.path("DIR/BULLETIN.BBS").c_str());
  ASSERT_EQ(::mkfifo(board.path("DIR/BULLETIN.BBS").c_str(), 0666), 0);
  // Must not hang: a run still going after ten seconds is killed, and fails the test.
  std::atomic<bool> ended{false};
  // Opening a FIFO for writing can block for as long as nobody reads it. The callback starts this
  // thread and returns, and 1000 waits of 10 ms make the ten seconds.
  std::thread watchdog;
  RunOptions o;
  o.while_running = [&](int pid) {
    watchdog = std::thread([&ended, pid] {
      for (int i = 0; i < 1000 && !ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!ended) ::kill(pid, SIGKILL);
    });
  };
  const RunResult alone = board.run(o);
  // Set before the join, so the watchdog leaves at its next check instead of waiting out its time.
  ended = true;
  watchdog.join();
  EXPECT_EQ(alone.status, 68) << alone.output;

  // Without O_NONBLOCK this open would wait for a writer, and the run that writes has not started
  // yet.
  const int reader = ::open(board.path("DIR/BULLETIN.BBS").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string got;
  std::thread drain([&] {
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const ssize_t n = ::read(reader, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      // A read gives 0 both before the run opens the FIFO and after it closes it; text already
      // received tells the two apart.
      if (n == 0 && !got.empty()) break;  // the run closed its end
      if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const RunResult r = board.run();
  // The thread appends to got, so it must be finished before the checks read the string.
  drain.join();
  ::close(reader);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(got.find("Fault Board"), std::string::npos);
  EXPECT_NE(got.find("GRAND TOTALS"), std::string::npos);
}

// --- 6: ownership ------------------------------------------------------------------------

TEST_F(FaultsTest, AReplacedBulletinKeepsItsGroupAndMode) {
  SKIP_UNLESS_IDS_RUN();
  ASSERT_EQ(::chown(board.path("DIR/BULLETIN.BBS").c_str(), 0, kBbsGroup), 0);
  ASSERT_EQ(::chmod(board.path("DIR/BULLETIN.BBS").c_str(), 0664), 0);
  // A user who is not root can give a file only to a group he belongs to. His primary group
  // differs, so the bulletin's group has to be set on purpose.
  const RunResult r = board.run(as(kUser, kUser, {kBbsGroup}));
  EXPECT_EQ(r.status, 0) << r.output;
  struct stat st;
  ASSERT_EQ(::stat(board.path("DIR/BULLETIN.BBS").c_str(), &st), 0);
  EXPECT_NE(bulletin().find("Fault Board"), std::string::npos);
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(kBbsGroup));
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(kUser));  // the owner is not his to give
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// --- 7 and 8: signals, and a run killed outright -----------------------------------------

TEST_F(FaultsTest, EveryEndingSignalLeavesTheOldBulletinAndNothingElse) {
  ASSERT_EQ(::mkfifo(board.path("LISTS/HOLD.LST").c_str(), 0666), 0);
  areas("LISTS\\HOLD.LST");
  // SIGKILL cannot be caught, so no cleanup can run for it: a run held in its scan may have no
  // named temporary file in DIR at all.
  for (const int signal_number :
       {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal_number));
    int writer = -1;
    RunOptions o;
    o.while_running = [&](int pid) {
      writer = wait_for_fifo_reader(board.path("LISTS/HOLD.LST"));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::kill(pid, signal_number);
    };
    const RunResult r = board.run(o);
    if (writer >= 0) ::close(writer);
    // SIGKILL is 9, for example, and gives 137.
    EXPECT_EQ(r.status, 128 + signal_number);
    EXPECT_EQ(bulletin(), kOld);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"BULLETIN.BBS"});
  }
}

TEST_F(FaultsTest, StaleTemporaryFilesOfDeadRunsAreRemoved) {
  // Process ids that no process has: the highest ones below the system's limit.
  int dead = 4194000;
  while (::kill(dead, 0) == 0 || errno != ESRCH) --dead;
  // The names carry the bulletin, a process id and a counter. Only this one has all three marks of
  // a leftover: this bulletin, a dead process and an old date. Each of the others lacks one.
  const std::string stale = ".BULLETIN.BBS." + std::to_string(dead) + ".0.tmp";
  const std::string fresh = ".BULLETIN.BBS." + std::to_string(dead) + ".1.tmp";
  const std::string alive = ".BULLETIN.BBS." + std::to_string(::getpid()) + ".0.tmp";
  const std::string other = ".OTHER.BBS." + std::to_string(dead) + ".0.tmp";
  const time_t old_time = ::time(nullptr) - 20 * 60;
  const struct utimbuf twenty_minutes_ago = {old_time, old_time};
  for (const std::string& name : {stale, fresh, alive, other}) {
    board.write("DIR/" + name, "left by a killed run");
    // The fresh file keeps the time it was just written, which is all that should save it, as its
    // process is dead too.
    if (name != fresh) ::utime(board.path("DIR/" + name).c_str(), &twenty_minutes_ago);
  }
  EXPECT_EQ(board.run().status, 0);
  std::vector<std::string> kept = {alive, fresh, other, "BULLETIN.BBS"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(dir_entries(), kept);
}

// --- 9: read-only ------------------------------------------------------------------------

TEST_F(FaultsTest, AReadOnlyBulletinIsRefusedForEveryUserRootIncluded) {
  // Root passes permission checks, so an attempt to open the file for writing would succeed; the
  // refusal has to come from looking at the mode.
  ASSERT_EQ(::chmod(board.path("DIR/BULLETIN.BBS").c_str(), 0444), 0);
  const RunResult r = board.run();
  EXPECT_EQ(r.status, 75) << r.output;
  EXPECT_EQ(bulletin(), kOld);
  if (ids_can_run(kOtherUser, kOtherUser)) {
    EXPECT_EQ(board.run(as(kOtherUser, kOtherUser)).status, 75);
    EXPECT_EQ(bulletin(), kOld);
  }
}

}  // namespace
}  // namespace veskar::testing
