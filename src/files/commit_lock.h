// The commits of one bulletin, one at a time: a commit holds a CommitLock from before its last
// look at the target to after its last flush, so that two runs' commits of one bulletin never
// overlap; the later one waits, polling, for at most kCommitWaitSeconds, and then gives up with
// kCommitLockHeld, having changed nothing. Nothing here raises.
#pragma once

#include <cerrno>
#include <string>

#include "base/error.h"

namespace veskar {

class Host;

// How long a commit waits for another run's commit of the same bulletin.
constexpr int kCommitWaitSeconds = 60;

// What a commit gives when the other run still held the lock at the end of the wait. A
// commit's writes go to regular files, which never give it.
constexpr int kCommitLockHeld = -EWOULDBLOCK;

// Two runs of one board at once are ordinary (a nightly job that overlaps the last night's, a
// run by hand during it), and each commits the bulletin at its end.
//
// The lock is flock(2) on the bulletin's directory, the directory that the commit flushes:
// a lock on the target itself would serialise nothing, since the rename puts another file at
// its name, and the open file's locks of fcntl cannot be taken on a directory. It is the open
// directory's, so it leaves no file behind and goes with the directory's close, or with the
// process however it ends. A directory that cannot be opened to be read (a board directory of
// mode 0333, which may be written but not read), or whose file system refuses the lock, is
// not locked: the commit goes on unlocked, as a single run's may.
class CommitLock {
 public:
  explicit CommitLock(Host& host) : host_(host) {}
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;
  ~CommitLock() { release(); }

  // Opens directory and takes its lock, waiting for another holder. 0 when the lock is held,
  // and also when the directory cannot be opened or locked (then the commit goes on unlocked);
  // kCommitLockHeld after kCommitWaitSeconds, the directory closed again.
  int take(const std::string& directory);

  // The open directory, for the commit's flush; -1 when it could not be opened.
  int directory() const { return fd_; }

  // Closes the directory, which gives the lock back; the close's result (a directory is only
  // read: nothing of it can be lost).
  int release();

 private:
  Host& host_;
  int fd_ = -1;
};

// The cause that a commit's failure is told with: the other run's lock for kCommitLockHeld.
Cause commit_failure_cause(int result);

}  // namespace veskar
