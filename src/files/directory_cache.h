// The listings of the directories that a host path's walk has looked in (files/host_walk.h),
// each taken once and kept, and the walk of the last name's directories. Safe to share between
// threads: a directory is listed once, under an exclusive lock, and looked in under a shared
// one. Host calls: list_directory_packed, once a directory. Never raises, short of running out
// of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veskar {

class Host;

// Whether a lookup of `component` takes the directory entry `entry`: the same bytes but for
// the case of a-z, the match that find and matches make in a listing.
bool spelt_alike(std::string_view entry, std::string_view component);

class DirectoryCache {
 public:
  // What the lookup of a component in the directory at `path` ("" for the root) found.
  enum class Found : std::uint8_t { kEntry, kNone, kUnlisted };
  // Looks a component up in the listing of its directory, listing the directory at its first
  // look: the exact spelling when the listing holds it, else the first case-insensitive match
  // (a-z only) in byte order. The listings are the directories as they were when first looked
  // in. kEntry with *entry the name to use; kNone when the directory has no such entry;
  // kUnlisted when the directory cannot be listed, and its caller looks in it some other way.
  // A look ahead of the run (`ahead`) does not remember a directory that it cannot list: a
  // listing that failed for want of a descriptor or memory, or by chance, may list the next
  // time the run looks. Raises std::bad_alloc with nothing remembered, also where the host
  // finds no memory to list the directory (ENOMEM) for the run itself.
  Found find(Host& host, const std::string& path, std::string_view component, std::string* entry,
             bool ahead = false);
  // Every entry of the directory at `path` that spells `component` but for letter case, the
  // exact spelling among them, in byte order: find gives the exact spelling when it is there,
  // else the first. Empty when there is none, or the directory cannot be listed.
  std::vector<std::string> matches(Host& host, const std::string& path, std::string_view component);
  // Whether two entries of the directory at `path` spell one name but for letter case, which a
  // check of every name in a big directory asks first; false when it cannot be listed.
  bool has_case_twins(Host& host, const std::string& path);
  // Whether the directory at `path` has been looked in (listed, or found unlistable).
  bool looked_in(std::string_view path) const;

  // Where host_path stands after the directories of a name: the host path so far, whether it
  // still looks names up, and whether the last directory was found under another spelling.
  struct Walk {
    std::string path;
    bool searching = true;
    bool respelt = false;
  };
  // The walk through `directories` (a resolved name up to its last component) from the drive
  // directory `root`, copied into *walk when it is the one kept; false otherwise. With it,
  // *path_looked_in says what looked_in(walk->path) says, in the same look.
  bool walked(const std::string& root, std::string_view directories, Walk* walk,
              bool* path_looked_in) const;
  // Keeps a walk that took nothing from the host but the listings here, which do not change, to
  // be found again for the next name (walked).
  void keep_walk(const std::string& root, std::string_view directories, const Walk& walk);

  // Forgets every listing and the kept walk: a directory is listed again at its next look. For
  // a run that has waited on something outside the board, in which time the directories may
  // have changed. REQUIRES: no other thread uses the cache meanwhile (the read-ahead's workers
  // have ended): matches looks a listing up again after find has made it.
  void forget();

 private:
  // Where a name starts in a listing's names, and the slot of the names alike it but for case.
  struct Twin {
    std::uint32_t slot;
    std::uint32_t start;
  };
  struct Listing {
    bool listed = false;
    std::string names;  // each followed by a NUL, as the host gave them
    // A table of the names alike but for case, by a hash of their upper-cased bytes, linear
    // probing: each slot holds where the first of them in byte order starts, in the bits of
    // start_mask, and above those bits of the hash, which tell most other names from it
    // without reading them; or kEmptySlot.
    std::vector<std::uint32_t> slots;
    std::uint32_t start_mask = 0;  // as many low bits as the names' size takes
    // The other names of each slot that holds more than one, by slot, then by bytes.
    std::vector<Twin> twins;
    bool case_twins = false;  // two names alike but for case
  };
  // A name starts before its NUL, so below start_mask: no slot's start bits are all ones.
  static constexpr std::uint32_t kEmptySlot = UINT32_MAX;
  static constexpr std::size_t kNoSlot = SIZE_MAX;
  static void index_names(Listing& listing);
  // The slot of the names alike `component` but for case, or kNoSlot.
  static std::size_t slot_of(const Listing& listing, std::string_view component);
  // The twins of the names in `slot`.
  static std::span<const Twin> twins_of(const Listing& listing, std::size_t slot);
  static Found look_up(const Listing& listing, std::string_view component, std::string* entry);

  mutable std::shared_mutex lock_;                        // held shared to look, exclusive to add
  std::map<std::string, Listing, std::less<>> listings_;  // a listing never changes once made
  // The walk of the last name's directories: a run opens one listing after another, most of
  // them in one directory, and this spares it the same walk through the listings every time.
  struct KeptWalk {
    bool kept = false;
    std::string root;
    std::string directories;
    Walk walk;
    // Whether listings_ holds walk.path: the next name's last component is looked up there.
    bool path_looked_in = false;
  };
  KeptWalk kept_;
};

}  // namespace veskar
