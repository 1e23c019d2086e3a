// The atomic replacement of a file: the old bytes stay until the new ones are all on disk.
//
// begin creates a temporary file beside the target and gives its descriptor; the caller
// writes the new bytes through it. Where the file system allows it the file has no name
// (O_TMPFILE) until the commit links it as ".NAME.<pid>.<n>.tmp" just before the rename, so a
// run killed outright leaves nothing behind. Elsewhere it is created under that name at once;
// begin then first removes the stale temporary files of the same target that killed runs
// left: those whose process is no longer running and that are more than ten minutes old.
// commit flushes the file, closes it, renames it over the target and flushes the directory,
// so that the target is either the old file or the complete new one, also across a crash.
// The directory is opened before the rename: one that cannot be opened (a directory that may
// be written but not read) is not flushed, and directory_flush_skipped says so afterwards.
// abandon closes and removes the temporary file, leaving the target exactly as it was.
// While the temporary file has a name, its path is kept ready in static storage, one slot for
// each of the channels, so that remove_replacement_files_on_signal can remove it from a
// signal handler. Every call gives 0 (or a descriptor) on success and -errno from the failing
// host call; nothing here raises.
#pragma once

#include <cstdint>
#include <string>

#include "files/host.h"

namespace veskar {

// The slots of the signal path table: one for each channel number, 0 to 255.
constexpr int kReplacementSlots = 256;

class Replacement {
 public:
  // slot: the channel's number, 0 to kReplacementSlots - 1.
  explicit Replacement(int slot) : slot_(slot) {}

  // Creates the temporary file beside target with the permission bits mode (before the
  // umask). Gives its descriptor, or -errno when the directory refuses it; then nothing is
  // left behind.
  int begin(const std::string& target, unsigned mode);

  // The target must still be this file (device and inode) at the rename: the one that the
  // open of the bulletin's name reached, also through a symbolic link. A target that has
  // changed in between is left alone, and the commit fails with -ESTALE.
  void expect_target(std::uint64_t dev, std::uint64_t ino) {
    expected_ = true;
    dev_ = dev;
    ino_ = ino;
  }

  // Gives the temporary file the owner, the group and the permission bits of the file it
  // replaces. Owner and group are each kept where the host allows it (a user can keep only
  // his own ownership, but any group of his); a failure to set the bits is -errno, and the
  // caller abandons.
  int keep_owner_and_mode(int fd, const HostStat& old);

  // Takes fd (the temporary file's descriptor) and commits. A failure before the rename
  // removes the temporary file, so the target is as it was; a failure after it (the close of
  // an unnamed file, the directory's flush) leaves the new target in place. Either way
  // nothing is left to abandon. An unnamed file is named right before the rename, with no
  // other call between the two.
  int commit(int fd);

  // Closes fd (when it is not negative) and removes the temporary file.
  void abandon(int fd);

 private:
  int name_temporary(int fd);

  int slot_;
  bool unnamed_ = false;
  bool expected_ = false;
  std::uint64_t dev_ = 0;
  std::uint64_t ino_ = 0;
  std::string temporary_;  // empty while the file has no name
  std::string target_;
};

// Whether a commit since the start found the directory unreadable and could not flush it: the
// bulletin is in place, but a crash soon after could still lose the rename.
bool directory_flush_skipped();

// For a signal handler: removes the temporary file of every unfinished replacement.
// Async-signal-safe: only unlink() on paths kept ready in static storage.
void remove_replacement_files_on_signal() noexcept;

}  // namespace veskar
