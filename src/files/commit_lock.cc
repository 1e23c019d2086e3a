#include "files/commit_lock.h"

#include <fcntl.h>

#include <cstdint>

#include "files/host.h"

namespace veskar {

namespace {

// How often a waiting commit looks again: a small part of a commit's own time on a slow disk,
// and a few hundred looks a minute at most.
constexpr int kPollMilliseconds = 20;

}  // namespace

int CommitLock::take(const std::string& directory) {
  release();
  fd_ = host_.open(directory, O_RDONLY | O_DIRECTORY, 0);
  if (fd_ < 0) return 0;  // a directory that may be written but not read: unlocked
  const std::int64_t start = host_.now();
  for (;;) {
    const int r = host_.try_lock(fd_);
    if (r == 0) return 0;
    if (r != -EWOULDBLOCK) return 0;  // a file system without the lock: unlocked
    // Whole seconds: the wait ends between 59 and 60 seconds after it began.
    if (host_.now() - start >= kCommitWaitSeconds) {
      release();
      return kCommitLockHeld;
    }
    host_.sleep_for(kPollMilliseconds);
  }
}

int CommitLock::release() {
  if (fd_ < 0) return 0;
  const int r = host_.close(fd_);
  fd_ = -1;
  return r;
}

Cause commit_failure_cause(int result) {
  return result == kCommitLockHeld ? Cause::kCommitLockHeld : Cause::kNone;
}

}  // namespace veskar
