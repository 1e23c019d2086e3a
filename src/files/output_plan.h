// How the bulletin may be written, decided before anything is written.
//
// plan_output looks at an output name and at what lies behind it on the host, and says whether
// an output open of it would be refused (with the error and context that the open raises) and,
// if not, how its bytes reach it. It only looks: it creates, changes and locks nothing, and never
// opens a FIFO or a device, so a board checker can ask it freely; the run's output open calls it
// and acts on it. Name errors (64, 68) are raised as the name rules raise them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "files/devices.h"
#include "text/bytes.h"

namespace veskar {

class Host;

struct OutputPlan {
  // - kStream: a device word, or a host node that is no regular file (a FIFO, a character
  //   device): written as it comes, never cut.
  // - kReplace: an existing regular file with one name, in a directory that takes new files:
  //   the new bytes go to a temporary file beside it, renamed over it at the commit.
  // - kWriteInPlace: an existing regular file with further hard links, or in a directory that
  //   takes no new file: the new bytes wait in a spill file of the temporary directory
  //   (files/in_place.h) and are copied over the old ones at the commit.
  // - kCreate: no file exists under the name (also a symbolic link that leads nowhere).
  enum class How : std::uint8_t { kReplace, kWriteInPlace, kStream, kCreate };

  std::optional<ErrorCode> refusal;  // set when the open fails; then `how` means nothing
  ErrorContext context;              // the names (and for a refusal its errno and cause)
  How how = How::kCreate;
  // The path that the kernel is asked to open: the device's node ("" for a standard stream),
  // or the name's host path as it stands, a symbolic link not followed.
  std::string host_path;
  const Device* device = nullptr;  // the device word; nullptr for a host path
  bool through_link = false;       // host_path is a symbolic link
  // kReplace: the file that the rename replaces (the link's final target) and its identity
  // as looked at, which the file reached by the open must still have.
  std::string replaced_path;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};

// Never writes. Raises only the name rules' errors 64 and 68; every other refusal is given back
// in the plan. A file with no write permission for anyone (the board's read-only attribute) is
// refused with 75 for every user, the superuser included. A symbolic link is not followed here
// for the decision that matters: the open itself, made by the kernel as the running user, says
// whether the link may be written through.
OutputPlan plan_output(Host& host, const Bytes& name);

// Whether the file at path may be replaced by a rename, by the rules that the plan gives
// kReplace by: a regular file with no further name (a link is not followed: it is no such
// file), with a write bit for someone, that this process may write. 0; -ENOENT when nothing
// is there; -ESTALE for any other kind of node, a file with further names, or one that cannot
// be looked at; -EACCES for the read-only attribute, or the host's access check's -errno. A
// replacement's commit asks it of its target, which another run may have replaced meanwhile.
// Never raises.
int may_replace(Host& host, const std::string& path);

// The path that path's symbolic links lead to, each one followed as the host would; a link
// whose target is missing leads to the missing path. Never raises.
std::string follow_links(Host& host, const std::string& path);

}  // namespace veskar
