/*
 * Runs a ReadOnlyHost over the real file system and checks that a file can be read through it
 * while the changes tried come back as -EROFS.
 */
#include "check/read_only_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "files/fake_host.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

TEST(ReadOnlyHostTest, ReadsAndRefusesEveryChange) {
  const testing::ScratchDir dir;  // the working directory
  const std::string file = "FILE.TXT";
  dir.write(file, "bytes");
  ReadOnlyHost h(posix_host());
  const int fd = h.open(file, O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  char buf[5];
  EXPECT_EQ(h.read(fd, buf, sizeof buf), 5);
  EXPECT_EQ(h.write(fd, "x", 1), -EROFS);
  EXPECT_EQ(h.ftruncate(fd, 0), -EROFS);
  EXPECT_EQ(h.fsync(fd), -EROFS);
  EXPECT_EQ(h.fchmod(fd, 0), -EROFS);
  EXPECT_EQ(h.fchown(fd, 0, 0), -EROFS);
  EXPECT_EQ(h.try_lock(fd), -EROFS);  // the check never locks
  EXPECT_EQ(h.close(fd), 0);
  // The last two ask for reading only, so the create or cut bit alone must get them refused.
  for (const int flags : {O_WRONLY, O_RDWR, O_RDONLY | O_CREAT, O_RDONLY | O_TRUNC}) {
    EXPECT_EQ(h.open("NEW.TXT", flags, 0666), -EROFS) << flags;
  }
  EXPECT_EQ(h.rename(file, file + ".2"), -EROFS);
  EXPECT_EQ(h.unlink(file), -EROFS);
  // The return values alone would not show that the rename and the unlink left the file in place.
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists("NEW.TXT"));
}

}  // namespace
}  // namespace veskar
