// The commits of one bulletin, one at a time: a commit holds a CommitLock on the bulletin's file
// from before its last look at the target to after its last flush, so that two runs' commits of
// one bulletin never overlap, whatever names lead them to it; the later one waits, polling, for
// at most kCommitWaitSeconds, and then gives up with kCommitLockHeld, having changed nothing,
// with what the host tells of the holder. Nothing here raises.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "base/error.h"

namespace veskar {

class Host;
struct HostStat;

// How long a commit waits for another run's commit of the same bulletin.
constexpr int kCommitWaitSeconds = 60;

// What a commit gives when the other run still held the lock at the end of the wait. A
// commit's writes go to regular files, which never give it.
constexpr int kCommitLockHeld = -EWOULDBLOCK;

// Where the host lists its processes and their locks.
constexpr const char* kProcessDirectory = "/proc";

// Two runs of one board at once are ordinary (a nightly job that overlaps the last night's, a
// run by hand during it), and each commits the bulletin at its end.
//
// The lock is the bulletin's own file's: an open file description's write lock on one byte far
// past its data (Host::try_lock), taken through a descriptor of its own. It is the file's, not
// a name's, so two boards whose bulletins are hard links of one file in two directories wait
// for each other too; it is no flock(2), so an operator's `flock . veskar` (of the directory, of
// VESKAR.CFG, of the bulletin, of a lock file) never meets it on a local file system; and it
// covers no byte that anyone reads or writes. It leaves no file behind and goes with the close,
// or with the process however it ends. A replacement's rename puts another file at the name, so
// after the lock is taken the name is looked at again: when it leads to another file by then,
// that one is locked instead, and so on until the name leads to the file locked.
//
// Nothing is locked where nothing stands at the name yet (the commit then makes the file only
// where nothing stands still: AtomicFile::place_new), where something other than a regular file
// stands there (the commit's own look refuses it), or where the file cannot be opened for
// writing or its file system refuses the lock: the commit goes on unlocked, as a single run's
// may.
class CommitLock {
 public:
  explicit CommitLock(Host& host, std::string process_directory = kProcessDirectory)
      : host_(host), process_directory_(std::move(process_directory)) {}
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;
  ~CommitLock() { release(); }

  // Locks the regular file that stands at path (a symbolic link there is not followed: it is
  // left unlocked), waiting for another holder. 0 when the lock is held on the file that the
  // name leads to at the end, and also when it is left unlocked (above); kCommitLockHeld after
  // kCommitWaitSeconds, nothing held, holder() set.
  int take(const std::string& path);

  // Locks the file of fd, a regular file open for writing that the caller keeps open and
  // closes itself (the in-place copy's target), waiting as take does. 0 when held or left
  // unlocked; kCommitLockHeld after the wait, holder() set.
  int take_open(int fd);

  // Whether a lock is held.
  bool held() const { return held_; }

  // What the host tells of the process that held the lock when the wait ran out.
  const LockHolder& holder() const { return holder_; }

  // Gives the lock back: closes the descriptor that take opened, through which nothing is
  // written, so nothing can be lost: always 0. A lock that take_open took goes with the
  // caller's close of its descriptor.
  int release();

 private:
  // 1 once fd is locked, 0 where it is left unlocked, kCommitLockHeld when started + the wait
  // has passed.
  int wait_for(int fd, std::int64_t started);

  Host& host_;
  std::string process_directory_;
  int fd_ = -1;  // the descriptor that take opened
  bool held_ = false;
  LockHolder holder_;
};

// The process that holds a lock on the file `locked` (its device and inode), as the host's
// process directory lists it: in `locks` a record lock's holder by its process id; an open file
// description's lock, listed there without one, by the process whose descriptor shows it in its
// fdinfo (readable for one's own processes). Its command name from `comm`, and whether it is
// this process's parent (from `self/stat`). Whatever cannot be read is left unknown; never an
// error.
LockHolder find_lock_holder(Host& host, const std::string& process_directory,
                            const HostStat& locked);

// The cause that a commit's failure is told with: the other run's lock for kCommitLockHeld.
Cause commit_failure_cause(int result);

}  // namespace veskar
