#include "files/held_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "files/fake_host.h"
#include "files/host.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

class HeldDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("LISTS/ONE.LST", "one\r\n");
    dir_.write("LISTS/TWO.LST", "two\r\n");
    dir_.write("OTHER/THREE.LST", "three\r\n");
  }

  // The bytes of an open file, read through the fake, and its close.
  std::string read_and_close(int fd) {
    char bytes[64];
    const long n = fake_.read(fd, bytes, sizeof bytes);
    EXPECT_EQ(fake_.close(fd), 0);
    return n < 0 ? "" : std::string(bytes, static_cast<std::size_t>(n));
  }
  std::vector<std::string> opens() const {
    return fake_.trace({HostCall::kOpen, HostCall::kOpenAt, HostCall::kClose});
  }

  testing::TemporaryDirectory dir_{"veskar-held"};
  FakeHost fake_{posix_host()};
};

// The fake opens a name in the directory that the descriptor was opened on, and records it,
// fails it and redirects it under the path that the name has there.
TEST_F(HeldDirectoryTest, TheFakeOpensANameInTheDirectoryOfItsDescriptor) {
  const std::string lists = dir_.path("LISTS");
  const int dir = fake_.open(lists, O_PATH | O_DIRECTORY, 0);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(read_and_close(fake_.open_at(dir, "ONE.LST", O_RDONLY, 0)), "one\r\n");
  fake_.fail(HostCall::kOpenAt, EACCES, "TWO.LST");
  EXPECT_EQ(fake_.open_at(dir, "TWO.LST", O_RDONLY, 0), -EACCES);
  EXPECT_EQ(fake_.open_at(dir, "NONE.LST", O_RDONLY, 0), -ENOENT);
  fake_.redirect(lists + "/DEVICE", dir_.path("LISTS/TWO.LST"));
  EXPECT_EQ(read_and_close(fake_.open_at(dir, "DEVICE", O_RDONLY, 0)), "two\r\n");
  EXPECT_EQ(fake_.open_descriptors(), std::vector<std::string>{lists});
  EXPECT_EQ(fake_.close(dir), 0);
  EXPECT_TRUE(fake_.open_descriptors().empty());
  EXPECT_EQ(
      fake_.trace({HostCall::kOpenAt}),
      (std::vector<std::string>{"open_at " + lists + "/ONE.LST", "open_at " + lists + "/TWO.LST",
                                "open_at " + lists + "/NONE.LST", "open_at " + lists + "/DEVICE"}));
}

// One open of each directory in turn, the one before closed when the next is held; release
// closes the last.
TEST_F(HeldDirectoryTest, EachDirectoryIsOpenedOnceWhileItsListingsComeInTurn) {
  HeldDirectory held;
  const std::string lists = dir_.path("LISTS");
  const std::string other = dir_.path("OTHER");
  EXPECT_EQ(read_and_close(held.open_file(fake_, lists + "/ONE.LST", O_RDONLY)), "one\r\n");
  EXPECT_EQ(read_and_close(held.open_file(fake_, lists + "/TWO.LST", O_RDONLY)), "two\r\n");
  EXPECT_EQ(read_and_close(held.open_file(fake_, other + "/THREE.LST", O_RDONLY)), "three\r\n");
  EXPECT_TRUE(held.holds());
  EXPECT_EQ(fake_.open_descriptors(), std::vector<std::string>{other});
  held.release(fake_);
  EXPECT_FALSE(held.holds());
  EXPECT_TRUE(fake_.open_descriptors().empty());
  EXPECT_EQ(opens(), (std::vector<std::string>{
                         "open " + lists,
                         "open_at " + lists + "/ONE.LST",
                         "close " + lists + "/ONE.LST",
                         "open_at " + lists + "/TWO.LST",
                         "close " + lists + "/TWO.LST",
                         "close " + lists,
                         "open " + other,
                         "open_at " + other + "/THREE.LST",
                         "close " + other + "/THREE.LST",
                         "close " + other,
                     }));
}

// A directory that cannot be held has its listings opened by their whole paths, with no second
// try; an open in a held directory that fails lets it go and gives the whole path's result.
TEST_F(HeldDirectoryTest, WhatCannotBeHadIsOpenedByTheWholePath) {
  const std::string lists = dir_.path("LISTS");
  for (const int error : {EMFILE, EACCES, ENOENT, ENOTDIR}) {
    SCOPED_TRACE(std::strerror(error));
    FakeHost fake(posix_host());
    fake.fail(HostCall::kOpen, error, lists);  // the directory's open comes first
    HeldDirectory held;
    for (const char* name : {"/ONE.LST", "/TWO.LST"}) {
      const int fd = held.open_file(fake, lists + name, O_RDONLY);
      EXPECT_GE(fd, 0);
      fake.close(fd);
    }
    EXPECT_FALSE(held.holds());
    EXPECT_EQ(fake.trace({HostCall::kOpen, HostCall::kOpenAt}),
              (std::vector<std::string>{"open " + lists, "open " + lists + "/ONE.LST",
                                        "open " + lists + "/TWO.LST"}));
  }
  for (const int error : {EMFILE, EACCES, EIO}) {
    SCOPED_TRACE(std::strerror(error));
    FakeHost fake(posix_host());
    fake.fail(HostCall::kOpenAt, error, "ONE.LST");
    HeldDirectory held;
    const int fd = held.open_file(fake, lists + "/ONE.LST", O_RDONLY);
    EXPECT_GE(fd, 0);
    fake.close(fd);
    EXPECT_FALSE(held.holds());
    EXPECT_TRUE(fake.open_descriptors().empty());
    fake.fail(HostCall::kOpenAt, error, "TWO.LST");
    fake.fail(HostCall::kOpen, error, "TWO.LST");
    EXPECT_EQ(held.open_file(fake, lists + "/TWO.LST", O_RDONLY), -error);
    EXPECT_TRUE(fake.open_descriptors().empty());
  }
  // A path that the host refuses whole is refused as an open of the whole path is, though its
  // directory could be held and its name opened there.
  HeldDirectory held;
  std::string deep = lists;
  while (deep.size() < PATH_MAX - 8) deep += "/.";
  const std::string too_long = deep + "/ONE.LST";
  ASSERT_GE(too_long.size(), static_cast<std::size_t>(PATH_MAX));
  EXPECT_EQ(held.open_file(fake_, too_long, O_RDONLY), -ENAMETOOLONG);
  EXPECT_EQ(opens(), std::vector<std::string>{"open " + too_long});
}

// A stat through the held directory gives what the stat of the whole path gives, and holds the
// directory for the open that follows it; a stat there that fails lets the directory go and
// gives the whole path's result, and a directory that cannot be held is stat'ed through by
// the whole path.
TEST_F(HeldDirectoryTest, AStatGoesThroughTheDirectoryThatTheOpenGoesThrough) {
  const std::string lists = dir_.path("LISTS");
  HeldDirectory held;
  HostStat through;
  HostStat whole;
  ASSERT_EQ(held.stat_file(fake_, lists + "/ONE.LST", &through), 0);
  ASSERT_EQ(posix_host().stat(lists + "/ONE.LST", &whole), 0);
  EXPECT_EQ(through.ino, whole.ino);
  EXPECT_EQ(through.size, whole.size);
  EXPECT_EQ(read_and_close(held.open_file(fake_, lists + "/ONE.LST", O_RDONLY)), "one\r\n");
  EXPECT_EQ(held.stat_file(fake_, lists + "/NONE.LST", &through), -ENOENT);
  EXPECT_FALSE(held.holds());
  EXPECT_EQ(held.stat_file(fake_, lists + "/TWO.LST", &through), 0);
  EXPECT_TRUE(held.holds());
  fake_.fail(HostCall::kStatAt, EACCES, "TWO.LST");
  fake_.fail(HostCall::kStat, EACCES, "TWO.LST");
  EXPECT_EQ(held.stat_file(fake_, lists + "/TWO.LST", &through), -EACCES);
  EXPECT_FALSE(held.holds());
  fake_.fail(HostCall::kOpen, EMFILE, "OTHER");
  EXPECT_EQ(held.stat_file(fake_, dir_.path("OTHER/THREE.LST"), &through), 0);
  EXPECT_FALSE(held.holds());
  EXPECT_TRUE(fake_.open_descriptors().empty());
  const std::string other = dir_.path("OTHER");
  EXPECT_EQ(fake_.trace({HostCall::kOpen, HostCall::kOpenAt, HostCall::kStat, HostCall::kStatAt}),
            (std::vector<std::string>{
                "open " + lists,
                "stat_at " + lists + "/ONE.LST",
                "open_at " + lists + "/ONE.LST",
                "stat_at " + lists + "/NONE.LST",
                "stat " + lists + "/NONE.LST",
                "open " + lists,
                "stat_at " + lists + "/TWO.LST",
                "stat_at " + lists + "/TWO.LST",
                "stat " + lists + "/TWO.LST",
                "open " + other,
                "stat " + other + "/THREE.LST",
            }));
  held.release(fake_);
}

// The look that does not follow a link goes through the held directory too, and sees the link
// itself, as lstat of the whole path does; one that fails there lets the directory go and gives
// the whole path's result.
TEST_F(HeldDirectoryTest, ALookAtALinkItselfGoesThroughTheHeldDirectory) {
  const std::string lists = dir_.path("LISTS");
  ASSERT_EQ(::symlink("ONE.LST", (lists + "/LINK.LST").c_str()), 0);
  HeldDirectory held;
  HostStat through;
  HostStat whole;
  ASSERT_EQ(held.lstat_file(fake_, lists + "/LINK.LST", &through), 0);
  ASSERT_EQ(posix_host().lstat(lists + "/LINK.LST", &whole), 0);
  EXPECT_TRUE(S_ISLNK(through.mode));
  EXPECT_EQ(through.ino, whole.ino);
  EXPECT_TRUE(held.holds());
  fake_.fail(HostCall::kLstatAt, EACCES, "TWO.LST");
  fake_.fail(HostCall::kLstat, EIO, "TWO.LST");
  EXPECT_EQ(held.lstat_file(fake_, lists + "/TWO.LST", &through), -EIO);
  EXPECT_FALSE(held.holds());
  EXPECT_TRUE(fake_.open_descriptors().empty());
  EXPECT_EQ(fake_.trace({HostCall::kOpen, HostCall::kLstat, HostCall::kLstatAt}),
            (std::vector<std::string>{
                "open " + lists,
                "lstat_at " + lists + "/LINK.LST",
                "lstat_at " + lists + "/TWO.LST",
                "lstat " + lists + "/TWO.LST",
            }));
}

}  // namespace
}  // namespace veskar
