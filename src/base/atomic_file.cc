#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "base/path_parts.h"
#include "base/write_all.h"

namespace veskar {

namespace {

// How many names a temporary file tries before the directory counts as refusing one.
constexpr int kTemporaryNameTries = 100;

// Host paths of the unfinished files, ready for a signal handler: set before the temporary
// file takes its name, cleared once it has been renamed or removed. Linux host paths are at
// most PATH_MAX (4096) bytes with their NUL.
constexpr std::size_t kMostHostPath = 4096;
// The table's paths are numbered by next_number, so that no name is tried twice in a process.
struct SignalPaths {
  char path[kAtomicFileSlots][kMostHostPath];
  volatile std::sig_atomic_t set[kAtomicFileSlots];
  unsigned next_number;
};
// The temporary paths that an ending signal's handler removes (remove_atomic_files_on_signal).
SignalPaths signal_paths;

void set_signal_path(int slot, const std::string& path) {
  std::memcpy(signal_paths.path[slot], path.c_str(), path.size() + 1);
  // The path is complete before a signal handler can see it marked.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  signal_paths.set[slot] = 1;
}

void clear_signal_path(int slot) {
  signal_paths.set[slot] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  signal_paths.path[slot][0] = '\0';
}

// What an open with O_TMPFILE gives where the file system has no unnamed files.
bool no_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

}  // namespace

int look_at_target(FileCalls& calls, const std::string& path, HostStat* found) {
  const int r = calls.lstat(path, found);
  if (r < 0) return r;
  return S_ISREG(found->mode) ? 0 : kTargetNotRegular;
}

const char* kind_of_file(std::uint32_t mode) {
  return S_ISCHR(mode)    ? "a character device"
         : S_ISBLK(mode)  ? "a block device"
         : S_ISFIFO(mode) ? "a FIFO"
         : S_ISLNK(mode)  ? "a symbolic link"
         : S_ISDIR(mode)  ? "a directory"
         : S_ISSOCK(mode) ? "a socket"
         : S_ISREG(mode)  ? "a regular file"
                          : "a special file";
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : calls_(other.calls_),
      slot_(other.slot_),
      fd_(other.fd_),
      unnamed_(other.unnamed_),
      placed_(other.placed_),
      failed_(other.failed_),
      temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)) {
  other.fd_ = -1;
  other.temporary_.clear();
}

std::string AtomicFile::stem() const {
  return directory_of(target_) + "/." + last_component(target_) + "." +
         std::to_string(calls_->getpid()) + ".";
}

int AtomicFile::fail(Step step, int r) {
  failed_ = step;
  return r;
}

int AtomicFile::begin(const std::string& target, unsigned mode) {
  target_ = target;
  temporary_.clear();
  placed_ = false;
  failed_ = Step::kNone;
  const int unnamed = calls_->open(directory_of(target), O_TMPFILE | O_WRONLY, mode);
  if (unnamed >= 0) {
    unnamed_ = true;
    fd_ = unnamed;
    return unnamed;
  }
  if (!no_unnamed_files(-unnamed)) return fail(Step::kCreate, unnamed);
  unnamed_ = false;
  const std::string stem_of_names = stem();
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    temporary_ = stem_of_names + std::to_string(signal_paths.next_number++) + ".tmp";
    if (temporary_.size() >= kMostHostPath) {
      temporary_.clear();
      return fail(Step::kCreate, -ENAMETOOLONG);
    }
    set_signal_path(slot_, temporary_);
    const int fd = calls_->open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
    if (fd >= 0) {
      fd_ = fd;
      return fd;
    }
    clear_signal_path(slot_);
    temporary_.clear();
    if (fd != -EEXIST) return fail(Step::kCreate, fd);
  }
  return fail(Step::kCreate, -EEXIST);
}

// Links the unnamed temporary file under a temporary name beside the target.
int AtomicFile::name_temporary() {
  const std::string stem_of_names = stem();
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    const std::string name = stem_of_names + std::to_string(signal_paths.next_number++) + ".tmp";
    if (name.size() >= kMostHostPath) return -ENAMETOOLONG;
    set_signal_path(slot_, name);
    const int r = calls_->link_unnamed(fd_, name);
    if (r == 0) {
      temporary_ = name;
      return 0;
    }
    clear_signal_path(slot_);
    if (r != -EEXIST) return r;
  }
  return -EEXIST;
}

int AtomicFile::keep_owner_and_mode(const HostStat& old) {
  // Each apart: a user who may not give the file away may still give it a group of his. The
  // owner first: a change of owner clears the set-id bits that the mode then puts back.
  constexpr std::uint32_t kUnchanged = static_cast<std::uint32_t>(-1);
  calls_->fchown(fd_, old.uid, kUnchanged);
  calls_->fchown(fd_, kUnchanged, old.gid);
  const int r = calls_->fchmod(fd_, old.mode & 07777u);
  return r < 0 ? fail(Step::kKeepMode, r) : 0;
}

int AtomicFile::write(std::string_view data) {
  const auto write_call = [this](const char* bytes, std::size_t count) {
    return calls_->write(fd_, bytes, count);
  };
  const int r = write_all(write_call, data);
  return r < 0 ? fail(Step::kWrite, r) : 0;
}

int AtomicFile::seal() {
  int r = calls_->fsync(fd_);
  if (r < 0) {
    abandon();
    return fail(Step::kFlush, r);
  }
  if (!unnamed_) {
    r = calls_->close(fd_);
    fd_ = -1;
    if (r < 0) {
      abandon();
      return fail(Step::kClose, r);
    }
  }
  return 0;
}

int AtomicFile::place() {
  // An unnamed file takes its name only now, right before the rename: a process killed
  // between the two leaves that name behind, so nothing else may come between them.
  int r = unnamed_ && temporary_.empty() ? name_temporary() : 0;
  if (r == 0) r = calls_->rename(temporary_, target_);
  return placed_by(r);
}

int AtomicFile::place_new() {
  // An unnamed file is linked at the target's name itself: the link is refused where a name
  // stands, and no temporary name is ever left.
  int r = 0;
  if (unnamed_ && temporary_.empty()) {
    r = calls_->link_unnamed(fd_, target_);
  } else {
    r = calls_->rename_exclusive(temporary_, target_);
    if (r == -EINVAL || r == -ENOSYS || r == -EOPNOTSUPP) return place();
  }
  if (r == -EEXIST) return r;
  return placed_by(r);
}

int AtomicFile::placed_by(int r) {
  if (r < 0) {
    abandon();
    return fail(Step::kRename, r);
  }
  clear_signal_path(slot_);
  temporary_.clear();
  placed_ = true;
  // The bytes were flushed before the rename: the new file stands whatever the close says,
  // and a failing close is still told.
  const int closed = fd_ >= 0 ? calls_->close(fd_) : 0;
  fd_ = -1;
  return closed < 0 ? fail(Step::kClose, closed) : 0;
}

int AtomicFile::commit() {
  int r = seal();
  if (r < 0) return r;
  // The directory is opened before the last look, so that once the new file is in place
  // nothing but the flush itself can fail.
  const int dir = calls_->open(directory_of(target_), O_RDONLY | O_DIRECTORY, 0);
  if (dir < 0) {
    abandon();
    return fail(Step::kDirectory, dir);
  }
  HostStat found;
  r = look_at_target(*calls_, target_, &found);
  if (r == -ENOENT) r = 0;  // still nothing there: the file is made
  if (r < 0) {
    calls_->close(dir);
    abandon();
    return fail(Step::kLook, r);
  }
  const int closed = place();
  if (!placed_) {
    calls_->close(dir);
    return closed;
  }
  // The rename is only on disk once the directory is. A file system that cannot flush a
  // directory says EINVAL: there is nothing more to do.
  r = calls_->fsync(dir);
  const int dir_closed = calls_->close(dir);
  if (r < 0 && r != -EINVAL) return fail(Step::kDirectory, r);
  if (closed < 0) return closed;
  return dir_closed < 0 ? fail(Step::kDirectory, dir_closed) : 0;
}

void AtomicFile::abandon() {
  if (fd_ >= 0) calls_->close(fd_);
  fd_ = -1;
  // The slot is this file's only while it has a name: another may hold it otherwise.
  if (temporary_.empty()) return;
  calls_->unlink(temporary_);
  clear_signal_path(slot_);
  temporary_.clear();
}

void remove_atomic_files_on_signal() noexcept {
  for (int slot = 0; slot < kAtomicFileSlots; ++slot) {
    if (signal_paths.set[slot]) unlink_from_signal_handler(signal_paths.path[slot]);
  }
}

}  // namespace veskar
