// Test support: the commit's lock of a bulletin as another run's commit takes it: an open
// file's lock of the one byte at kLockedByte, on the file opened for writing.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "files/host.h"

namespace veskar::testing {

inline struct flock commit_lock_of_byte() {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockedByte;
  lock.l_len = 1;
  return lock;
}

// Opens the file at path and takes its commit lock; the lock goes with the descriptor's close.
inline int hold_commit_lock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  struct flock lock = commit_lock_of_byte();
  EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0) << path;
  return fd;
}

// Whether another run's commit could take the lock of the file at path now.
inline bool commit_lock_free(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  struct flock lock = commit_lock_of_byte();
  const bool free = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
  if (fd >= 0) ::close(fd);
  return free;
}

}  // namespace veskar::testing
