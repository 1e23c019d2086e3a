#include "files/replacement.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "files/channel_fixture_for_tests.h"
#include "files/channels.h"
#include "files/fake_host.h"
#include "files/host.h"
#include "tests/expect_error.h"

namespace veskar {
namespace {

// The replacement is tested through the channels that use it: an output channel's life is
// where its faults strike, and what a test checks is the bulletin left on disk.
class ReplacementTest : public ChannelFixture {};

TEST_F(ReplacementTest, AnExistingBulletinKeepsItsBytesUntilTheCommit) {
  const std::string old(2000, 'o');
  write_file("OUT.BBS", old);
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  text_write(files_, 2, std::string(1500, 'n'), false);  // two write-outs
  EXPECT_EQ(read_file("OUT.BBS"), old);
  close_channels(files_, {2});
  EXPECT_EQ(read_file("OUT.BBS"), std::string(1500, 'n'));
}

TEST_F(ReplacementTest, DiskFullAtAWriteOutFreesTheChannelAndKeepsTheOldBulletin) {
  write_file("OUT.BBS", "old bulletin" + kCrLf);
  for (const bool as_errno : {false, true}) {
    FakeHost fake(board());
    FilesOver scoped(files_, fake, board_);
    if (as_errno) {
      fake.fail(HostCall::kWrite, ENOSPC, "", 1);
    } else {
      fake.shorten(HostCall::kWrite, 100, "", 1);
    }
    open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
    text_write(files_, 2, std::string(600, 'a'), false);
    EXPECT_RAISES(text_write(files_, 2, std::string(600, 'b'), false), 61);
    EXPECT_RAISES(file_length(files_, 2), 52);  // freed
    EXPECT_EQ(read_file("OUT.BBS"), "old bulletin" + kCrLf);
    EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BBS"});
  }
}

int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The calls of one output channel's life: open, two write-outs and the commit.
void bulletin_life(Files& files) {
  open_channel(files, "OUT.BBS", 2, Mode::kOutput);
  text_write(files, 2, std::string(700, 'n'), true);
  close_channels(files, {2});
}

// Every call of a bulletin's life failed or cut short in turn, with an unnamed temporary (or
// spill) file and, where the file system has none, a named one. A bulletin that is replaced
// is left old or new, or missing where there was none. A bulletin with a second link is
// written in place: only a fault in the copy itself, after the room for it was reserved, can
// leave it part new; every other fault leaves it byte for byte. Nothing else is left behind,
// and every descriptor is given back.
TEST_F(ReplacementTest, AFaultAtAnyCallLeavesTheOldBulletinOrTheNewOne) {
  const std::string old = "old bulletin" + kCrLf;
  const std::string fresh = std::string(700, 'n') + kCrLf;
  const struct {
    const char* note;
    bool second_link;           // written in place
    std::vector<bool> had_one;  // whether there is a bulletin before the run
    std::vector<int> errors;    // 0: the call comes up short
  } sweeps[] = {
      {"replaced", false, {true, false}, {EIO, ENOSPC, EACCES, 0}},
      {"in place", true, {true}, {EIO, ENOSPC, 0}},
  };
  for (const auto& sweep : sweeps) {
    const std::string seen = sweep.second_link ? "LINK.BBS" : "OUT.BBS";
    for (const bool unnamed : {true, false}) {
      std::size_t count = 0;
      {
        FakeHost fake(board());
        fake.no_unnamed_files = !unnamed;
        FilesOver scoped(files_, fake, board_);
        write_file("OUT.BBS", old);
        if (sweep.second_link) fs::create_hard_link(path("OUT.BBS"), path("LINK.BBS"));
        bulletin_life(files_);
        count = fake.calls.size();
      }
      ASSERT_EQ(read_file(seen), fresh);
      const int descriptors = open_descriptors();
      int stops = 0;
      for (const bool had_one : sweep.had_one) {
        for (std::size_t k = 0; k < count + 2; ++k) {
          for (const int error : sweep.errors) {
            SCOPED_TRACE(std::string(sweep.note) + ", call " + std::to_string(k) + " errno " +
                         std::to_string(error) + (had_one ? "" : ", no bulletin before") +
                         (unnamed ? "" : ", named"));
            if (had_one) {
              write_file("OUT.BBS", old);
            } else {
              fs::remove(path("OUT.BBS"));
            }
            FakeHost fake(board());
            fake.no_unnamed_files = !unnamed;
            FilesOver scoped(files_, fake, board_);
            if (error == 0) {
              fake.shorten_call(k, 1);
            } else {
              fake.fail_call(k, error);
            }
            bool raised = false;
            try {
              bulletin_life(files_);
            } catch (const Error&) {
              raised = true;
              ++stops;
              release_all();  // the error stop
            }
            const std::vector<std::string> left = entries();
            if (sweep.second_link) {
              if (!raised) {
                EXPECT_EQ(read_file("LINK.BBS"), fresh);
              } else {
                // The copy, the cut, the flush and the close after them.
                const FakeHost::Call& failed = fake.calls.at(k);
                const bool copying =
                    failed.path.find("OUT.BBS") != std::string::npos &&
                    (failed.kind == HostCall::kWrite || failed.kind == HostCall::kFtruncate ||
                     failed.kind == HostCall::kFsync || failed.kind == HostCall::kClose);
                if (!copying) {
                  EXPECT_EQ(read_file("LINK.BBS"), old) << failed.name() << " " << failed.path;
                }
              }
              EXPECT_EQ(left, (std::vector<std::string>{"LINK.BBS", "OUT.BBS"}));
              // A named spill file whose removal was refused is the one thing left, in /tmp.
              const std::string spill_stem = ".veskar." + std::to_string(::getpid()) + ".";
              for (const auto& e : fs::directory_iterator("/tmp")) {
                if (e.path().filename().string().rfind(spill_stem, 0) != 0) continue;
                EXPECT_EQ(fake.calls.at(k).kind, HostCall::kUnlink) << e.path();
                fs::remove(e.path());
              }
              continue;
            }
            if (!raised) {
              EXPECT_EQ(read_file("OUT.BBS"), fresh);
            } else if (left.empty()) {
              EXPECT_FALSE(had_one) << "the old bulletin is gone";
            } else {
              const std::string now = read_file("OUT.BBS");
              EXPECT_TRUE(now == (had_one ? old : std::string()) || now == fresh) << now.size();
              if (!had_one) {
                EXPECT_EQ(now, fresh) << "a bulletin appeared that was not committed";
              }
            }
            EXPECT_LE(left.size(), 1u) << "a temporary file was left: " << left.back();
          }
        }
      }
      // Most of the calls of a replacement can fail; those that cannot (getenv, getpid) and
      // the reads of the lookups that a failure only sends elsewhere are the rest.
      if (!sweep.second_link) {
        EXPECT_GT(stops, static_cast<int>(count));
      }
      EXPECT_EQ(open_descriptors(), descriptors) << "a descriptor was not given back";
      if (sweep.second_link) fs::remove(path("LINK.BBS"));
    }
  }
}

TEST_F(ReplacementTest, TheCommitFlushesTheFileBeforeTheRenameAndTheDirectoryAfter) {
  // The unnamed temporary file is opened on the directory and named only at the commit; the
  // directory is opened before the rename, so that nothing but its flush can fail after it.
  write_file("OUT.BBS", "old");
  FakeHost fake(board());
  FilesOver scoped(files_, fake, board_);
  bulletin_life(files_);
  std::vector<std::string> trace =
      fake.trace({HostCall::kOpen, HostCall::kWrite, HostCall::kFsync, HostCall::kClose,
                  HostCall::kRename, HostCall::kLinkUnnamed});
  trace.erase(std::remove_if(trace.begin(), trace.end(),
                             [&](const std::string& s) {
                               return s.find("OUT.BBS") != std::string::npos &&
                                      s.find(".tmp") == std::string::npos &&
                                      s.rfind("rename", 0) != 0;
                             }),
              trace.end());
  ASSERT_EQ(trace.size(), 10u);
  const std::string temp = trace[5].substr(std::string("link_unnamed ").size());
  EXPECT_EQ(temp.rfind(dir_ + "/.OUT.BBS.", 0), 0u) << temp;
  // The unnamed file until its link, then its name; the directory's own open for the flush
  // before the link, and nothing between the link and the rename.
  const std::string unnamed = dir_ + "/" + FakeHost::kUnnamed;
  EXPECT_EQ(trace,
            (std::vector<std::string>{"open " + unnamed, "write " + unnamed, "write " + unnamed,
                                      "fsync " + unnamed, "open " + dir_, "link_unnamed " + temp,
                                      "rename " + temp + " " + path("OUT.BBS"), "close " + temp,
                                      "fsync " + dir_, "close " + dir_}));
}

// The bulletin counts as committed once the rename is done: a directory that cannot be opened
// for its flush is not flushed and the commit still succeeds (the run is told, for its
// warning); a flush that fails with EIO after the rename is error 57, with the new bulletin in
// place and nothing else left.
TEST_F(ReplacementTest, AfterTheRenameOnlyTheDirectoryFlushCanFail) {
  write_file("OUT.BBS", "old");
  {
    FakeHost fake(board());
    FilesOver scoped(files_, fake, board_);
    fake.fail(HostCall::kOpen, EACCES, dir_,
              2);  // the plan looks, the target and the file open first
    bulletin_life(files_);
    EXPECT_TRUE(files_->directory_flush_skipped);
    EXPECT_EQ(fake.trace({HostCall::kFsync}).size(), 1u);  // the file's only
  }
  {
    FakeHost fake(board());
    FilesOver scoped(files_, fake, board_);
    fake.fail(HostCall::kFsync, EIO, dir_, 1);  // the second: the directory's
    open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
    text_write(files_, 2, "new", true);
    EXPECT_RAISES(close_channels(files_, {2}), 57);
  }
  EXPECT_EQ(read_file("OUT.BBS"), "new" + kCrLf);
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BBS"});
}

TEST_F(ReplacementTest, TheErrorStopAbandonsTheReplacement) {
  write_file("OUT.BBS", "old");
  FakeHost fake(board());
  fake.no_unnamed_files = true;
  FilesOver scoped(files_, fake, board_);
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  text_write(files_, 2, std::string(2000, 'x'), true);
  EXPECT_EQ(entries().size(), 2u);
  abandon_all(files_);
  EXPECT_EQ(read_file("OUT.BBS"), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BBS"});
  open_channel(files_, "NEW.BBS", 2, Mode::kOutput);
  text_write(files_, 2, "x", true);
  abandon_all(files_);
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BBS"});
}

TEST_F(ReplacementTest, AFailingCloseFreesItsChannelFirst) {
  write_file("IN.TXT", "x");
  write_file("OUT.BBS", "old");
  struct Case {
    HostCall call;
    int error;
    int expected;
  };
  for (const Case& c : {Case{HostCall::kRename, EROFS, 70}, Case{HostCall::kRename, EXDEV, 75},
                        Case{HostCall::kFsync, EIO, 57}, Case{HostCall::kClose, ENOSPC, 61}}) {
    SCOPED_TRACE(std::string(host_call_name(c.call)) + " errno " + std::to_string(c.error));
    FakeHost fake(board());
    fake.no_unnamed_files = true;
    FilesOver scoped(files_, fake, board_);
    open_channel(files_, "IN.TXT", 1, Mode::kInput);
    open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
    text_write(files_, 2, "new", true);
    fake.fail(c.call, c.error, ".tmp");
    EXPECT_RAISES(close_channels(files_, {1, 2}), c.expected);
    EXPECT_RAISES(file_length(files_, 2), 52);
    EXPECT_EQ(file_length(files_, 1), 1);  // not reached: the close stopped at channel 2
    close_all(files_);
    EXPECT_EQ(read_file("OUT.BBS"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"IN.TXT", "OUT.BBS"}));
  }
  FakeHost fake(board());
  FilesOver scoped(files_, fake, board_);
  open_channel(files_, "IN.TXT", 3, Mode::kInput);
  fake.fail(HostCall::kClose, EIO, "IN.TXT");
  EXPECT_RAISES(close_channels(files_, {3}), 57);
  EXPECT_RAISES(file_length(files_, 3), 52);
}

TEST_F(ReplacementTest, AProtectedBulletinIsNeverReplaced) {
  write_file("OUT.BBS", "old");
  FakeHost fake(board());
  FilesOver scoped(files_, fake, board_);
  fake.fail(HostCall::kOpen, EACCES, "OUT.BBS");  // the target refuses writing
  EXPECT_RAISES(open_channel(files_, "OUT.BBS", 2, Mode::kOutput), 75);
  EXPECT_EQ(read_file("OUT.BBS"), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BBS"});
}

TEST_F(ReplacementTest, ADirectoryThatRefusesATemporaryFile) {
  write_file("OUT.BBS", "old");
  {
    // The target is writable: written in place, cut at the first write-out.
    FakeHost fake(board());
    fake.no_unnamed_files = true;
    FilesOver scoped(files_, fake, board_);
    fake.fail(HostCall::kOpen, EACCES, ".tmp");
    open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
    text_write(files_, 2, "new", true);
    EXPECT_EQ(read_file("OUT.BBS"), "old");
    close_channels(files_, {2});
    EXPECT_EQ(read_file("OUT.BBS"), "new" + kCrLf);
  }
  struct Case {
    int error;
    bool exists;
    int expected;
  };
  for (const Case& c : {Case{EACCES, false, 75}, Case{ENOSPC, true, 61}, Case{EDQUOT, false, 61},
                        Case{EMFILE, true, 67}, Case{EINVAL, false, 67}}) {
    SCOPED_TRACE("errno " + std::to_string(c.error));
    if (c.exists) {
      write_file("OUT.BBS", "old");
    } else {
      fs::remove(path("OUT.BBS"));
    }
    FakeHost fake(board());
    fake.no_unnamed_files = true;
    FilesOver scoped(files_, fake, board_);
    fake.fail(HostCall::kOpen, c.error, ".tmp");
    EXPECT_RAISES(open_channel(files_, "OUT.BBS", 2, Mode::kOutput), c.expected);
    EXPECT_EQ(entries(),
              c.exists ? std::vector<std::string>{"OUT.BBS"} : std::vector<std::string>{});
  }
}

TEST_F(ReplacementTest, TheReplacementKeepsTheModeAndALinkStaysALink) {
  fs::create_directory(path("REAL"));
  write_file("REAL/OUT.BBS", "old");
  ::chmod(path("REAL/OUT.BBS").c_str(), 0640);
  fs::create_symlink("REAL/OUT.BBS", path("OUT.BBS"));
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  text_write(files_, 2, "new", true);
  close_channels(files_, {2});
  EXPECT_TRUE(fs::is_symlink(path("OUT.BBS")));
  EXPECT_EQ(read_file("REAL/OUT.BBS"), "new" + kCrLf);
  struct stat st;
  ASSERT_EQ(::stat(path("REAL/OUT.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A new bulletin takes the default mode under the umask.
  const mode_t mask = ::umask(022);
  open_channel(files_, "NEW.BBS", 2, Mode::kOutput);
  close_channels(files_, {2});
  ::umask(mask);
  ASSERT_EQ(::stat(path("NEW.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ReplacementTest, ASignalRemovesTheTemporaryFile) {
  write_file("OUT.BBS", "old");
  FakeHost fake(board());
  fake.no_unnamed_files = true;
  FilesOver scoped(files_, fake, board_);
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  text_write(files_, 2, std::string(600, 'x'), true);
  ASSERT_EQ(entries().size(), 2u);
  remove_temporary_files_on_signal();
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BBS"});
  EXPECT_EQ(read_file("OUT.BBS"), "old");
}

TEST_F(ReplacementTest, ARealFullDiskOnASmallTmpfs) {
  fs::create_directory(path("SMALL"));
  if (::mount("tmpfs", path("SMALL").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no tmpfs could be mounted here (" << std::strerror(errno)
                 << "): the full disk is tested through the host seam only";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{path("SMALL")};
  write_file("SMALL/OUT.BBS", "old" + kCrLf);
  open_channel(files_, "SMALL\\OUT.BBS", 2, Mode::kOutput);
  int raised = 0;
  try {
    for (int i = 0; i < 1000; ++i) text_write(files_, 2, std::string(1000, 'x'), true);
  } catch (const Error& e) {
    raised = error_number(e.code);
  }
  EXPECT_EQ(raised, 61);
  EXPECT_EQ(read_file("SMALL/OUT.BBS"), "old" + kCrLf);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(path("SMALL"))) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"OUT.BBS"});
}

}  // namespace
}  // namespace veskar
