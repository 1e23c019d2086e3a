// host_path turns a resolved name into the host path that it reaches: the drive's directory
// joined with the components, each existing one found without regard to letter case. It gives
// no value for a name on a drive that does not exist (or with no drive letter), which the open
// fails as a drive the system does not have. Never raises.
#pragma once

#include <optional>
#include <string>

#include "files/directory_cache.h"
#include "files/drives.h"
#include "text/bytes.h"

namespace veskar {

class Host;

// Each of them gives no value when the name's drive does not exist.

// Every directory looked in afresh: nothing is kept. "" and "/" both separate components. Each
// component of an existing file or directory is found without regard to letter case (a-z only):
// the exact spelling when lstat finds it, else one listing of the directory and the first of the
// case-insensitive matches in byte order. A component that does not exist is kept as resolved,
// and so is everything after it, so a new file is created in upper case. A name that ends with
// a separator keeps a trailing "/", so that it is never created as a file.
std::optional<std::string> host_path(const Bytes& resolved_name, const DriveMap& drives,
                                     Host& host);

// Through the listings kept in `directories` (files/directory_cache.h), each taken once: the
// exact spelling when the listing holds it, else the first case-insensitive match in byte order,
// as above, with no host call for a directory already listed. A directory that cannot be listed
// is looked in with lstat, as without the cache. A look ahead of the run (`ahead`) does not
// remember a directory that it cannot list, and finds no host path there: it gives no value, and
// the run looks as it would alone. The listings are the directories as they were when first
// looked in; so the walk through a name's directories, when it looked in listings only, is kept
// for the next name in the same directories.
std::optional<std::string> host_path(const Bytes& resolved_name, const DriveMap& drives, Host& host,
                                     DirectoryCache& directories, bool ahead = false);

// Through the listings kept in `directories`, but the last component kept as spelt when its
// directory has not been listed yet and was itself reached by its exact spelling, and said so
// (exact_last): the caller opens that spelling, which finds the file when it is there without
// listing a directory of many thousands, and asks host_path with the cache only when it is
// missing.
struct ExactFirstPath {
  std::string path;
  // The last component is the name's own spelling, not yet looked for.
  bool exact_last = false;
};
// The path is built in `room`'s storage, whatever it holds.
std::optional<ExactFirstPath> host_path_exact_first(const Bytes& resolved_name,
                                                    const DriveMap& drives, Host& host,
                                                    DirectoryCache& directories, bool ahead = false,
                                                    std::string room = {});

}  // namespace veskar
