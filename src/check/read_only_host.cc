/*
 * Turns away calls that could change a file before they reach the wrapped host, and passes reading
 * opens and directory listings on to it. Those go out first with O_NOATIME added and, if the
 * answer is EPERM, once more with the caller's own flags. Refusals have the same form as the
 * host's errors, a negative errno value.
 */
#include "check/read_only_host.h"

#include <fcntl.h>

#include <cerrno>

namespace veskar {

namespace {

constexpr int kRefused = -EROFS;

}  // namespace

int ReadOnlyHost::open(const std::string& path, int flags, unsigned mode) {
  // The access mode is a field and not a single bit, so it is masked out before it is compared.
  // O_RDONLY | O_TRUNC passes that first test and could still empty the file, which is why the
  // creating and cutting bits are tested as well.
  if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0) return kRefused;
  // O_NOATIME is refused with EPERM on a file that the process does not own: then the file is
  // read as anyone reads it.
  const int fd = target().open(path, flags | O_NOATIME, mode);
  // Only EPERM leads to a second try: a descriptor, or another error such as -ENOENT, is the final
  // answer.
  if (fd != -EPERM) return fd;
  return target().open(path, flags, mode);
}

int ReadOnlyHost::open_at(int dir_fd, const std::string& name, int flags, unsigned mode) {
  if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0) return kRefused;
  const int fd = target().open_at(dir_fd, name, flags | O_NOATIME, mode);
  if (fd != -EPERM) return fd;
  return target().open_at(dir_fd, name, flags, mode);
}

int ReadOnlyHost::list_directory(const std::string& path, std::vector<std::string>* names,
                                 int open_flags) {
  const int r = target().list_directory(path, names, open_flags | O_NOATIME);
  if (r != -EPERM) return r;
  return target().list_directory(path, names, open_flags);
}

int ReadOnlyHost::list_directory_packed(const std::string& path, std::string* names,
                                        int open_flags) {
  const int r = target().list_directory_packed(path, names, open_flags | O_NOATIME);
  if (r != -EPERM) return r;
  return target().list_directory_packed(path, names, open_flags);
}

// Refused whatever the arguments, even for a count of zero.
long ReadOnlyHost::write(int, const void*, std::size_t) {
  return kRefused;
}
int ReadOnlyHost::ftruncate(int, std::int64_t) {
  return kRefused;
}
int ReadOnlyHost::fsync(int) {
  return kRefused;
}
int ReadOnlyHost::rename(const std::string&, const std::string&) {
  return kRefused;
}
int ReadOnlyHost::rename_exclusive(const std::string&, const std::string&) {
  return kRefused;
}
int ReadOnlyHost::unlink(const std::string&) {
  return kRefused;
}
int ReadOnlyHost::fchmod(int, unsigned) {
  return kRefused;
}
int ReadOnlyHost::fchown(int, std::uint32_t, std::uint32_t) {
  return kRefused;
}

int ReadOnlyHost::reserve(int, std::int64_t) {
  return kRefused;
}

int ReadOnlyHost::link_unnamed(int, const std::string&) {
  return kRefused;
}

int ReadOnlyHost::try_lock(int) {
  return kRefused;
}

}  // namespace veskar
