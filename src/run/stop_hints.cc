#include "run/stop_hints.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "base/path_parts.h"
#include "config/config.h"
#include "files/directory_cache.h"

namespace veskar {

namespace {

std::string joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// The regular file in directory that the run would open as VESKAR.CFG, in any letter case;
// empty when there is none or the directory cannot be listed (also when it is no directory).
std::string config_in(Host& host, const std::string& directory) {
  std::vector<std::string> names;
  if (host.list_directory(directory, &names, 0) < 0) return {};
  std::sort(names.begin(), names.end());  // the exact spelling sorts before the others
  for (const std::string& name : names) {
    if (!spelt_alike(name, kConfigFileName)) continue;
    const std::string path = joined(directory, name);
    HostStat st;
    if (host.stat(path, &st) == 0 && S_ISREG(st.mode)) return path;
  }
  return {};
}

// VESKAR.CFG one directory below the one it was looked for in, in byte order of their names,
// and in the parent: the board's directory is most often one of these.
std::vector<std::string> configs_nearby(Host& host, const std::string& directory) {
  std::vector<std::string> found;
  std::vector<std::string> names;
  if (host.list_directory(directory, &names, 0) == 0) {
    std::sort(names.begin(), names.end());
    int entries = 0;
    int listed = 0;
    for (const std::string& name : names) {
      if (entries++ == kConfigEntriesLooked || listed == kConfigSubdirectoriesLooked) break;
      const std::string below = joined(directory, name);
      HostStat st;
      if (host.stat(below, &st) != 0 || !S_ISDIR(st.mode)) continue;
      ++listed;
      std::string path = config_in(host, below);
      if (!path.empty()) found.push_back(std::move(path));
    }
  }
  if (directory != "/") {
    std::string path = config_in(host, directory_of(directory));
    if (!path.empty()) found.push_back(std::move(path));
  }
  return found;
}

// The directory that a new bulletin was refused in, when the refusal is the directory's: the
// bulletin is not there yet and the directory is.
std::optional<HostHints::Directory> unwritable_directory(Host& host, const std::string& path) {
  HostStat st;
  if (host.stat(path, &st) != -ENOENT) return std::nullopt;
  const std::string directory = directory_of(path);
  if (host.stat(directory, &st) != 0 || !S_ISDIR(st.mode)) return std::nullopt;
  HostHints::Directory d;
  d.path = directory;
  d.owner = st.uid;
  d.mode = st.mode;
  return d;
}

}  // namespace

void look_for_hints(Host& host, const Error& error, StopFacts& facts) {
  const ErrorContext& c = error.context;
  if (c.cause != Cause::kNone || c.host_path.empty()) return;
  // A hint is no error of its own: a look that finds no memory (a listing of many thousands)
  // leaves the hint without what it would have named, and the stop's line goes on.
  try {
    if (facts.step == Step::kOpenConfig && error.code == ErrorCode::kFileNotFound) {
      facts.host.configs_nearby = configs_nearby(host, directory_of(c.host_path));
    }
    if (facts.step == Step::kOpenBulletin && error.code == ErrorCode::kPathFileAccessError &&
        c.host_errno == EACCES) {
      facts.host.unwritable = unwritable_directory(host, c.host_path);
    }
  } catch (const std::bad_alloc&) {
    facts.host = HostHints{};
  }
}

}  // namespace veskar
