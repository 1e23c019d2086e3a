#include "check/preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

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
  fake.shorten(HostCall::kWrite, 3, "PREVIEW", 0, 2);  // two short writes: the rest follows
  std::string failed;
  ASSERT_EQ(write_preview(fake, dir.path("PREVIEW.BBS"), kPreview, &failed), 0) << failed;
  EXPECT_EQ(dir.read("PREVIEW.BBS"), kPreview);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"PREVIEW.BBS"});
  std::vector<std::string> calls;
  for (const std::string& line :
       fake.trace({HostCall::kOpen, HostCall::kFsync, HostCall::kClose, HostCall::kRename}))
    calls.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "fsync", "close", "rename", "open", "fsync",
                                             "close"}));
}

// Each call of the new file's life failed in turn: the old file stays as it was, and nothing
// is left beside it.
TEST(WritePreviewTest, AFailureLeavesTheOldFileAndNoTemporaryOne) {
  const struct {
    HostCall call;
    int skip;  // of the same calls before it
    const char* failed;
  } rows[] = {
      {HostCall::kOpen, 0, "creating "},   {HostCall::kWrite, 0, "writing "},
      {HostCall::kFsync, 0, "flushing "},  {HostCall::kClose, 0, "closing "},
      {HostCall::kRename, 0, "renaming "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(host_call_name(row.call));
    const testing::TemporaryDirectory dir("veskar-preview");
    dir.write("PREVIEW.BBS", "old\r\n");
    FakeHost fake;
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

// The board's files are told by device and inode after links; a bulletin not there yet by its
// directory and name.
TEST(PreviewTargetTest, TheBoardsFilesAreRefusedThroughEveryName) {
  const testing::TemporaryDirectory dir("veskar-preview");
  dir.write("VESKAR.CFG", "cfg");
  dir.write("OTHER.TXT", "other");
  fs::create_hard_link(dir.path("VESKAR.CFG"), dir.path("HARD.LNK"));
  fs::create_symlink(dir.path("VESKAR.CFG"), dir.path("SOFT.LNK"));
  fs::create_directory(dir.path("SUB"));
  struct stat cfg;
  struct stat top;
  ASSERT_EQ(::stat(dir.path("VESKAR.CFG").c_str(), &cfg), 0);
  ASSERT_EQ(::stat(dir.path().c_str(), &top), 0);
  const std::vector<BoardFile> files = {
      {"VESKAR.CFG", cfg.st_dev, cfg.st_ino, {}},
      {"the board's bulletin", top.st_dev, top.st_ino, "BULLETIN.BBS"},
  };
  const struct {
    std::string path;
    std::optional<std::string> refused;
  } rows[] = {
      {dir.path("VESKAR.CFG"), "VESKAR.CFG"},
      {dir.path("HARD.LNK"), "VESKAR.CFG"},
      {dir.path("SOFT.LNK"), "VESKAR.CFG"},
      {dir.path("SUB/../VESKAR.CFG"), "VESKAR.CFG"},
      {dir.path("BULLETIN.BBS"), "the board's bulletin"},  // not there yet
      {dir.path("SUB/../BULLETIN.BBS"), "the board's bulletin"},
      {dir.path("bulletin.bbs"), std::nullopt},  // another name on Linux
      {dir.path("OTHER.TXT"), std::nullopt},
      {dir.path("SUB/BULLETIN.BBS"), std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(preview_target_refusal(posix_host(), row.path, files), row.refused) << row.path;
  }
}

}  // namespace
}  // namespace veskar
