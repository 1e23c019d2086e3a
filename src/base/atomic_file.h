// A file replaced whole: written to a temporary file beside its target and renamed over it by
// commit(); the destructor abandons and never commits, so that half-written data never stands
// at the target's name. Only a regular file is replaced, or a missing one made. Every host call
// goes through the FileCalls given, from one thread at a time; every method gives 0 (or a
// descriptor) or -errno of the call that failed, and none raises.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_calls.h"

namespace veskar {

// The slots of the table of temporary paths that a signal handler reaches: one for each of the
// run's channels (0 to 255); a program that replaces one file at a time takes slot 0.
constexpr int kAtomicFileSlots = 256;

// What a commit gives when the target is, at its last look, neither a regular file nor nothing.
constexpr int kTargetNotRegular = -ESTALE;

// What stands at path, for a writer that replaces only a regular file or makes one: 0 for a
// regular file, -ENOENT for nothing, kTargetNotRegular for anything else, or the lstat's
// -errno. *found is the lstat's, also for what is refused.
int look_at_target(FileCalls& calls, const std::string& path, HostStat* found);

// What a file that is not a regular one is, for a message: "a FIFO", "a symbolic link".
const char* kind_of_file(std::uint32_t mode);

class AtomicFile {
 public:
  // The steps, for a caller that tells which one failed.
  enum class Step { kNone, kCreate, kKeepMode, kWrite, kFlush, kClose, kLook, kRename, kDirectory };

  // slot: 0 to kAtomicFileSlots - 1, one that no other unfinished AtomicFile holds.
  AtomicFile(FileCalls& calls, int slot) : calls_(&calls), slot_(slot) {}
  ~AtomicFile() { abandon(); }
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Makes the temporary file beside target, with the permission bits mode (before the umask);
  // its descriptor, or -errno with nothing left behind. The file is unnamed (O_TMPFILE) where the
  // file system allows it, linked as ".NAME.<pid>.<n>.tmp" only right before the rename, so that
  // a process killed outright leaves nothing; elsewhere it is made under that name at once. While
  // it has a name its path is kept in static storage, in this AtomicFile's slot, for
  // remove_atomic_files_on_signal.
  int begin(const std::string& target, unsigned mode);
  int fd() const { return fd_; }

  // Gives the temporary file the owner, the group and the permission bits of old. Owner and
  // group are each kept where the host allows it (a user can keep only his own ownership, but
  // any group of his); a failure to set the bits is -errno.
  int keep_owner_and_mode(const HostStat& old);

  // Every byte of data to the temporary file (base/write_all.h).
  int write(std::string_view data);

  // The whole commit: flushes the file, opens the target's directory, looks at the target a last
  // time (look_at_target), renames the file over it and flushes the directory, so that the target
  // holds the old file or the whole new one, also across a crash. A device, a FIFO, a directory
  // or a symbolic link at the name is left as it is. Any failure before the rename removes the
  // temporary file and leaves the target as it was; after it (the directory's flush) the new file
  // stands, and placed() says so. Nothing is left to abandon either way.
  int commit();

  // A caller with rules of its own for the last look at the target (the bulletin's,
  // files/replacement.h) takes commit's steps itself: seal, its look, place.
  //
  // commit's first step: flushes the file, and closes a named one while the target still
  // stands, so that a failing close keeps it. A failure abandons.
  int seal();
  // commit's last: names an unnamed file, with no other call between that and the rename,
  // renames it over the target and closes it. A failure before the rename abandons; after it,
  // the close's failure is given with the new file in place.
  int place();
  // place for a target that was missing at the caller's look: the file takes the name only
  // where still nothing stands there, so that two writers can never both make it. -EEXIST,
  // the file kept for another place, where something does. An unnamed file is linked at the
  // name itself; a named one is renamed with rename_exclusive, or, on a file system without
  // that rename, as place renames it.
  int place_new();
  bool placed() const { return placed_; }

  // Closes the file and removes it, leaving the target exactly as it was. Does nothing once
  // placed or abandoned.
  void abandon();

  Step failed_step() const { return failed_; }
  const std::string& target() const { return target_; }

 private:
  int fail(Step step, int r);
  int placed_by(int rename_result);
  int name_temporary();
  std::string stem() const;

  FileCalls* calls_;
  int slot_;
  int fd_ = -1;
  bool unnamed_ = false;
  bool placed_ = false;
  Step failed_ = Step::kNone;
  std::string temporary_;  // empty while the file has no name
  std::string target_;
};

// For a signal handler: removes the temporary file of every unfinished AtomicFile.
// Async-signal-safe: only unlink() on paths kept ready in static storage.
void remove_atomic_files_on_signal() noexcept;

}  // namespace veskar
