#include "files/held_directory.h"

#include <fcntl.h>
#include <limits.h>

#include <string>
#include <string_view>

#include "files/host.h"

namespace veskar {

int HeldDirectory::open_file(Host& host, const std::string& path, int flags) {
  const std::size_t slash = path.rfind('/');
  // The host refuses a path of PATH_MAX bytes or more (ENAMETOOLONG), however short its last
  // component is.
  if (slash == std::string::npos || slash + 1 == path.size() || path.size() >= PATH_MAX)
    return host.open(path, flags, 0);
  const std::string_view directory =
      slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
  if (directory != directory_) {
    release(host);
    directory_ = directory;
    const int fd = host.open(directory_, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) fd_ = fd;
  }
  if (fd_ < 0) return host.open(path, flags, 0);
  const int fd = host.open_at(fd_, path.substr(slash + 1), flags, 0);
  if (fd >= 0) return fd;
  release(host);
  return host.open(path, flags, 0);
}

void HeldDirectory::release(Host& host) {
  if (fd_ >= 0) host.close(fd_);
  drop();
}

void HeldDirectory::drop() {
  fd_ = -1;
  directory_.clear();
}

}  // namespace veskar
