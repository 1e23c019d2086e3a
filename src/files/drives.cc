#include "files/drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "files/host.h"

namespace veskar {

namespace {

constexpr int kDriveCount = 26;
constexpr char kDefaultDrive = 'C';
constexpr char kMappingPrefix[] = "VESKAR_DRIVE_";

// Where the names of a drive that does not exist are sent. No process can hold descriptor
// 2147483647 (the kernel's descriptor limit stays below it), so this directory never exists:
// an open of anything below it fails with ENOENT on a missing directory, the way DOS finds no
// path on a missing drive.
constexpr char kNoDriveRoot[] = "/proc/self/fd/2147483647";

// The components of a host path, "." and empty ones left out; ".." takes away the one in
// front of it, as the working directory (which getcwd gives without any) already has.
std::vector<std::string> split_host_path(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string join_host_path(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path;
}

// True when the host directory `inner` is `outer` or lies below it; `below` gets the
// components between them.
bool lies_inside(const std::vector<std::string>& inner, const std::vector<std::string>& outer,
                 std::vector<std::string>* below) {
  if (inner.size() < outer.size()) return false;
  if (!std::equal(outer.begin(), outer.end(), inner.begin())) return false;
  below->assign(inner.begin() + static_cast<std::ptrdiff_t>(outer.size()), inner.end());
  return true;
}

bool is_directory(Host& host, const std::string& path) {
  HostStat st;
  return host.stat(path, &st) == 0 && S_ISDIR(st.mode);
}

char fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_but_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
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
    } else {
      continue;
    }
    root_parts[d] = split_host_path(root);
    root = join_host_path(root_parts[d]);
    if (!is_directory(host, root)) continue;
    map.root[d] = root;
  }

  // Each existing drive's current directory: the working directory's path below its root
  // when it lies inside, else the root. The current drive is the one whose root lies deepest
  // in front of the working directory (the first letter on a tie), else C:.
  map.state.current_drive = kDefaultDrive;
  std::size_t deepest = 0;
  bool found = false;
  for (int d = 0; d < kDriveCount; ++d) {
    if (!map.root[d]) continue;
    std::vector<std::string> below;
    if (!have_cwd || !lies_inside(cwd_parts, root_parts[d], &below)) {
      map.state.current_directory[d] = Bytes();
      continue;
    }
    Bytes directory;
    for (const std::string& part : below) {
      if (!directory.empty()) directory.push_back('\\');
      directory += part;
    }
    map.state.current_directory[d] = directory;
    if (!found || root_parts[d].size() > deepest) {
      found = true;
      deepest = root_parts[d].size();
      map.state.current_drive = static_cast<char>('A' + d);
    }
  }
  // Without a working directory the current drive has no current directory either: a
  // relative name then cannot be placed, rather than being placed at the root by a guess.
  if (!have_cwd) map.state.current_directory[kDefaultDrive - 'A'].reset();
  return map;
}

std::string host_path(const Bytes& resolved_name, const DriveMap& drives, Host& host) {
  std::string path;
  bool searching = true;
  const bool has_drive = resolved_name.size() >= 2 && resolved_name[1] == ':';
  const char drive = has_drive ? resolved_name[0] : 0;
  if (has_drive && drive >= 'A' && drive <= 'Z' && drives.root[drive - 'A']) {
    path = *drives.root[drive - 'A'];
    if (path == "/") path.clear();
  } else {
    path = kNoDriveRoot;
    searching = false;
  }

  const std::size_t start = has_drive ? 2 : 0;
  std::size_t pos = start;
  const std::size_t size = resolved_name.size();
  while (pos < size) {
    while (pos < size && (resolved_name[pos] == '\\' || resolved_name[pos] == '/')) ++pos;
    if (pos == size) break;
    std::size_t end = pos;
    while (end < size && resolved_name[end] != '\\' && resolved_name[end] != '/') ++end;
    std::string component = resolved_name.substr(pos, end - pos);
    pos = end;

    if (searching) {
      HostStat st;
      const int exact = host.lstat(path + "/" + component, &st);
      if (exact != 0) {
        searching = false;
        std::vector<std::string> names;
        if (exact == -ENOENT && host.list_directory(path.empty() ? "/" : path, &names) == 0) {
          const std::string* choice = nullptr;
          for (const std::string& candidate : names) {
            if (candidate == component) {
              choice = &candidate;
              break;
            }
            if (same_but_case(candidate, component) && (choice == nullptr || candidate < *choice)) {
              choice = &candidate;
            }
          }
          if (choice != nullptr) {
            component = *choice;
            searching = true;
          }
        }
      }
    }
    path += "/" + component;
  }
  // A name that ends with a separator names a directory; the host is told so, so that it is
  // never created as a file.
  if (size > start && (resolved_name[size - 1] == '\\' || resolved_name[size - 1] == '/')) {
    path += "/";
  }
  if (path.empty()) path = "/";
  return path;
}

}  // namespace veskar
