#include "check/preview.h"

#include <fcntl.h>

#include <cerrno>

#include "base/path_parts.h"
#include "files/drives.h"

namespace veskar {

namespace {

// Beside the target, so that the rename stays on its file system; the process id keeps two
// checks apart, O_EXCL anything else.
std::string temporary_beside(Host& host, const std::string& path) {
  const std::string directory = directory_of(path);
  const std::string prefix = directory == "/" ? "/" : directory + "/";
  return prefix + "." + last_component(path) + ".veskar-check-" + std::to_string(host.getpid());
}

// The directory flushed, so that the rename survives a crash.
int flush_directory(Host& host, const std::string& path) {
  const int fd = host.open(directory_of(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return fd;
  const int synced = host.fsync(fd);
  const int closed = host.close(fd);
  return synced < 0 ? synced : closed;
}

}  // namespace

std::optional<std::string> preview_target_refusal(Host& host, const std::string& path,
                                                  const std::vector<BoardFile>& board_files) {
  HostStat st;
  const bool exists = host.stat(path, &st) == 0;
  HostStat directory;
  const bool directory_exists = host.stat(directory_of(path), &directory) == 0;
  const std::string name = last_component(path);
  for (const BoardFile& f : board_files) {
    const bool same = f.name.empty() ? exists && st.dev == f.dev && st.ino == f.ino
                                     : directory_exists && directory.dev == f.dev &&
                                           directory.ino == f.ino && name == f.name;
    if (same) return f.what;
  }
  return std::nullopt;
}

int write_all_to(Host& host, int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long n = host.write(fd, bytes.data() + done, bytes.size() - done);
    if (n == -EINTR) continue;
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return -EIO;  // a write that takes nothing would never end
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int write_preview(Host& host, const std::string& path, const Bytes& bytes,
                  std::string* failed_call) {
  const std::string temporary = temporary_beside(host, path);
  host.hold_signals();
  const int fd = host.open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    host.let_signals_through();
    *failed_call = "creating " + temporary;
    return fd;
  }
  int r = write_all_to(host, fd, bytes);
  if (r < 0) *failed_call = "writing " + temporary;
  if (r == 0) {
    r = host.fsync(fd);
    if (r < 0) *failed_call = "flushing " + temporary;
  }
  // Closed in any case, and the close checked: that is where a write can still be lost.
  const int closed = host.close(fd);
  if (r == 0 && closed < 0) {
    r = closed;
    *failed_call = "closing " + temporary;
  }
  if (r == 0) {
    r = host.rename(temporary, path);
    if (r < 0) *failed_call = "renaming " + temporary + " to " + path;
  }
  if (r < 0) host.unlink(temporary);
  host.let_signals_through();
  if (r < 0) return r;
  r = flush_directory(host, path);
  if (r < 0) *failed_call = "flushing the directory of " + path;
  return r;
}

}  // namespace veskar
