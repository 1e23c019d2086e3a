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
// that does not exist (or with no drive letter) is placed below kNoDriveRoot, a directory that
// never exists, so nothing can ever be opened or created there by mistake; the open tells
// such a name with on_missing_drive and fails it as a drive the system does not have.
// Never raises.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "files/names.h"

namespace veskar {

class Host;

// The directory below which the names of a missing drive are placed. No process can hold
// descriptor 2147483647 (the kernel's descriptor limit stays below it), so it never exists.
inline constexpr char kNoDriveRoot[] = "/proc/self/fd/2147483647";

inline bool on_missing_drive(const std::string& host_path) {
  return host_path.compare(0, sizeof kNoDriveRoot - 1, kNoDriveRoot) == 0;
}

struct DriveMap {
  std::array<std::optional<std::string>, 26> root;  // host directory of each existing drive
  DriveState state;                                 // what the name rules see
};

// Reads the mapping from the environment and the working directory through the Host.
// Cheap enough for every name opened: a getcwd, the getenv calls and a stat for each mapped
// drive, plus one for each ancestor of the working directory when a mapping is spelt otherwise.
DriveMap drives_from_host(Host& host);

std::string host_path(const Bytes& resolved_name, const DriveMap& drives, Host& host);

}  // namespace veskar
