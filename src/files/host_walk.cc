#include "files/host_walk.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "files/host.h"
#include "text/ascii.h"

namespace veskar {

namespace {

bool same_but_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

bool is_name_separator(char c) {
  return c == '\\' || c == '/';
}

// How a walk looks each component up, as the entry point that starts it says.
struct WalkRules {
  enum class Looks : std::uint8_t {
    kOnHost,               // lstat, and a listing at a missing spelling; nothing kept
    kInListings,           // in the listings kept in `directories`
    kInListingsExactLast,  // as kInListings, the last component as spelt while unlisted
  };
  Looks looks;
  DirectoryCache* directories;  // set for both kInListings rules, and only there
  // A look ahead of the run: a directory that cannot be listed is not remembered, and the walk
  // gives up there, so that the run looks in it as it would alone.
  bool ahead = false;
};

struct Walked {
  std::optional<std::string> path;
  bool exact_last = false;
  bool gave_up = false;  // a look ahead met a directory it could not list
};

// Takes one component of a resolved name a step further on the host. Gives false when the step
// asked the host itself (an lstat, a listing not kept), which may answer otherwise next time.
// path_looked_in, when given, is what directories->looked_in(walk.path) says, found with the
// walk that the cache kept.
bool walk_component(DirectoryCache::Walk& walk, std::string_view resolved_component, bool last,
                    Host& host, const WalkRules& rules, Walked& walked,
                    const bool* path_looked_in = nullptr) {
  DirectoryCache* const directories = rules.directories;
  bool only_listings = true;
  std::string_view component = resolved_component;
  std::string entry;
  DirectoryCache::Found found = DirectoryCache::Found::kUnlisted;
  if (walk.searching && rules.looks == WalkRules::Looks::kInListingsExactLast && last &&
      !walk.respelt &&
      !(path_looked_in != nullptr ? *path_looked_in : directories->looked_in(walk.path))) {
    walked.exact_last = true;
    walk.searching = false;
  }
  if (walk.searching && rules.looks != WalkRules::Looks::kOnHost) {
    found = directories->find(host, walk.path, component, &entry, rules.ahead);
    if (found == DirectoryCache::Found::kUnlisted && rules.ahead) {
      walked.gave_up = true;
      return false;
    }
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

Walked walk_host_path(const Bytes& resolved_name, const DriveMap& drives, Host& host,
                      const WalkRules& rules, std::string room = {}) {
  Walked walked;
  const bool has_drive = resolved_name.size() >= 2 && resolved_name[1] == ':';
  const char drive = has_drive ? resolved_name[0] : 0;
  if (!has_drive || drive < 'A' || drive > 'Z' || !drives.root[drive - 'A']) return walked;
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
  walk.path = std::move(room);
  walk.path.clear();
  // Room for the whole path at once: the root, then no more bytes than the name's own.
  walk.path.reserve(root.size() + size + 1);
  const bool listings = rules.looks != WalkRules::Looks::kOnHost;
  bool kept_path_looked_in = false;
  const bool kept =
      listings && rules.directories->walked(root, directories_part, &walk, &kept_path_looked_in);
  if (!kept) {
    if (root != "/") walk.path = root;
    bool only_listings = listings;
    std::size_t pos = start;
    while (pos < last_start) {
      while (pos < last_start && is_name_separator(resolved_name[pos])) ++pos;
      if (pos == last_start) break;
      std::size_t end = pos;
      while (!is_name_separator(resolved_name[end])) ++end;
      const std::string_view component(resolved_name.data() + pos, end - pos);
      if (!walk_component(walk, component, false, host, rules, walked)) only_listings = false;
      if (walked.gave_up) return walked;
      pos = end;
    }
    if (only_listings) rules.directories->keep_walk(root, directories_part, walk);
  }
  if (last_start < last_end) {
    const std::string_view component(resolved_name.data() + last_start, last_end - last_start);
    walk_component(walk, component, true, host, rules, walked,
                   kept ? &kept_path_looked_in : nullptr);
    if (walked.gave_up) return walked;
  }
  // A name that ends with a separator names a directory; the host is told so, so that it is
  // never created as a file.
  if (size > start && is_name_separator(resolved_name[size - 1])) walk.path.push_back('/');
  walked.path = walk.path.empty() ? std::string(1, '/') : std::move(walk.path);
  return walked;
}

}  // namespace

std::optional<std::string> host_path(const Bytes& resolved_name, const DriveMap& drives,
                                     Host& host) {
  return walk_host_path(resolved_name, drives, host, {WalkRules::Looks::kOnHost, nullptr}).path;
}

std::optional<std::string> host_path(const Bytes& resolved_name, const DriveMap& drives, Host& host,
                                     DirectoryCache& directories, bool ahead) {
  return walk_host_path(resolved_name, drives, host,
                        {WalkRules::Looks::kInListings, &directories, ahead})
      .path;
}

std::optional<ExactFirstPath> host_path_exact_first(const Bytes& resolved_name,
                                                    const DriveMap& drives, Host& host,
                                                    DirectoryCache& directories, bool ahead,
                                                    std::string room) {
  Walked walked = walk_host_path(resolved_name, drives, host,
                                 {WalkRules::Looks::kInListingsExactLast, &directories, ahead},
                                 std::move(room));
  if (!walked.path) return std::nullopt;
  return ExactFirstPath{std::move(*walked.path), walked.exact_last};
}

}  // namespace veskar
