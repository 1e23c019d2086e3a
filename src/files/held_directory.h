// The directory of the last listing opened, held open, so that the next listing in it is opened
// by its last component alone: a board's listings nearly all lie in one directory, and the
// host then walks the path to it once rather than at every listing. An open through it gives
// what an open of the whole path gives. It holds at most one descriptor; not safe for
// concurrent access.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace veskar {

class Host;
struct HostStat;

// One holder for each thread that opens listings: the run's (files/files_state.h) and each of
// the read-ahead's workers. The holder itself never makes a host call, so its owner releases it
// through the Host it was opened with before dropping it.
class HeldDirectory {
 public:
  HeldDirectory() = default;
  // The descriptor goes with a move: the one moved from holds none.
  HeldDirectory(HeldDirectory&& from) noexcept
      : directory_(std::move(from.directory_)), fd_(from.fd_) {
    from.drop();
  }
  HeldDirectory& operator=(HeldDirectory&&) = delete;

  // The descriptor of the file at path, opened with flags, or -errno, as Host::open gives it:
  // through the directory held when the path lies in it, else after holding the path's
  // directory (O_PATH, which reads nothing and asks nothing of the directory but its lookup),
  // and by the whole path where the directory cannot be held (any failure, not remembered as an
  // error of the run, nor tried again for that directory until another is held). An open
  // through the held directory that fails lets the directory go and makes the open by the whole
  // path instead, whose result is the open's: what the caller gets, and the failure it reports,
  // is the open of the whole path, and no descriptor of the directory is held while the caller
  // deals with a failure (a directory's listing, the error stop). A path too long for the host
  // to take whole is opened whole too, so that it fails as an open of the whole path fails.
  int open_file(Host& host, const std::string& path, int flags);

  // The stat of the file at path (following links), or -errno, as Host::stat gives it, through
  // the directory held as open_file opens it, and by the whole path where open_file would open
  // by the whole path: a look at a listing just before it is opened walks the path once too.
  int stat_file(Host& host, const std::string& path, HostStat* st);
  // The same look with a symbolic link at path looked at itself, as Host::lstat gives it: a
  // worker's look at a listing before it opens it with O_NOFOLLOW.
  int lstat_file(Host& host, const std::string& path, HostStat* st);

  // Closes the descriptor held, if any, and forgets the directory; its close's failure is
  // nobody's concern: nothing was written through it.
  void release(Host& host);

  // Forgets the descriptor without closing it (a reset of the run's state makes no host call).
  void drop();

  bool holds() const { return fd_ >= 0; }

 private:
  // Holds the directory of path where it can: the offset of path's last component then, and
  // npos where the whole path is to be used instead.
  std::size_t hold_directory_of(Host& host, const std::string& path);
  // One call on the file at path as open_file makes its open: in_held(fd, name) through the
  // directory held, and whole(path) where the directory is not held or the call there fails,
  // which lets it go first. A result below 0 is a failure.
  template <typename InHeld, typename Whole>
  int through_held(Host& host, const std::string& path, InHeld in_held, Whole whole);

  std::string directory_;  // the host path of the directory held, or that could not be held
  int fd_ = -1;            // -1: none held
};

}  // namespace veskar
