#include "files/directory_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "files/host.h"
#include "text/ascii.h"

namespace veskar {

namespace {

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

bool spelt_alike(std::string_view entry, std::string_view component) {
  if (entry.size() != component.size()) return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (ascii_upper(entry[i]) != ascii_upper(component[i])) return false;
  }
  return true;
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

bool DirectoryCache::has_case_twins(Host& host, const std::string& path) {
  {
    const std::shared_lock<std::shared_mutex> held(lock_);
    const auto it = listings_.find(path);
    if (it != listings_.end()) return it->second.case_twins;
  }
  std::string entry;
  find(host, path, "", &entry);  // lists the directory, and keeps it listed or not
  const std::shared_lock<std::shared_mutex> held(lock_);
  return listings_.find(path)->second.case_twins;
}

bool DirectoryCache::looked_in(std::string_view path) const {
  const std::shared_lock<std::shared_mutex> held(lock_);
  return listings_.find(path) != listings_.end();
}

DirectoryCache::Found DirectoryCache::find(Host& host, const std::string& path,
                                           std::string_view component, std::string* entry,
                                           bool ahead) {
  {
    const std::shared_lock<std::shared_mutex> held(lock_);
    const auto it = listings_.find(path);
    if (it != listings_.end()) return look_up(it->second, component, entry);
  }
  const std::unique_lock<std::shared_mutex> held(lock_);
  auto it = listings_.find(path);
  if (it == listings_.end()) {
    // Made whole before it is kept: a listing cut short by a failed allocation is not kept.
    Listing listing;
    const int listed = host.list_directory_packed(path.empty() ? "/" : path, &listing.names, 0);
    listing.listed = listed == 0;
    // A directory too big for 32-bit offsets is looked in by name instead.
    if (listing.names.size() > UINT32_MAX) listing.listed = false;
    if (!listing.listed && ahead) return Found::kUnlisted;
    // Looked in by name instead, a name stored in another case would seem missing: memory that
    // the host could not find for the listing is the run's, as any memory refused.
    if (listed == -ENOMEM) throw std::bad_alloc();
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
    for (std::size_t i = 1; i < listing.order.size() && !listing.case_twins; ++i) {
      const char* name = names + listing.order[i];
      listing.case_twins = compare_listed_upper(names + listing.order[i - 1], name) == 0;
    }
    it = listings_.emplace(path, std::move(listing)).first;
  }
  return look_up(it->second, component, entry);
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

void DirectoryCache::forget() {
  const std::unique_lock<std::shared_mutex> held(lock_);
  listings_.clear();
  kept_ = KeptWalk{};
}

}  // namespace veskar
