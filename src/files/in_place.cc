#include "files/in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "base/write_all.h"
#include "files/commit_lock.h"
#include "files/files_state.h"
#include "files/host.h"
#include "files/output_plan.h"

namespace veskar {

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr int kSpillNameTries = 100;
constexpr const char* kDefaultTemporaryDirectory = "/tmp";

// What an open with O_TMPFILE gives where the file system has no unnamed files.
bool no_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

std::string temporary_directory(Host& host) {
  const char* set = host.getenv("TMPDIR");
  return set != nullptr && *set != '\0' ? set : kDefaultTemporaryDirectory;
}

}  // namespace

int spill_directory_refusal(Host& host) {
  const std::string directory = temporary_directory(host);
  HostStat st;
  const int r = host.stat(directory, &st);
  if (r < 0) return r;
  if (!S_ISDIR(st.mode)) return -ENOTDIR;
  return host.access(directory, W_OK | X_OK);
}

int InPlaceWrite::begin() {
  const std::string directory = temporary_directory(files_->host);
  const int fd = files_->host.open(directory, O_TMPFILE | O_RDWR, 0600);
  if (fd >= 0 || !no_unnamed_files(-fd)) return fd;
  for (int attempt = 0; attempt < kSpillNameTries; ++attempt) {
    const std::string name = directory + "/.veskar." + std::to_string(files_->host.getpid()) + "." +
                             std::to_string(files_->spill_counter++) + ".spill";
    const int named = files_->host.open(name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0600);
    if (named == -EEXIST) continue;
    if (named < 0) return named;
    // Removed at once, so that nobody else ever sees it. A removal that the host refuses
    // leaves it behind, and the open fails.
    const int removed = files_->host.unlink(name);
    if (removed < 0) {
      files_->host.close(named);
      return removed;
    }
    return named;
  }
  return -EEXIST;
}

int InPlaceWrite::open_for_commit(bool* created) {
  *created = false;
  const int fd = files_->host.open(create_path_, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0);
  if (fd != -ENOENT) return fd;
  *created = true;
  return files_->host.open(create_path_, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK, 0666);
}

int InPlaceWrite::copy(int spill_fd, int target_fd) {
  HostStat st;
  int r = files_->host.fstat(spill_fd, &st);
  if (r < 0) return r;
  const std::int64_t length = st.size;
  r = files_->host.reserve(target_fd, length);
  // Without the reservation the copy goes on: a full disk is then found while copying.
  if (r < 0 && r != -EOPNOTSUPP && r != -ENOSYS && r != -EINVAL) return r;
  const std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlock]);
  if (!block) return -ENOMEM;
  files_->host.hold_signals();
  std::int64_t done = 0;
  r = 0;
  while (r == 0 && done < length) {
    const long got = files_->host.pread(spill_fd, block.get(), kCopyBlock, done);
    if (got <= 0) {
      r = got < 0 ? static_cast<int>(got) : -EIO;
      break;
    }
    const auto write = [&](const char* bytes, std::size_t count) {
      return files_->host.write(target_fd, bytes, count);
    };
    r = write_all(write, std::string_view(block.get(), static_cast<std::size_t>(got)));
    done += got;
  }
  if (r == 0) r = files_->host.ftruncate(target_fd, length);
  if (r == 0) r = files_->host.fsync(target_fd);
  files_->host.let_signals_through();
  return r;
}

int InPlaceWrite::commit(int spill_fd) {
  bool created = false;
  int target = target_fd_;
  target_fd_ = -1;
  if (target < 0) {
    target = open_for_commit(&created);
    if (target < 0) {
      files_->host.close(spill_fd);
      return target;
    }
  }
  // Taken before anything is reserved or copied, and given back by the close that follows the
  // flush.
  CommitLock lock(files_->host, files_->process_directory);
  const int locked = lock.take_open(target);
  if (locked < 0) {
    // Also a file that this open seemed to create: another run's commit holds it, so it is
    // that run's.
    files_->commit_lock_holder = lock.holder();
    files_->host.close(spill_fd);
    files_->host.close(target);
    return locked;
  }
  int r = copy(spill_fd, target);
  files_->host.close(spill_fd);
  HostStat made;
  const bool known = created && files_->host.fstat(target, &made) == 0;
  const int closed = files_->host.close(target);
  if (r == 0) r = closed;
  if (r < 0 && known) {
    // The file that this commit created goes again, if it is still the one at the link's end.
    const std::string reached = follow_links(files_->host, create_path_);
    HostStat st;
    if (files_->host.lstat(reached, &st) == 0 && st.dev == made.dev && st.ino == made.ino)
      files_->host.unlink(reached);
  }
  return r;
}

void InPlaceWrite::abandon(int spill_fd) {
  if (spill_fd >= 0) files_->host.close(spill_fd);
  if (target_fd_ >= 0) files_->host.close(target_fd_);
  target_fd_ = -1;
}

}  // namespace veskar
