#include "files/directory_cache.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "files/host.h"
#include "text/ascii.h"

namespace veskar {

namespace {

// A hash of a name's bytes with a-z upper-cased, which the names alike but for case share:
// FNV-1a over the bytes, then MurmurHash3's 64-bit finalizer, so that the top bits, which pick
// the slot, depend on every byte.
std::uint64_t upper_hash(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(ascii_upper(c));
    h *= 0x100000001b3u;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdu;
  h ^= h >> 33;
  return h;
}

// The slot that a name's probe starts at: the hash's top 32 bits scaled to the table's size,
// below 2^32, so the product fits in 64 bits.
std::size_t first_slot(std::uint64_t hash, std::size_t slots) {
  return static_cast<std::size_t>(((hash >> 32) * slots) >> 32);
}

std::size_t next_slot(std::size_t slot, std::size_t slots) {
  return slot + 1 == slots ? 0 : slot + 1;
}

// Whether a listed name, which ends at its NUL, spells `key` but for the case of a-z. No name
// holds a NUL, so a key that holds one is no name's.
bool listed_alike(const char* listed, std::string_view key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (listed[i] == '\0' || ascii_upper(listed[i]) != ascii_upper(key[i])) return false;
  }
  return listed[key.size()] == '\0';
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
  const std::size_t slot = slot_of(listing, component);
  // The first in byte order holds the slot, and its twins follow it in byte order.
  found.emplace_back(listing.names.data() + (listing.slots[slot] & listing.start_mask));
  for (const Twin& twin : twins_of(listing, slot))
    found.emplace_back(listing.names.data() + twin.start);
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
    index_names(listing);
    it = listings_.emplace(path, std::move(listing)).first;
    if (kept_.kept && path == kept_.walk.path) kept_.path_looked_in = true;
  }
  return look_up(it->second, component, entry);
}

void DirectoryCache::index_names(Listing& listing) {
  const std::string& names = listing.names;
  std::size_t count = 0;
  for (const char c : names) count += c == '\0' ? 1 : 0;
  // At most four fifths full, the table takes 5 bytes a name, and a name in it is found in
  // about three probes on average, most of them in one cache line.
  listing.slots.assign(count + count / 4 + 1, kEmptySlot);
  // At most 32 bits: the names' size is below 2^32.
  const auto start_mask =
      static_cast<std::uint32_t>((std::uint64_t{1} << std::bit_width(names.size())) - 1);
  listing.start_mask = start_mask;
  const std::size_t slots = listing.slots.size();
  for (std::size_t start = 0; start < names.size();) {
    const std::size_t end = std::min(names.find('\0', start), names.size());
    const std::string_view name(names.data() + start, end - start);
    const std::uint64_t hash = upper_hash(name);
    const std::uint32_t tag = static_cast<std::uint32_t>(hash) & ~start_mask;
    for (std::size_t slot = first_slot(hash, slots);; slot = next_slot(slot, slots)) {
      std::uint32_t& held = listing.slots[slot];
      if (held == kEmptySlot) {
        held = tag | static_cast<std::uint32_t>(start);
        break;
      }
      if ((held & ~start_mask) != tag) continue;
      const char* other = names.data() + (held & start_mask);
      if (!listed_alike(other, name)) continue;
      // The first in byte order keeps the slot; the other joins its twins.
      listing.case_twins = true;
      auto later = static_cast<std::uint32_t>(start);
      if (std::memcmp(name.data(), other, name.size()) < 0) {
        later = held & start_mask;
        held = tag | static_cast<std::uint32_t>(start);
      }
      listing.twins.push_back({static_cast<std::uint32_t>(slot), later});
      break;
    }
    start = end + 1;
  }
  const char* all = names.data();
  std::sort(listing.twins.begin(), listing.twins.end(), [all](const Twin& a, const Twin& b) {
    if (a.slot != b.slot) return a.slot < b.slot;
    return std::strcmp(all + a.start, all + b.start) < 0;
  });
}

std::size_t DirectoryCache::slot_of(const Listing& listing, std::string_view component) {
  const std::size_t slots = listing.slots.size();
  const char* names = listing.names.data();
  const std::uint32_t start_mask = listing.start_mask;
  const std::uint64_t hash = upper_hash(component);
  const std::uint32_t tag = static_cast<std::uint32_t>(hash) & ~start_mask;
  // The table always has an empty slot, which ends the probe of a name that is not there.
  for (std::size_t slot = first_slot(hash, slots);; slot = next_slot(slot, slots)) {
    const std::uint32_t held = listing.slots[slot];
    if (held == kEmptySlot) return kNoSlot;
    if ((held & ~start_mask) == tag && listed_alike(names + (held & start_mask), component))
      return slot;
  }
}

std::span<const DirectoryCache::Twin> DirectoryCache::twins_of(const Listing& listing,
                                                               std::size_t slot) {
  const auto first =
      std::lower_bound(listing.twins.begin(), listing.twins.end(), slot,
                       [](const Twin& twin, std::size_t key) { return twin.slot < key; });
  auto last = first;
  while (last != listing.twins.end() && last->slot == slot) ++last;
  return {first, last};
}

DirectoryCache::Found DirectoryCache::look_up(const Listing& listing, std::string_view component,
                                              std::string* entry) {
  if (!listing.listed) return Found::kUnlisted;
  const std::size_t slot = slot_of(listing, component);
  if (slot == kNoSlot) return Found::kNone;
  const char* names = listing.names.data();
  const std::string_view first(names + (listing.slots[slot] & listing.start_mask),
                               component.size());
  // The exact spelling if it is there, else the first in byte order.
  if (listing.case_twins && first != component) {
    for (const Twin& twin : twins_of(listing, slot)) {
      if (std::string_view(names + twin.start, component.size()) == component) {
        entry->assign(component);
        return Found::kEntry;
      }
    }
  }
  entry->assign(first);
  return Found::kEntry;
}

bool DirectoryCache::walked(const std::string& root, std::string_view directories, Walk* walk,
                            bool* path_looked_in) const {
  const std::shared_lock<std::shared_mutex> held(lock_);
  if (!kept_.kept || kept_.directories != directories || kept_.root != root) return false;
  walk->path = kept_.walk.path;
  walk->searching = kept_.walk.searching;
  walk->respelt = kept_.walk.respelt;
  *path_looked_in = kept_.path_looked_in;
  return true;
}

void DirectoryCache::keep_walk(const std::string& root, std::string_view directories,
                               const Walk& walk) {
  const std::unique_lock<std::shared_mutex> held(lock_);
  kept_.kept = true;
  kept_.root = root;
  kept_.directories = directories;
  kept_.walk = walk;
  kept_.path_looked_in = listings_.find(walk.path) != listings_.end();
}

void DirectoryCache::forget() {
  const std::unique_lock<std::shared_mutex> held(lock_);
  listings_.clear();
  kept_ = KeptWalk{};
}

}  // namespace veskar
