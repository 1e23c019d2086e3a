#include "files/replacement.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "files/drives.h"

namespace veskar {

namespace {

// How many names a temporary file tries before the directory counts as refusing one.
constexpr int kTemporaryNameTries = 100;

// Host paths of the unfinished replacements, ready for a signal handler: set before the
// temporary file is created, cleared once it has been renamed or removed. Linux host paths
// are at most PATH_MAX (4096) bytes with their NUL.
constexpr std::size_t kMostHostPath = 4096;
char temporary_paths[kReplacementSlots][kMostHostPath];
volatile std::sig_atomic_t temporary_path_set[kReplacementSlots];

unsigned temporary_counter = 0;

void set_signal_path(int slot, const std::string& path) {
  std::memcpy(temporary_paths[slot], path.c_str(), path.size() + 1);
  // The path is complete before a signal handler can see it marked.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  temporary_path_set[slot] = 1;
}

void clear_signal_path(int slot) {
  temporary_path_set[slot] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  temporary_paths[slot][0] = '\0';
}

std::string last_component(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int Replacement::begin(const std::string& target, unsigned mode) {
  target_ = target;
  const std::string stem = directory_of(target) + "/." + last_component(target) + "." +
                           std::to_string(host().getpid()) + ".";
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    temporary_ = stem + std::to_string(temporary_counter++) + ".tmp";
    if (temporary_.size() >= kMostHostPath) return -ENAMETOOLONG;
    set_signal_path(slot_, temporary_);
    const int fd = host().open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    clear_signal_path(slot_);
    if (fd != -EEXIST) return fd;
  }
  return -EEXIST;
}

int Replacement::keep_owner_and_mode(int fd, const HostStat& old) {
  // The owner first: a change of owner clears the set-id bits that the mode then puts back.
  host().fchown(fd, old.uid, old.gid);
  return host().fchmod(fd, old.mode & 07777u);
}

int Replacement::commit(int fd) {
  int r = host().fsync(fd);
  if (r < 0) {
    abandon(fd);
    return r;
  }
  r = host().close(fd);
  if (r < 0) {
    abandon(-1);
    return r;
  }
  r = host().rename(temporary_, target_);
  if (r < 0) {
    abandon(-1);
    return r;
  }
  clear_signal_path(slot_);
  // The rename is only on disk once the directory is.
  const int dir = host().open(directory_of(target_), O_RDONLY | O_DIRECTORY, 0);
  if (dir < 0) return dir;
  r = host().fsync(dir);
  const int closed = host().close(dir);
  // A file system that cannot flush a directory says EINVAL: there is nothing more to do.
  if (r < 0 && r != -EINVAL) return r;
  return closed < 0 ? closed : 0;
}

void Replacement::abandon(int fd) {
  if (fd >= 0) host().close(fd);
  host().unlink(temporary_);
  clear_signal_path(slot_);
}

void remove_replacement_files_on_signal() noexcept {
  for (int slot = 0; slot < kReplacementSlots; ++slot) {
    if (temporary_path_set[slot]) unlink_from_signal_handler(temporary_paths[slot]);
  }
}

}  // namespace veskar
