#include "files/drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/host.h"

namespace veskar {

namespace {

constexpr int kDriveCount = 26;
constexpr char kDefaultDrive = 'C';
constexpr char kMappingPrefix[] = "VESKAR_DRIVE_";

// The components of a host path, "." and empty ones left out. ".." is kept as spelt: only the
// host knows what it leads back to when a symbolic link stands in front of it.
std::vector<std::string> split_host_path(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

std::string join_host_path(const std::vector<std::string>& parts, std::size_t count) {
  if (count == 0) return "/";
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path;
}

struct Identity {
  bool known = false;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};

// The directory that a path reaches, for telling whether two spellings name the same one.
// An inode number of 0 is no identity: a host that reports none cannot be compared.
Identity identity_of(Host& host, const std::string& path) {
  HostStat st;
  Identity id;
  if (host.stat(path, &st) == 0 && S_ISDIR(st.mode) && st.ino != 0) {
    id.known = true;
    id.dev = st.dev;
    id.ino = st.ino;
  }
  return id;
}

bool same_directory(const Identity& a, const Identity& b) {
  return a.known && b.known && a.dev == b.dev && a.ino == b.ino;
}

bool is_directory(Host& host, const std::string& path) {
  HostStat st;
  return host.stat(path, &st) == 0 && S_ISDIR(st.mode);
}

}  // namespace

DriveMap drives_from_host(Host& host) {
  DriveMap map;

  std::string cwd;
  const bool have_cwd = host.getcwd(&cwd) >= 0 && !cwd.empty() && cwd[0] == '/';
  const std::vector<std::string> cwd_parts =
      have_cwd ? split_host_path(cwd) : std::vector<std::string>{};

  std::array<std::vector<std::string>, kDriveCount> root_parts;
  for (int d = 0; d < kDriveCount; ++d) {
    const char letter = static_cast<char>('A' + d);
    const std::string variable = std::string(kMappingPrefix) + letter;
    const char* value = host.getenv(variable.c_str());
    std::string root;
    if (value != nullptr && value[0] != '\0') {
      root = value;
      if (root[0] != '/') {
        // A relative mapping is taken from the working directory; without one it means
        // nothing, and the drive does not exist.
        if (!have_cwd) continue;
        root = cwd + "/" + root;
      }
    } else if (letter == kDefaultDrive) {
      root = "/";
      map.c_by_default = true;
    } else {
      continue;
    }
    root_parts[d] = split_host_path(root);
    root = join_host_path(root_parts[d], root_parts[d].size());
    // A mapping to something that is not a directory names no drive: its names then fail as
    // those of a missing drive do, never reaching some other place.
    if (!is_directory(host, root)) {
      map.state.mapping_not_a_directory[d] = value != nullptr && value[0] != '\0';
      continue;
    }
    map.root[d] = root;
  }

  // Each existing drive whose directory holds the working directory has as its current
  // directory the working directory's path below it; any other drive is at its root. A
  // drive's directory holds the working directory when it is spelt as one of the working
  // directory's ancestors, or failing that is the same directory as one of them, so that a
  // mapping through a symbolic link holds it too.
  std::array<std::optional<std::size_t>, kDriveCount> depth;  // ancestor that is the root
  std::vector<Identity> ancestors;
  for (int d = 0; d < kDriveCount && have_cwd; ++d) {
    if (!map.root[d]) continue;
    const std::vector<std::string>& root = root_parts[d];
    if (root.size() <= cwd_parts.size() &&
        std::equal(root.begin(), root.end(), cwd_parts.begin())) {
      depth[d] = root.size();
      continue;
    }
    if (ancestors.empty()) {
      for (std::size_t n = 0; n <= cwd_parts.size(); ++n) {
        ancestors.push_back(identity_of(host, join_host_path(cwd_parts, n)));
      }
    }
    const Identity root_id = identity_of(host, *map.root[d]);
    for (std::size_t n = cwd_parts.size() + 1; n-- > 0;) {
      if (same_directory(ancestors[n], root_id)) {
        depth[d] = n;
        break;
      }
    }
  }

  // The current drive is the one whose directory is the working directory's nearest
  // ancestor (the first letter when two are the same), else C:.
  map.state.current_drive = kDefaultDrive;
  std::optional<std::size_t> nearest;
  for (int d = 0; d < kDriveCount; ++d) {
    if (!map.root[d]) continue;
    Bytes directory;
    if (depth[d]) {
      for (std::size_t n = *depth[d]; n < cwd_parts.size(); ++n) {
        if (!directory.empty()) directory.push_back('\\');
        directory += cwd_parts[n];
      }
      if (!nearest || *depth[d] > *nearest) {
        nearest = depth[d];
        map.state.current_drive = static_cast<char>('A' + d);
      }
    }
    map.state.current_directory[d] = directory;
  }
  // Without a working directory the current drive has no current directory either: a
  // relative name then cannot be placed, rather than being placed at the root by a guess.
  if (!have_cwd) {
    map.state.current_directory[kDefaultDrive - 'A'].reset();
    map.state.working_directory_gone = true;
  }
  return map;
}

}  // namespace veskar
