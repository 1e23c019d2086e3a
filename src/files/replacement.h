// The atomic replacement of a file: the old bytes stay until the new ones are all on disk.
//
// begin creates a temporary file beside the target (".NAME.<pid>.<n>.tmp", never an existing
// name) and gives its descriptor; the caller writes the new bytes through it. commit flushes
// it, closes it, renames it over the target and flushes the directory, so that the target is
// either the old file or the complete new one, also across a crash. abandon closes and
// removes it, leaving the target exactly as it was. Between begin and the rename the
// temporary file's path is kept ready in static storage, one slot for each of the channels,
// so that remove_replacement_files_on_signal can remove it from a signal handler.
// Every call gives 0 (or a descriptor) on success and -errno from the failing host call;
// nothing here raises.
#pragma once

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

  // Gives the temporary file the owner and the permission bits of the file it replaces. The
  // owner is kept where the host allows it (a user can only keep his own); a failure to set
  // the bits is -errno, and the caller abandons.
  int keep_owner_and_mode(int fd, const HostStat& old);

  // Takes fd (the temporary file's descriptor) and commits. A failure before the rename
  // removes the temporary file, so the target is as it was; a failure to flush the directory
  // after it leaves the new target in place. Either way nothing is left to abandon.
  int commit(int fd);

  // Closes fd (when it is not negative) and removes the temporary file.
  void abandon(int fd);

 private:
  int slot_;
  std::string temporary_;
  std::string target_;
};

// For a signal handler: removes the temporary file of every unfinished replacement.
// Async-signal-safe: only unlink() on paths kept ready in static storage.
void remove_replacement_files_on_signal() noexcept;

}  // namespace veskar
