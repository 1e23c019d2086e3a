// The operating system's FileCalls: the one place that makes these calls, for every program.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/file_calls.h"
#include "base/write_all.h"

namespace veskar {

HostStat host_stat_of(const struct ::stat& s) {
  HostStat r;
  r.mode = s.st_mode;
  r.size = s.st_size;
  r.nlink = s.st_nlink;
  r.uid = s.st_uid;
  r.gid = s.st_gid;
  r.dev = s.st_dev;
  r.ino = s.st_ino;
  r.mtime = s.st_mtim.tv_sec;
  return r;
}

int PosixFileCalls::open(const std::string& path, int flags, unsigned mode) {
  return retry([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
}

long PosixFileCalls::write(int fd, const void* buf, std::size_t n) {
  return retry([&] { return static_cast<long>(::write(fd, buf, n)); });
}

int PosixFileCalls::fsync(int fd) {
  return retry([&] { return ::fsync(fd); });
}

int PosixFileCalls::close(int fd) {
  // A close interrupted by a signal has still released the descriptor on Linux: never retry.
  return ::close(fd) == 0 ? 0 : (errno == EINTR ? 0 : -errno);
}

int PosixFileCalls::rename(const std::string& from, const std::string& to) {
  return retry([&] { return ::rename(from.c_str(), to.c_str()); });
}

int PosixFileCalls::rename_exclusive(const std::string& from, const std::string& to) {
  return retry(
      [&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); });
}

int PosixFileCalls::unlink(const std::string& path) {
  return retry([&] { return ::unlink(path.c_str()); });
}

int PosixFileCalls::fchmod(int fd, unsigned mode) {
  return retry([&] { return ::fchmod(fd, mode); });
}

int PosixFileCalls::fchown(int fd, std::uint32_t uid, std::uint32_t gid) {
  return retry([&] { return ::fchown(fd, uid, gid); });
}

int PosixFileCalls::lstat(const std::string& path, HostStat* st) {
  struct stat s;
  const int r = retry([&] { return ::lstat(path.c_str(), &s); });
  if (r == 0) *st = host_stat_of(s);
  return r;
}

int PosixFileCalls::link_unnamed(int fd, const std::string& path) {
  // Through /proc, which any user may do; a file system without it leaves the empty path,
  // which needs the right to search any directory.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const int r = retry(
      [&] { return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW); });
  if (r != -ENOENT) return r;
  return retry([&] { return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH); });
}

int PosixFileCalls::getpid() {
  return static_cast<int>(::getpid());
}

int write_all_posix(int fd, std::string_view data) noexcept {
  return write_all(
      [fd](const char* bytes, std::size_t count) {
        const ssize_t n = ::write(fd, bytes, count);
        return n < 0 ? static_cast<long>(-errno) : static_cast<long>(n);
      },
      data);
}

void unlink_from_signal_handler(const char* path) noexcept {
  const int saved = errno;  // a signal handler must leave errno as it found it
  ::unlink(path);
  errno = saved;
}

}  // namespace veskar
