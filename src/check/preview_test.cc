#include "check/preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "files/fake_host.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

namespace fs = std::filesystem;

const Bytes kPreview = "@X0Fthe new bulletin\r\n";

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

TEST(WritePreviewTest, ReplacesTheFileWholeAndFlushesItsDirectory) {
  const testing::TemporaryDirectory dir("veskar-preview");
  dir.write("PREVIEW.BBS", "old\r\n");
  FakeHost fake;
  fake.shorten(HostCall::kWrite, 3, "", 0, 2);  // two short writes: the rest follows
  std::string failed;
  ASSERT_EQ(write_preview(fake, dir.path("PREVIEW.BBS"), kPreview, &failed), 0) << failed;
  EXPECT_EQ(dir.read("PREVIEW.BBS"), kPreview);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"PREVIEW.BBS"});
  // The new file is flushed before its rename, the directory after it.
  std::vector<std::string> calls;
  for (const std::string& line : fake.trace({HostCall::kOpen, HostCall::kFsync, HostCall::kRename}))
    calls.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "fsync", "open", "rename", "fsync"}));
}

// Each call of the new file's life failed in turn, with an unnamed new file and a named one:
// the old file stays as it was, and nothing is left beside it.
TEST(WritePreviewTest, AFailureLeavesTheOldFileAndNoTemporaryOne) {
  const struct {
    HostCall call;
    int skip;    // of the same calls before it
    bool named;  // on a file system without unnamed files
    const char* failed;
  } rows[] = {
      {HostCall::kOpen, 0, false, "creating "},
      {HostCall::kOpen, 0, true, "creating "},
      {HostCall::kFchmod, 0, false, "giving the new file the mode of "},
      {HostCall::kWrite, 0, false, "writing "},
      {HostCall::kFsync, 0, false, "flushing "},
      {HostCall::kClose, 0, true, "closing "},  // a named file is closed before its rename
      {HostCall::kOpen, 1, false, "flushing the directory of "},
      {HostCall::kLinkUnnamed, 0, false, "renaming "},
      {HostCall::kRename, 0, true, "renaming "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(host_call_name(row.call)) + (row.named ? ", named" : ""));
    const testing::TemporaryDirectory dir("veskar-preview");
    dir.write("PREVIEW.BBS", "old\r\n");
    FakeHost fake;
    fake.no_unnamed_files = row.named;
    fake.fail(row.call, ENOSPC, "", row.skip);
    std::string failed;
    EXPECT_EQ(write_preview(fake, dir.path("PREVIEW.BBS"), kPreview, &failed), -ENOSPC);
    EXPECT_EQ(failed.rfind(row.failed, 0), 0u) << failed;
    EXPECT_EQ(dir.read("PREVIEW.BBS"), "old\r\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"PREVIEW.BBS"});
  }
  // The directory's flush comes after the rename: the preview is in place, but said to be
  // perhaps not lasting.
  const testing::TemporaryDirectory dir("veskar-preview");
  FakeHost fake;
  fake.fail(HostCall::kFsync, EIO, "", 1);
  std::string failed;
  EXPECT_EQ(write_preview(fake, dir.path("PREVIEW.BBS"), kPreview, &failed), -EIO);
  EXPECT_EQ(failed, "flushing the directory of " + dir.path("PREVIEW.BBS"));
  EXPECT_EQ(dir.read("PREVIEW.BBS"), kPreview);
}

// A preview replaces only a regular file or makes one; what stands there otherwise is named, and
// a node put at the name while the check ran is left as it is.
TEST(WritePreviewTest, OnlyARegularFileIsReplaced) {
  const testing::TemporaryDirectory dir("veskar-preview");
  dir.write("OLD.BBS", "old\r\n");
  ASSERT_EQ(::mkfifo(dir.path("FIFO").c_str(), 0600), 0);
  fs::create_symlink(dir.path("OLD.BBS"), dir.path("OLD.LNK"));
  const struct {
    std::string path;
    std::optional<std::string> refused;
  } rows[] = {
      {dir.path("OLD.BBS"), std::nullopt}, {dir.path("NEW.BBS"), std::nullopt},
      {dir.path("FIFO"), "a FIFO"},        {dir.path("OLD.LNK"), "a symbolic link"},
      {"/dev/null", "a character device"}, {dir.path(), "a directory"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(preview_kind_refusal(posix_host(), row.path), row.refused) << row.path;
  }
  // A FIFO made at the name between the look and the rename.
  FakeHost fake;
  fake.before_call(2, [&] { ::mkfifo(dir.path("NEW.BBS").c_str(), 0600); });  // at the write
  std::string failed;
  EXPECT_EQ(write_preview(fake, dir.path("NEW.BBS"), kPreview, &failed), kTargetNotRegular);
  EXPECT_TRUE(fs::is_fifo(dir.path("NEW.BBS")));
  EXPECT_EQ(entries(dir.path()).size(), 4u);  // OLD.BBS, FIFO, OLD.LNK, NEW.BBS
}

// The board's files are told by device and inode after links; the bulletin also by its
// directory and name, in any letter case, there or not yet.
TEST(PreviewTargetTest, TheBoardsFilesAreRefusedThroughEveryName) {
  const testing::TemporaryDirectory dir("veskar-preview");
  dir.write("VESKAR.CFG", "cfg");
  dir.write("OTHER.TXT", "other");
  fs::create_hard_link(dir.path("VESKAR.CFG"), dir.path("HARD.LNK"));
  fs::create_symlink(dir.path("VESKAR.CFG"), dir.path("SOFT.LNK"));
  fs::create_directory(dir.path("SUB"));
  dir.write("SUB/FILESTAT.BBS", "the bulletin of the second board");
  struct stat cfg;
  struct stat top;
  struct stat sub;
  struct stat filestat;
  ASSERT_EQ(::stat(dir.path("VESKAR.CFG").c_str(), &cfg), 0);
  ASSERT_EQ(::stat(dir.path().c_str(), &top), 0);
  ASSERT_EQ(::stat(dir.path("SUB").c_str(), &sub), 0);
  ASSERT_EQ(::stat(dir.path("SUB/FILESTAT.BBS").c_str(), &filestat), 0);
  const std::string new_one = "the board's bulletin (BULLETIN.BBS)";
  const std::string old_one = "the board's bulletin (SUB/FILESTAT.BBS)";
  // Two boards in one: one with no bulletin yet, one whose bulletin is there.
  const std::vector<BoardFile> files = {
      {"VESKAR.CFG", cfg.st_dev, cfg.st_ino, {}},
      {new_one, top.st_dev, top.st_ino, "BULLETIN.BBS"},
      {old_one, filestat.st_dev, filestat.st_ino, {}},
      {old_one, sub.st_dev, sub.st_ino, "FILESTAT.BBS"},
  };
  const struct {
    std::string path;
    std::optional<std::string> refused;
  } rows[] = {
      {dir.path("VESKAR.CFG"), "this is VESKAR.CFG"},
      {dir.path("HARD.LNK"), "this is VESKAR.CFG"},
      {dir.path("SOFT.LNK"), "this is VESKAR.CFG"},
      {dir.path("SUB/../VESKAR.CFG"), "this is VESKAR.CFG"},
      {dir.path("BULLETIN.BBS"), "this is " + new_one},  // not there yet
      {dir.path("SUB/../BULLETIN.BBS"), "this is " + new_one},
      // Another name on Linux, but the one that the run would then find and keep writing.
      {dir.path("bulletin.bbs"), "the run would take it for " + new_one},
      {dir.path("Bulletin.Bbs"), "the run would take it for " + new_one},
      {dir.path("SUB/FILESTAT.BBS"), "this is " + old_one},
      {dir.path("SUB/filestat.bbs"), "the run would take it for " + old_one},  // a case twin
      {dir.path("sub/../SUB/FILESTAT.bbs"), std::nullopt},  // no such directory: not written
      {dir.path("BULLETIN.BB"), std::nullopt},
      {dir.path("BULLETIN.BBS.BAK"), std::nullopt},
      {dir.path("OTHER.TXT"), std::nullopt},
      {dir.path("SUB/BULLETIN.BBS"), std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(preview_target_refusal(posix_host(), row.path, files), row.refused) << row.path;
  }
}

}  // namespace
}  // namespace veskar
