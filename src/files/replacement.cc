#include "files/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/path_parts.h"
#include "files/commit_lock.h"
#include "files/files_state.h"
#include "files/output_plan.h"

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

// A named temporary file older than this, of a process that is not running, is one that a
// killed run left behind.
constexpr std::int64_t kStaleSeconds = 10 * 60;

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Removes the temporary files of target that runs killed outright left behind.
void remove_stale_temporaries(const std::string& target) {
  const std::string directory = directory_of(target);
  // Built piece by piece: g++ 12 at -O3 misreads "." + name + "." as overlapping copies.
  std::string prefix = ".";
  prefix += last_component(target);
  prefix += '.';
  const std::string suffix = ".tmp";
  std::vector<std::string> names;
  if (host().list_directory(directory, &names, 0) < 0) return;
  const std::int64_t now = host().now();
  for (const std::string& name : names) {
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    // ".NAME.<pid>.<n>.tmp": the process id and the counter.
    const std::string middle =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dot = middle.find('.');
    if (dot == std::string::npos || !all_digits(middle.substr(0, dot)) ||
        !all_digits(middle.substr(dot + 1)) || dot > 9)
      continue;
    const int pid = std::stoi(middle.substr(0, dot));
    if (pid == host().getpid() || host().process_running(pid)) continue;
    const std::string path = directory + "/" + name;
    HostStat st;
    if (host().lstat(path, &st) != 0 || !S_ISREG(st.mode)) continue;
    if (now - st.mtime > kStaleSeconds) host().unlink(path);
  }
}

// What an open with O_TMPFILE gives where the file system has no unnamed files.
bool no_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

std::string stem_of(const std::string& target) {
  return directory_of(target) + "/." + last_component(target) + "." +
         std::to_string(host().getpid()) + ".";
}

}  // namespace

int Replacement::begin(const std::string& target, unsigned mode) {
  target_ = target;
  temporary_.clear();
  // Also where the file is unnamed: a run killed between the link and the rename leaves one.
  remove_stale_temporaries(target);
  const int unnamed = host().open(directory_of(target), O_TMPFILE | O_WRONLY, mode);
  if (unnamed >= 0) {
    unnamed_ = true;
    return unnamed;
  }
  if (!no_unnamed_files(-unnamed)) return unnamed;
  unnamed_ = false;
  const std::string stem = stem_of(target);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    temporary_ = stem + std::to_string(temporary_counter++) + ".tmp";
    if (temporary_.size() >= kMostHostPath) {
      temporary_.clear();
      return -ENAMETOOLONG;
    }
    set_signal_path(slot_, temporary_);
    const int fd = host().open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    clear_signal_path(slot_);
    temporary_.clear();
    if (fd != -EEXIST) return fd;
  }
  return -EEXIST;
}

// Links the unnamed temporary file under a temporary name beside the target.
int Replacement::name_temporary(int fd) {
  const std::string stem = stem_of(target_);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    const std::string name = stem + std::to_string(temporary_counter++) + ".tmp";
    if (name.size() >= kMostHostPath) return -ENAMETOOLONG;
    set_signal_path(slot_, name);
    const int r = host().link_unnamed(fd, name);
    if (r == 0) {
      temporary_ = name;
      return 0;
    }
    clear_signal_path(slot_);
    if (r != -EEXIST) return r;
  }
  return -EEXIST;
}

int Replacement::keep_owner_and_mode(int fd, const HostStat& old) {
  // Each apart: a user who may not give the file away may still give it a group of his. The
  // owner first: a change of owner clears the set-id bits that the mode then puts back.
  constexpr std::uint32_t kUnchanged = static_cast<std::uint32_t>(-1);
  host().fchown(fd, old.uid, kUnchanged);
  host().fchown(fd, kUnchanged, old.gid);
  return host().fchmod(fd, old.mode & 07777u);
}

int Replacement::judge_target() {
  const int r = may_replace(target_);
  if (r == -ENOENT && !expected_) return 0;  // still nothing there: the file is created
  if (r == -ENOENT) return -ESTALE;          // gone since the open: nothing to replace
  return r;
}

int Replacement::commit(int fd) {
  int r = host().fsync(fd);
  if (r < 0) {
    abandon(fd);
    return r;
  }
  if (!unnamed_) {
    // A named temporary file is closed while the old bulletin still stands, so that a failing
    // close keeps it.
    r = host().close(fd);
    fd = -1;
    if (r < 0) {
      abandon(-1);
      return r;
    }
  }
  // The directory is opened, and locked, before the target is looked at, so that once the new
  // bulletin is in place nothing but the flush itself can fail, and no other run's commit can
  // come between the look and the rename.
  CommitLock lock;
  r = lock.take(directory_of(target_));
  if (r == 0) r = judge_target();
  if (r < 0) {
    lock.release();
    abandon(fd);
    return r;
  }
  const int dir = lock.directory();
  // An unnamed file takes its name only now, right before the rename: a run killed between
  // the two leaves that name behind, so nothing else may come between them.
  if (unnamed_) r = name_temporary(fd);
  if (r == 0) r = host().rename(temporary_, target_);
  if (r < 0) {
    lock.release();
    abandon(fd);
    return r;
  }
  clear_signal_path(slot_);
  // The bytes were flushed before the rename: the new bulletin stands whatever the close says,
  // and a failing close is still told.
  const int closed = fd >= 0 ? host().close(fd) : 0;
  if (dir < 0) {
    files_state().directory_flush_skipped = true;
    return closed;
  }
  // The rename is only on disk once the directory is.
  r = host().fsync(dir);
  lock.release();  // only read: nothing of it can be lost
  // A file system that cannot flush a directory says EINVAL: there is nothing more to do.
  if (r < 0 && r != -EINVAL) return r;
  return closed;
}

void Replacement::abandon(int fd) {
  if (fd >= 0) host().close(fd);
  if (!temporary_.empty()) host().unlink(temporary_);
  temporary_.clear();
  clear_signal_path(slot_);
}

bool directory_flush_skipped() {
  return files_state().directory_flush_skipped;
}

void remove_replacement_files_on_signal() noexcept {
  for (int slot = 0; slot < kReplacementSlots; ++slot) {
    if (temporary_path_set[slot]) unlink_from_signal_handler(temporary_paths[slot]);
  }
}

}  // namespace veskar
