// Where DOS drives lie on the Linux host: drives_from_host reads the drive table (each drive's
// host directory, the current drive and directories) from the environment and the working
// directory through the Host. Never raises. The directory listings that names are looked up in
// are kept by files/directory_cache.h, and the walk of a resolved name to its host path is
// files/host_walk.h.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "files/names.h"

namespace veskar {

class Host;

struct DriveMap {
  std::array<std::optional<std::string>, 26> root;  // host directory of each existing drive
  DriveState state;                                 // what the name rules see
  // C: is the host's root because no VESKAR_DRIVE_C maps it: a board's name written from the
  // root of C: then lands at the host's root, seldom what a board copied from DOS means.
  bool c_by_default = false;
};

// Reads the mapping from the environment and the working directory through the Host (its
// getenv, getcwd and stat):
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
//   directory, so a relative name raises 68 rather than landing in the drive's root; the
//   drive state says that the working directory is gone, for the error to say so.
// Cheap enough for every name opened: a getcwd, the getenv calls and a stat for each mapped
// drive, plus one for each ancestor of the working directory when a mapping is spelt otherwise.
DriveMap drives_from_host(Host& host);

}  // namespace veskar
