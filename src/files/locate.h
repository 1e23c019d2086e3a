// Where a DOS name lands on the host: the one way every open and every look finds it.
//
// locate takes a name that is not empty and gives a Located: the device a device word names
// (and nothing else), or the name as the name rules resolve it (files/names.h) and the host path
// that it reaches through the drive table (files/drives.h). It raises the name rules' 64 and 68
// with their context; locate_quietly gives no value instead. Nothing here opens a file; the host
// calls (the drive table's walk, the stat of stat_located and of failure_at) never raise.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "files/devices.h"
#include "files/directory_cache.h"
#include "files/drives.h"
#include "files/host.h"
#include "files/outcomes.h"
#include "text/bytes.h"

namespace veskar {

class HeldDirectory;  // files/held_directory.h

// What a name is looked up with. The run's inputs share their listings across names; the output
// plan looks afresh at every open, since the mapping may have moved.
struct NameLookup {
  Host& host;
  const DriveMap& drives;
  // The listings kept for the names to come; nullptr: every directory is looked at afresh.
  DirectoryCache* directories = nullptr;
  // An input open's rule: the last component as spelt while its directory is unlisted, so a
  // listing stored as spelt is found without listing a directory of many thousands; when that
  // spelling is missing (ENOENT), respell gives the directory's own. Only with directories.
  bool exact_first = false;
  // A look ahead of the run: a directory that cannot be listed is not remembered as such,
  // and the look finds no host path in it, so that the run looks in it as it would alone.
  bool ahead = false;
};

struct Located {
  const Device* device = nullptr;  // a device word: nothing below is set
  Bytes resolved;                  // the name as the name rules resolve it
  // The host path reached; no value when the name's drive does not exist.
  std::optional<std::string> host_path;
  // Why there is no host path: the drive is not mapped, or its mapping names no directory.
  Cause missing_drive = Cause::kNone;
  // The host path's last component is the name's own spelling, not yet looked for: when it is
  // missing, respell gives the one to try.
  bool exact_first = false;
  // The host path lies on C: as the host's root, no VESKAR_DRIVE_C mapping it (DriveMap).
  bool default_drive_c = false;
};

// The name rules alone: the device word, or the resolved name with no host path looked up
// yet. Raises 64 and 68 as the name rules do. No host call. With locate_on_host it serves an
// open that makes its own checks between the name rules and the host: the name's errors come
// first, the host is asked last.
Located locate_name(const Bytes& name, const DriveState& drives);

// The same into `where`, made anew but for the room of its resolved name, which an open after
// another reuses. Raises as locate_name.
void locate_name_into(Located& where, const Bytes& name, const DriveState& drives);

// Fills in where a resolved name reaches the host (nothing for a device word). Never raises.
// The host path is built in `room`'s storage, whatever it holds.
void locate_on_host(Located& where, const NameLookup& lookup, std::string room = {});

// Both steps. Raises 64 and 68.
Located locate(const Bytes& name, const NameLookup& lookup);

// The same, with no value where locate raises: for a look ahead of the run, which must leave
// every error to the run.
std::optional<Located> locate_quietly(const Bytes& name, const NameLookup& lookup);

// After the exact spelling turned out missing (ENOENT): the spelling that the directory's
// listing gives, put into where. False when there is none other to try (the listing gives the
// same path, or no exact spelling was tried).
bool respell(Located& where, const NameLookup& lookup);

// A stat of where's host path, as an input open reaches it: the exact spelling, and when that
// is missing the directory's, which where then holds. The stat's result (0, or -errno).
// where must have a host path. through, when given, is the directory held for the open that
// follows, which the stats go through (files/held_directory.h: stat_file). With follow_links
// false, a symbolic link at the path is looked at itself (lstat, or lstat_file through the
// directory held), as an open that follows none reaches it.
int stat_located(Located& where, const NameLookup& lookup, HostStat* st,
                 HeldDirectory* through = nullptr, bool follow_links = true);

// How an open refuses a name whose drive does not exist (a Located with no host path): the open's
// "any other failure" by its mode (53 reading, 67 writing), with the name as given and resolved, no
// host path and where's missing_drive as the cause.
struct OpenRefusal {
  ErrorCode code;
  ErrorContext context;
};
OpenRefusal missing_drive_refusal(const Located& where, const Bytes& given, bool output);
[[noreturn]] void refuse_missing_drive(const Located& where, const Bytes& given, bool output);

// The class of a failed call (errno `error`) at the open of path: ENOENT is a missing file
// when path's directory exists, else a missing path.
Failure failure_at(Host& host, int error, const std::string& path);

}  // namespace veskar
