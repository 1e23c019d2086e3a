// Where DOS drives lie on the Linux host.
//
// drives_from_host reads the drive table through the Host (its getenv, getcwd and stat):
// - Drive C: is the host's root directory unless VESKAR_DRIVE_C names another directory; any
//   other letter exists only when VESKAR_DRIVE_<letter> (upper-case letter) maps it. An empty
//   value is no setting. A relative value is taken from the working directory. Repeated and
//   trailing slashes and "." are spelling only; ".." is left for the host to follow. A value
//   that does not name an existing directory (after symbolic links) names no drive.
// - A drive's directory holds the working directory when it is spelt as one of the working
//   directory's ancestors (as getcwd spells it), or failing that is the same directory as one
//   of them (a mapping through a symbolic link). Each drive that holds it has the path below
//   as its current directory, "/" turned into "" and the host's bytes as they stand; every
//   other drive is at its root. The current drive is the one whose directory is the nearest
//   such ancestor (the first letter on a tie), else C:.
// - When the working directory cannot be had, C: is the current drive and has no current
//   directory, so a relative name raises 68 rather than landing in the drive's root.
//
// host_path turns a resolved name into the host path that it reaches: the drive's directory
// joined with the components, "" and "/" both separating them. Each component of an existing
// file or directory is found without regard to letter case (a-z only): the exact spelling when
// lstat finds it, else one listing of the directory and the first of the case-insensitive
// matches in byte order. A component that does not exist is kept as resolved, and so is
// everything after it, so a new file is created in upper case. A name that ends with a
// separator keeps a trailing "/", so that it is never created as a file. A name on a drive
// that does not exist (or with no drive letter) reaches no host path at all: host_path gives
// no value, and the open fails it as a drive the system does not have. Never raises.
//
// Given a DirectoryCache, host_path finds each component in the directory's listing instead,
// taken once and kept in the cache: the exact spelling when the listing holds it, else the
// first case-insensitive match in byte order, as above, with no host call for a directory
// already listed. A directory that cannot be listed is looked in with lstat, as without the
// cache. The listings are the directories as they were when first looked in; so the walk
// through a name's directories, when it looked in listings only, is kept for the next name in
// the same directories.
//
// Given exact_last as well, the last component is kept as spelt when its directory has not
// been listed yet and was itself reached by its exact spelling, and *exact_last is set: the
// caller opens that spelling, which finds the file when it is there without listing a
// directory of many thousands, and asks again without exact_last only when it is missing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "files/names.h"

namespace veskar {

class Host;

struct DriveMap {
  std::array<std::optional<std::string>, 26> root;  // host directory of each existing drive
  DriveState state;                                 // what the name rules see
};

// Reads the mapping from the environment and the working directory through the Host.
// Cheap enough for every name opened: a getcwd, the getenv calls and a stat for each mapped
// drive, plus one for each ancestor of the working directory when a mapping is spelt otherwise.
DriveMap drives_from_host(Host& host);

// The directory part of a host path: "." for a bare name, "/" for one at the root.
std::string directory_of(const std::string& host_path);

// The listings of the directories that host_path has looked in. Safe to share between threads:
// a directory is listed once, under an exclusive lock, and looked in under a shared one.
class DirectoryCache {
 public:
  // What the lookup of a component in the directory at `path` ("" for the root) found.
  enum class Found : std::uint8_t { kEntry, kNone, kUnlisted };
  // kEntry with *entry the name to use; kNone when the directory has no such entry;
  // kUnlisted when the directory cannot be listed.
  Found find(Host& host, const std::string& path, std::string_view component, std::string* entry);
  // Every entry of the directory at `path` that spells `component` but for letter case, the
  // exact spelling among them, in byte order: find gives the exact spelling when it is there,
  // else the first. Empty when there is none, or the directory cannot be listed.
  std::vector<std::string> matches(Host& host, const std::string& path, std::string_view component);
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
  // directory `root`, copied into *walk when it is the one kept; false otherwise.
  bool walked(const std::string& root, std::string_view directories, Walk* walk) const;
  // Keeps a walk that took nothing from the host but the listings here, which do not change.
  void keep_walk(const std::string& root, std::string_view directories, const Walk& walk);

 private:
  struct Listing {
    bool listed = false;
    std::string names;                 // each followed by a NUL, as the host gave them
    std::vector<std::uint32_t> order;  // where each starts, by upper-cased name, then by bytes
  };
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
  };
  KeptWalk kept_;
};

// No value when the name's drive does not exist.
std::optional<std::string> host_path(const Bytes& resolved_name, const DriveMap& drives, Host& host,
                                     DirectoryCache* directories = nullptr,
                                     bool* exact_last = nullptr);

}  // namespace veskar
