// Where DOS drives lie on the Linux host.
//
// Drive C: is the host's root directory unless VESKAR_DRIVE_C names another directory; any
// other letter exists only when VESKAR_DRIVE_<letter> maps it. The current drive is the one
// whose directory holds the working directory (the longest mapping wins), else C: at its root;
// its current directory is the working directory's path below the drive's root.
//
// host_path turns a resolved name into the host path that it reaches: each component of an
// existing file or directory is found without regard to letter case (an exact match first,
// then the first of the case-insensitive matches in byte order); a component that does not
// exist is kept as resolved, so a new file is created in upper case. Never raises.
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
};

// Reads the mapping from the environment and the working directory through the Host.
DriveMap drives_from_host(Host& host);

std::string host_path(const Bytes& resolved_name, const DriveMap& drives, Host& host);

}  // namespace veskar
