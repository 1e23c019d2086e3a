// The host calls that write a file and put it in place, as one small interface: each program
// gives its own to what replaces its files (base/atomic_file.h), and PosixFileCalls is the
// operating system's, for a program with no seam of its own (veskar-view). The run's Host
// (files/host.h) makes these same calls through one.
//
// Each call is its POSIX namesake with the same arguments: a descriptor is opened
// close-on-exec, a call cut short by a signal is made again (a close never: it has let the
// descriptor go, and the bytes with it), and each gives a non-negative result or -errno. None
// raises or prints.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct stat;

namespace veskar {

// What the host tells of a file.
struct HostStat {
  std::uint32_t mode = 0;  // st_mode: file type and permission bits
  std::int64_t size = 0;
  std::uint64_t nlink = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t mtime = 0;  // seconds since the epoch
};

// The fields of a stat(2) result that HostStat keeps.
HostStat host_stat_of(const struct ::stat& s);

class FileCalls {
 public:
  virtual ~FileCalls() = default;

  virtual int open(const std::string& path, int flags, unsigned mode) = 0;  // fd
  virtual long write(int fd, const void* buf, std::size_t n) = 0;
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // renameat2(2) with RENAME_NOREPLACE: the rename only where nothing stands at `to`, -EEXIST
  // where something does; -EINVAL (or -ENOSYS, -EOPNOTSUPP) where the file system has no such
  // rename (NFS, and kernels before 3.15).
  virtual int rename_exclusive(const std::string& from, const std::string& to) = 0;
  virtual int unlink(const std::string& path) = 0;
  virtual int fchmod(int fd, unsigned mode) = 0;
  virtual int fchown(int fd, std::uint32_t uid, std::uint32_t gid) = 0;
  virtual int lstat(const std::string& path, HostStat* st) = 0;  // does not follow a link
  // Gives an unnamed file (opened with O_TMPFILE) the name path; -EEXIST where something stands
  // there already.
  virtual int link_unnamed(int fd, const std::string& path) = 0;
  virtual int getpid() = 0;
};

// The operating system's calls. It holds nothing: any number may be made.
class PosixFileCalls final : public FileCalls {
 public:
  int open(const std::string& path, int flags, unsigned mode) override;
  long write(int fd, const void* buf, std::size_t n) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int rename(const std::string& from, const std::string& to) override;
  int rename_exclusive(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int fchmod(int fd, unsigned mode) override;
  int fchown(int fd, std::uint32_t uid, std::uint32_t gid) override;
  int lstat(const std::string& path, HostStat* st) override;
  int link_unnamed(int fd, const std::string& path) override;
  int getpid() override;
};

// A POSIX call made again while a signal that does not end the process cuts it short, so that
// the signal never turns into a failure of the call: its result, or -errno.
template <typename Call>
auto retry(Call call) {
  for (;;) {
    auto r = call();
    if (r >= 0) return r;
    if (errno != EINTR) return static_cast<decltype(r)>(-errno);
  }
}

// write_all (base/write_all.h) through write(2) on fd; async-signal-safe.
int write_all_posix(int fd, std::string_view data) noexcept;

// For a signal handler: unlink(2) on a path that is already in static storage (it is
// async-signal-safe and allocates nothing). errno is left as it was; errors are ignored.
void unlink_from_signal_handler(const char* path) noexcept;

}  // namespace veskar
