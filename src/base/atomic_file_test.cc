#include "base/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

namespace fs = std::filesystem;

// The operating system's calls, each recorded by name, with the k-th call (counted from 0)
// failed with an errno, and O_TMPFILE refused where the file system is to have no unnamed
// files. It keeps the descriptors that it gave and that are still open.
class FakeFileCalls final : public FileCalls {
 public:
  int fail_at = -1;
  int error = EIO;
  bool no_unnamed_files = false;
  std::vector<std::string> calls;
  std::set<int> open_descriptors;

  int open(const std::string& path, int flags, unsigned mode) override {
    if (no_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) return -EOPNOTSUPP;
    if (const int r = next("open")) return r;
    const int fd = posix_.open(path, flags, mode);
    if (fd >= 0) open_descriptors.insert(fd);
    return fd;
  }
  long write(int fd, const void* buf, std::size_t n) override {
    if (const int r = next("write")) return r;
    return posix_.write(fd, buf, n);
  }
  int fsync(int fd) override { return next("fsync") ? next_error() : posix_.fsync(fd); }
  int close(int fd) override {
    open_descriptors.erase(fd);  // a failing close lets the descriptor go as well
    const int r = next("close");
    const int closed = posix_.close(fd);
    return r ? r : closed;
  }
  int rename(const std::string& from, const std::string& to) override {
    return next("rename") ? next_error() : posix_.rename(from, to);
  }
  int rename_exclusive(const std::string& from, const std::string& to) override {
    return next("rename_exclusive") ? next_error() : posix_.rename_exclusive(from, to);
  }
  int unlink(const std::string& path) override {
    return next("unlink") ? next_error() : posix_.unlink(path);
  }
  int fchmod(int fd, unsigned mode) override {
    return next("fchmod") ? next_error() : posix_.fchmod(fd, mode);
  }
  int fchown(int fd, std::uint32_t uid, std::uint32_t gid) override {
    owners_asked.push_back({uid, gid});
    return next("fchown") ? next_error() : posix_.fchown(fd, uid, gid);
  }
  int lstat(const std::string& path, HostStat* st) override {
    return next("lstat") ? next_error() : posix_.lstat(path, st);
  }
  int link_unnamed(int fd, const std::string& path) override {
    return next("link_unnamed") ? next_error() : posix_.link_unnamed(fd, path);
  }
  int getpid() override { return posix_.getpid(); }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> owners_asked;

 private:
  // -error when this call is the one to fail, else 0.
  int next(const char* name) {
    calls.push_back(name);
    return static_cast<int>(calls.size()) - 1 == fail_at ? -error : 0;
  }
  int next_error() const { return -error; }

  PosixFileCalls posix_;
};

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::uint32_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// One whole replacement of OUT through the calls: begin, the old file's owner and mode, the
// bytes, the commit.
int replace(FakeFileCalls& calls, const std::string& target, const std::string& bytes) {
  AtomicFile file(calls, 0);
  if (const int fd = file.begin(target, 0666); fd < 0) return fd;
  HostStat old;
  PosixFileCalls posix;  // the caller's own look, not one of the file's calls
  if (look_at_target(posix, target, &old) == 0) {
    if (const int r = file.keep_owner_and_mode(old); r < 0) return r;
  }
  if (const int r = file.write(bytes); r < 0) return r;
  return file.commit();
}

TEST(AtomicFileTest, CommitPutsTheWholeFileInPlaceWithTheOldOnesModeAndOwner) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    const testing::TemporaryDirectory dir("veskar-atomic");
    FakeFileCalls calls;
    calls.no_unnamed_files = !unnamed;
    ASSERT_EQ(replace(calls, dir.path("NEW.TXT"), "made\n"), 0);  // nothing there: made
    EXPECT_EQ(dir.read("NEW.TXT"), "made\n");
    dir.write("OUT.TXT", "old\n");
    ASSERT_EQ(::chmod(dir.path("OUT.TXT").c_str(), 04751), 0);  // set-id bits too
    ASSERT_EQ(replace(calls, dir.path("OUT.TXT"), "new\n"), 0);
    EXPECT_EQ(dir.read("OUT.TXT"), "new\n");
    EXPECT_EQ(mode_of(dir.path("OUT.TXT")), S_IFREG | 04751u);
    // The owner asked for alone, then the group: each is kept where the host allows it.
    const auto owners = std::vector<std::pair<std::uint32_t, std::uint32_t>>{
        {::getuid(), static_cast<std::uint32_t>(-1)}, {static_cast<std::uint32_t>(-1), ::getgid()}};
    EXPECT_EQ(calls.owners_asked, owners);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"NEW.TXT", "OUT.TXT"}));
    EXPECT_TRUE(calls.open_descriptors.empty());
  }
}

TEST(AtomicFileTest, WithoutACommitTheTargetStaysAndNothingIsLeft) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    const testing::TemporaryDirectory dir("veskar-atomic");
    dir.write("OUT.TXT", "old\n");
    FakeFileCalls calls;
    calls.no_unnamed_files = !unnamed;
    {
      AtomicFile dropped(calls, 0);  // the destructor abandons
      ASSERT_GE(dropped.begin(dir.path("OUT.TXT"), 0666), 0);
      ASSERT_EQ(dropped.write("half"), 0);
      AtomicFile abandoned(calls, 1);
      ASSERT_GE(abandoned.begin(dir.path("OUT.TXT"), 0666), 0);
      ASSERT_EQ(abandoned.write("half"), 0);
      ASSERT_EQ(abandoned.seal(), 0);
      abandoned.abandon();
      EXPECT_EQ(entries(dir.path()).size(), unnamed ? 1u : 2u);  // dropped's name, if named
    }
    EXPECT_EQ(dir.read("OUT.TXT"), "old\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"OUT.TXT"});
    EXPECT_TRUE(calls.open_descriptors.empty());
  }
}

// Every call of a replacement failed in turn: the target is the old file or, once renamed, the
// whole new one; no temporary file and no descriptor is left.
TEST(AtomicFileTest, AFailureAtAnyCallLeavesTheOldFileOrTheNewOneAndNothingElse) {
  for (const bool unnamed : {true, false}) {
    std::size_t count = 0;
    {
      const testing::TemporaryDirectory dir("veskar-atomic");
      dir.write("OUT.TXT", "old\n");
      FakeFileCalls calls;
      calls.no_unnamed_files = !unnamed;
      ASSERT_EQ(replace(calls, dir.path("OUT.TXT"), "new\n"), 0);
      count = calls.calls.size();
    }
    for (std::size_t k = 0; k < count; ++k) {
      const testing::TemporaryDirectory dir("veskar-atomic");
      dir.write("OUT.TXT", "old\n");
      FakeFileCalls calls;
      calls.no_unnamed_files = !unnamed;
      calls.fail_at = static_cast<int>(k);
      const int r = replace(calls, dir.path("OUT.TXT"), "new\n");
      const std::string at =
          calls.calls.at(k) + " (call " + std::to_string(k) + (unnamed ? ")" : ", named)");
      const std::string left = dir.read("OUT.TXT");
      // A failed fchown is not told: the file keeps the owner that it can.
      if (calls.calls.at(k) != "fchown") {
        EXPECT_EQ(r, -EIO) << at;
      }
      EXPECT_TRUE(left == "old\n" || left == "new\n") << at;
      if (r == 0) {
        EXPECT_EQ(left, "new\n") << at;
      }
      EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"OUT.TXT"}) << at;
      EXPECT_TRUE(calls.open_descriptors.empty()) << at;
    }
  }
}

// Only a regular file is replaced, or a missing one made: what stands at the name at the
// commit otherwise is left as it is, and so is the file that was to replace it.
TEST(AtomicFileTest, TheCommitLeavesAnythingButARegularFileAsItIs) {
  const testing::TemporaryDirectory dir("veskar-atomic");
  dir.write("OTHER.TXT", "other\n");
  const struct {
    const char* note;
    void (*make)(const std::string& path, const std::string& other);
    std::uint32_t type;
  } rows[] = {
      {"a symbolic link",
       [](const std::string& path, const std::string& other) { fs::create_symlink(other, path); },
       S_IFLNK},
      {"a FIFO", [](const std::string& path, const std::string&) { ::mkfifo(path.c_str(), 0600); },
       S_IFIFO},
      {"a directory",
       [](const std::string& path, const std::string&) { fs::create_directory(path); }, S_IFDIR},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const std::string target = dir.path("OUT.TXT");
    FakeFileCalls calls;
    AtomicFile file(calls, 0);
    ASSERT_GE(file.begin(target, 0666), 0);
    ASSERT_EQ(file.write("new\n"), 0);
    row.make(target, dir.path("OTHER.TXT"));  // put there after the begin
    EXPECT_EQ(file.commit(), kTargetNotRegular);
    EXPECT_EQ(file.failed_step(), AtomicFile::Step::kLook);
    EXPECT_EQ(mode_of(target) & S_IFMT, row.type);
    EXPECT_EQ(dir.read("OTHER.TXT"), "other\n");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"OTHER.TXT", "OUT.TXT"}));
    fs::remove(target);
  }
}

// While the temporary file has a name, a signal handler reaches it by its slot.
TEST(AtomicFileTest, ASignalHandlerRemovesANamedTemporaryFile) {
  const testing::TemporaryDirectory dir("veskar-atomic");
  FakeFileCalls calls;
  calls.no_unnamed_files = true;
  AtomicFile file(calls, 7);
  ASSERT_GE(file.begin(dir.path("OUT.TXT"), 0666), 0);
  ASSERT_EQ(entries(dir.path()).size(), 1u);
  remove_atomic_files_on_signal();
  EXPECT_TRUE(entries(dir.path()).empty());
  file.abandon();
}

}  // namespace
}  // namespace veskar
