// The atomic replacement of the bulletin: the old bytes stay until the new ones are all on disk.
// It is the file replaced whole of base/atomic_file.h, written and put in place through the
// Host, with the bulletin's own rules around it. Every call gives 0 (or a descriptor) on success
// and -errno from the failing host call; nothing here raises.
#pragma once

#include <string>

#include "base/atomic_file.h"
#include "files/host.h"

namespace veskar {

class Files;

// The slots of the signal path table: one for each channel number, 0 to 255.
constexpr int kReplacementSlots = kAtomicFileSlots;

class Replacement {
 public:
  // slot: the channel's number, 0 to kReplacementSlots - 1, in which
  // remove_replacement_files_on_signal reaches the temporary file's path. The host calls go
  // through files' Host.
  Replacement(Files& files, int slot);

  // Creates the temporary file beside target with the permission bits mode (before the
  // umask). Gives its descriptor, or -errno when the directory refuses it; then nothing is
  // left behind. It first removes the stale temporary files of the same target that killed
  // runs left: those whose process is not running and that are more than ten minutes old.
  int begin(const std::string& target, unsigned mode);

  // A target stood at the name at the open. At the commit, under the lock, whatever stands
  // there then is judged by the output plan's rules (files/output_plan.h), not by being the
  // file that the open reached (by its device and inode, the later of two runs' commits would
  // fail with -ESTALE): another run may have renamed its own bulletin in meanwhile.
  // It must be a regular file with no further link, that this user may write (a write bit
  // for someone, and the host's access check), reached at the path that the open's links led
  // to, in the directory of the temporary file. Anything else (a link, a FIFO, a device, a
  // directory, a file with further names, nothing at all) is left alone and the commit fails
  // with -ESTALE; a file that this user may not write, with -EACCES or the access check's
  // error. Without expect_target a missing target is created, and one that has appeared
  // since is judged the same way.
  void expect_target() { expected_ = true; }

  // Gives the temporary file the owner, the group and the permission bits of the file it
  // replaces. Owner and group are each kept where the host allows it (a user can keep only
  // his own ownership, but any group of his); a failure to set the bits is -errno, and the
  // caller abandons.
  int keep_owner_and_mode(int fd, const HostStat& old);

  // fd, here and below, is the descriptor that begin gave, which the replacement holds too.
  // Commits. A failure before the rename removes the temporary file, so the target is as it
  // was; a failure after it (the close of an unnamed file, the directory's flush) leaves the
  // new target in place. Either way nothing is left to abandon, and the commit lock is given
  // back. From before its last look at the target to after the directory's flush the commit
  // holds the commit lock of the file at the target's name (files/commit_lock.h), so that
  // another run's commit of the same bulletin never comes between: the later commit waits, and
  // replaces the bulletin whole. Another run's commit that holds the lock past the wait is
  // kCommitLockHeld, the target as that run left it, and Files::commit_lock_holder says who
  // held it. A target still missing at the look is made only where nothing stands at the name
  // still (AtomicFile::place_new); where another run's has been put there meanwhile, the commit
  // locks and judges that one and replaces it. The directory is opened before the look: one
  // that cannot be opened (a directory that may be written but not read) is not flushed, and
  // Files::directory_flush_skipped says so afterwards. An unnamed file is named right before
  // the rename, with no other call between the two.
  int commit(int fd);

  // Closes fd and removes the temporary file, leaving the target exactly as it was.
  void abandon(int fd);

 private:
  int judge_target(bool* missing);

  Files* files_;
  AtomicFile file_;
  bool expected_ = false;
};

// For a signal handler: removes the temporary file of every unfinished replacement.
// Async-signal-safe: only unlink() on paths kept ready in static storage.
void remove_replacement_files_on_signal() noexcept;

}  // namespace veskar
