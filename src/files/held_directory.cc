/*
 * Opens or looks at a file by its last component, through a descriptor of its directory kept from
 * one call to the next, and turns to the whole path when that fails. The public calls differ only
 * in the two Host calls they hand to through_held, which first has hold_directory_of switch
 * directories if needed. A directory_ that is set while fd_ is -1 marks a directory that could not
 * be held.
 */
#include "files/held_directory.h"

#include <fcntl.h>
#include <limits.h>
#include <string.h>

#include <string>
#include <string_view>

#include "files/host.h"

namespace veskar {

std::size_t HeldDirectory::hold_directory_of(Host& host, const std::string& path) {
  // memrchr reads the bytes several at a time, where rfind takes them one by one; a run comes
  // here for every listing.
  const void* const found = memrchr(path.data(), '/', path.size());
  const std::size_t slash =
      found == nullptr ? std::string::npos
                       : static_cast<std::size_t>(static_cast<const char*>(found) - path.data());
  // The host refuses a path of PATH_MAX bytes or more (ENAMETOOLONG), however short its last
  // component is.
  if (slash == std::string::npos || slash + 1 == path.size() || path.size() >= PATH_MAX)
    return std::string::npos;
  // For "/A.LST" the slash is at 0 and the substr would be empty, which equals a cleared
  // directory_ and would skip the open below.
  const std::string_view directory =
      slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
  if (directory != directory_) {
    release(host);
    // Set after release, which clears it, and before the open, so that a failed open is remembered
    // and not tried again.
    directory_ = directory;
    const int fd = host.open(directory_, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) fd_ = fd;
  }
  // For "/d/A.LST" the slash is at 2, so the name starts at 3.
  return fd_ < 0 ? std::string::npos : slash + 1;
}

template <typename InHeld, typename Whole>
int HeldDirectory::through_held(Host& host, const std::string& path, InHeld in_held, Whole whole) {
  const std::size_t last = hold_directory_of(host, path);
  if (last == std::string::npos) return whole(path);
  const int r = in_held(fd_, path.substr(last));
  if (r >= 0) return r;
  // This forgets directory_ too, so the next call there opens the directory again.
  release(host);
  return whole(path);
}

int HeldDirectory::open_file(Host& host, const std::string& path, int flags) {
  return through_held(
      host, path,
      [&](int dir, const std::string& name) { return host.open_at(dir, name, flags, 0); },
      [&](const std::string& whole) { return host.open(whole, flags, 0); });
}

int HeldDirectory::stat_file(Host& host, const std::string& path, HostStat* st) {
  return through_held(
      host, path, [&](int dir, const std::string& name) { return host.stat_at(dir, name, st); },
      [&](const std::string& whole) { return host.stat(whole, st); });
}

int HeldDirectory::lstat_file(Host& host, const std::string& path, HostStat* st) {
  return through_held(
      host, path, [&](int dir, const std::string& name) { return host.lstat_at(dir, name, st); },
      [&](const std::string& whole) { return host.lstat(whole, st); });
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
