#include "files/drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "files/host.h"
#include "text/ascii.h"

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

bool same_but_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// Orders a listed name against a key by their upper-cased bytes, so that the names that differ
// only in case sit together. The listed name ends at its NUL (no name holds one): its length is
// never counted, since a comparison mostly ends within its first bytes.
int compare_listed_upper(const char* listed, std::string_view key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (listed[i] == '\0') return -1;  // the listed name is the shorter
    const auto x = static_cast<unsigned char>(ascii_upper(listed[i]));
    const auto y = static_cast<unsigned char>(ascii_upper(key[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return listed[key.size()] == '\0' ? 0 : 1;
}

// The order of a listing: by upper-cased bytes, then by the bytes themselves. Both names end at
// their NUL, which sorts a name in front of every longer one that it starts.
bool listed_before(const char* a, const char* b) {
  for (std::size_t i = 0;; ++i) {
    const auto x = static_cast<unsigned char>(ascii_upper(a[i]));
    const auto y = static_cast<unsigned char>(ascii_upper(b[i]));
    if (x != y) return x < y;
    if (x == '\0') break;
  }
  return std::strcmp(a, b) < 0;
}

}  // namespace

std::string directory_of(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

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
  if (!have_cwd) map.state.current_directory[kDefaultDrive - 'A'].reset();
  return map;
}

bool DirectoryCache::looked_in(std::string_view path) const {
  const std::shared_lock<std::shared_mutex> held(lock_);
  return listings_.find(path) != listings_.end();
}

DirectoryCache::Found DirectoryCache::find(Host& host, const std::string& path,
                                           std::string_view component, std::string* entry) {
  {
    const std::shared_lock<std::shared_mutex> held(lock_);
    const auto it = listings_.find(path);
    if (it != listings_.end()) return look_up(it->second, component, entry);
  }
  const std::unique_lock<std::shared_mutex> held(lock_);
  auto [it, added] = listings_.try_emplace(path);
  Listing& listing = it->second;
  if (added) {
    listing.listed = host.list_directory_packed(path.empty() ? "/" : path, &listing.names, 0) == 0;
    // A directory too big for 32-bit offsets is looked in by name instead.
    if (listing.names.size() > UINT32_MAX) listing.listed = false;
    if (!listing.listed) listing.names.clear();
    const char* names = listing.names.data();
    std::size_t count = 0;
    for (const char c : listing.names) count += c == '\0' ? 1 : 0;
    listing.order.reserve(count);
    for (std::size_t start = 0; start < listing.names.size();
         start = listing.names.find('\0', start) + 1) {
      listing.order.push_back(static_cast<std::uint32_t>(start));
    }
    std::sort(
        listing.order.begin(), listing.order.end(),
        [names](std::uint32_t a, std::uint32_t b) { return listed_before(names + a, names + b); });
  }
  return look_up(listing, component, entry);
}

DirectoryCache::Found DirectoryCache::look_up(const Listing& listing, std::string_view component,
                                              std::string* entry) {
  if (!listing.listed) return Found::kUnlisted;
  const char* names = listing.names.data();
  const auto name_at = [names](std::uint32_t start) { return std::string_view(names + start); };
  auto match = std::lower_bound(listing.order.begin(), listing.order.end(), component,
                                [names](std::uint32_t name, std::string_view key) {
                                  return compare_listed_upper(names + name, key) < 0;
                                });
  if (match == listing.order.end() || compare_listed_upper(names + *match, component) != 0)
    return Found::kNone;
  // The exact spelling if it is there, else the first in byte order.
  for (auto same = match;
       same != listing.order.end() && compare_listed_upper(names + *same, component) == 0; ++same) {
    if (name_at(*same) == component) {
      entry->assign(component);
      return Found::kEntry;
    }
  }
  entry->assign(name_at(*match));
  return Found::kEntry;
}

std::vector<std::string> DirectoryCache::matches(Host& host, const std::string& path,
                                                 std::string_view component) {
  std::string entry;
  std::vector<std::string> found;
  if (find(host, path, component, &entry) != Found::kEntry) return found;
  const std::shared_lock<std::shared_mutex> held(lock_);
  const Listing& listing = listings_.find(path)->second;
  const char* names = listing.names.data();
  auto same = std::lower_bound(listing.order.begin(), listing.order.end(), component,
                               [names](std::uint32_t name, std::string_view key) {
                                 return compare_listed_upper(names + name, key) < 0;
                               });
  // The names that are the same but for case sit together, in byte order.
  for (; same != listing.order.end() && compare_listed_upper(names + *same, component) == 0; ++same)
    found.emplace_back(names + *same);
  return found;
}

bool DirectoryCache::walked(const std::string& root, std::string_view directories,
                            Walk* walk) const {
  const std::shared_lock<std::shared_mutex> held(lock_);
  if (!kept_.kept || kept_.directories != directories || kept_.root != root) return false;
  walk->path = kept_.walk.path;
  walk->searching = kept_.walk.searching;
  walk->respelt = kept_.walk.respelt;
  return true;
}

void DirectoryCache::keep_walk(const std::string& root, std::string_view directories,
                               const Walk& walk) {
  const std::unique_lock<std::shared_mutex> held(lock_);
  kept_.kept = true;
  kept_.root = root;
  kept_.directories = directories;
  kept_.walk = walk;
}

namespace {

bool is_name_separator(char c) {
  return c == '\\' || c == '/';
}

// Takes one component of a resolved name a step further on the host. Gives false when the step
// asked the host itself (an lstat, a listing not kept), which may answer otherwise next time.
bool walk_component(DirectoryCache::Walk& walk, std::string_view resolved_component, bool last,
                    Host& host, DirectoryCache* directories, bool* exact_last) {
  bool only_listings = true;
  std::string_view component = resolved_component;
  std::string entry;
  DirectoryCache::Found found = DirectoryCache::Found::kUnlisted;
  if (walk.searching && directories != nullptr && exact_last != nullptr && last && !walk.respelt &&
      !directories->looked_in(walk.path)) {
    *exact_last = true;
    walk.searching = false;
  }
  if (walk.searching && directories != nullptr) {
    found = directories->find(host, walk.path, component, &entry);
    if (found == DirectoryCache::Found::kEntry) {
      component = entry;
    } else if (found == DirectoryCache::Found::kNone) {
      walk.searching = false;
    }
  }
  if (walk.searching && found == DirectoryCache::Found::kUnlisted) {
    only_listings = false;
    HostStat st;
    const int exact = host.lstat(walk.path + "/" + std::string(component), &st);
    if (exact != 0) {
      walk.searching = false;
      std::vector<std::string> names;
      if (exact == -ENOENT &&
          host.list_directory(walk.path.empty() ? "/" : walk.path, &names, 0) == 0) {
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
          entry = *choice;
          component = entry;
          walk.searching = true;
        }
      }
    }
  }
  walk.respelt = walk.searching && component != resolved_component;
  walk.path.push_back('/');
  walk.path.append(component);
  return only_listings;
}

}  // namespace

std::optional<std::string> host_path(const Bytes& resolved_name, const DriveMap& drives, Host& host,
                                     DirectoryCache* directories, bool* exact_last) {
  if (exact_last != nullptr) *exact_last = false;
  const bool has_drive = resolved_name.size() >= 2 && resolved_name[1] == ':';
  const char drive = has_drive ? resolved_name[0] : 0;
  if (!has_drive || drive < 'A' || drive > 'Z' || !drives.root[drive - 'A']) return std::nullopt;
  const std::string& root = *drives.root[drive - 'A'];

  // The components lie between separators after the drive; empty ones are none. The last one
  // is looked for on its own: only there may the exact spelling be kept.
  const std::size_t start = 2;
  const std::size_t size = resolved_name.size();
  std::size_t last_end = size;
  while (last_end > start && is_name_separator(resolved_name[last_end - 1])) --last_end;
  std::size_t last_start = last_end;
  while (last_start > start && !is_name_separator(resolved_name[last_start - 1])) --last_start;
  const std::string_view directories_part(resolved_name.data(), last_start);

  DirectoryCache::Walk walk;
  // Room for the whole path at once: the root, then no more bytes than the name's own.
  walk.path.reserve(root.size() + size + 1);
  if (directories == nullptr || !directories->walked(root, directories_part, &walk)) {
    if (root != "/") walk.path = root;
    bool only_listings = directories != nullptr;
    std::size_t pos = start;
    while (pos < last_start) {
      while (pos < last_start && is_name_separator(resolved_name[pos])) ++pos;
      if (pos == last_start) break;
      std::size_t end = pos;
      while (!is_name_separator(resolved_name[end])) ++end;
      const std::string_view component(resolved_name.data() + pos, end - pos);
      if (!walk_component(walk, component, false, host, directories, exact_last))
        only_listings = false;
      pos = end;
    }
    if (only_listings) directories->keep_walk(root, directories_part, walk);
  }
  if (last_start < last_end) {
    const std::string_view component(resolved_name.data() + last_start, last_end - last_start);
    walk_component(walk, component, true, host, directories, exact_last);
  }
  // A name that ends with a separator names a directory; the host is told so, so that it is
  // never created as a file.
  if (size > start && is_name_separator(resolved_name[size - 1])) walk.path.push_back('/');
  return walk.path.empty() ? std::string(1, '/') : std::move(walk.path);
}

}  // namespace veskar
