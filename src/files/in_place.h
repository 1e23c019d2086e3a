// The bulletin written in place, with nothing lost until the normal end: a bulletin that cannot
// be replaced (it has further hard links, or its directory takes no new file) keeps its old
// bytes until the commit, the new ones waiting in a spill file of the temporary directory.
// Every call gives 0 (or a descriptor) on success and -errno from the failing host call;
// nothing here raises.
#pragma once

#include <string>

namespace veskar {

class Files;
class Host;

// What begin is sure to fail with, found by looking only, for a board checker: -errno where the
// temporary directory is missing, is no directory, or takes no new file from this process; 0
// otherwise (a failure that only creating the file shows, such as a full disk, is not found).
int spill_directory_refusal(Host& host);

class InPlaceWrite {
 public:
  // target_fd: the target, opened for writing. Or -1, with create_path: the name to open
  // with creation at the commit.
  InPlaceWrite(Files& files, int target_fd, std::string create_path)
      : files_(&files), target_fd_(target_fd), create_path_(std::move(create_path)) {}

  // Creates the spill file; gives its descriptor. The target is not touched. The spill file is
  // an unnamed file of the temporary directory ($TMPDIR, else /tmp; O_TMPFILE, or a named file
  // removed at once where the file system has no unnamed files).
  int begin();

  // Copies the spill file's bytes over the target; closes both. It first reserves the new
  // length in the target (fallocate, its length kept), so that a full disk is found before the
  // first old byte is overwritten; a file system that cannot reserve goes on without. Then, with
  // the signals that end the process held back, it copies the bytes over the target from its
  // first byte on, cuts it to their length and flushes it. It holds the commit lock of the
  // target's own file (files/commit_lock.h), whatever name led to it, from before it reserves
  // anything to the close after the flush, so that another run's copy never interleaves with
  // this one's: the later commit waits, then copies its whole bulletin, or gives up after the
  // wait with kCommitLockHeld, the target as the other run left it.
  //
  // The copy into the one file cannot be all or nothing: a process killed outright (SIGKILL,
  // which cannot be held back) or a failing write leaves the new bytes up to where the copy
  // stood and the old ones after them, the file as long as the old one or the part copied,
  // whichever is longer, and no spill file. The next commit writes it whole.
  //
  // A symbolic link that leads nowhere is only followed here, by the kernel's open with
  // creation (create_path) as the running user; what that open created is removed again when
  // the commit fails, so before the commit nothing exists at the link's target.
  int commit(int spill_fd);

  // Closes both; the target stays byte for byte as it was.
  void abandon(int spill_fd);

 private:
  int open_for_commit(bool* created);
  int copy(int spill_fd, int target_fd);

  Files* files_;  // whose Host the calls go through
  int target_fd_;
  std::string create_path_;
};

}  // namespace veskar
