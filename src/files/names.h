// DOS file names and device words. classify_name tells a device word from a file name;
// resolve_name turns a file name into its resolved name, built against the current drive and
// directory. Errors: 64 "Bad file name" and 68 "Device unavailable", each with
// Operation::kResolve and the name as given. Pure: the drive state comes in as a value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/error.h"
#include "files/devices.h"
#include "text/bytes.h"

namespace veskar {

// The device that the name is a word of ("LPT1:", any letter case, whatever follows the colon;
// the words are those of files/devices.h); nullptr for a file name. The name must not be empty
// (the open refuses an empty name first).
const Device* classify_name(const Bytes& name);

// The drives as the name rules see them: which letter is current, and for each existing
// drive its current directory below the root, with backslashes and without a leading or
// trailing one ("" is the root). A drive with no value does not exist.
struct DriveState {
  char current_drive = 'C';
  std::array<std::optional<Bytes>, 26> current_directory;
  // Letters whose VESKAR_DRIVE_ value is set but names no directory: still no drive, but the
  // error says why.
  std::array<bool, 26> mapping_not_a_directory = {};
  // The working directory could not be had (removed under the run): the current drive has no
  // current directory, and the error says why.
  bool working_directory_gone = false;
};

constexpr std::size_t kMaxResolvedName = 129;

// The longest name part of a component, the bytes before its extension.
constexpr std::size_t kNamePartLength = 8;

// Why a name on `drive` reaches no file system: the drive is not mapped, or its mapping names
// no directory; or why a relative name on it has no place: the working directory is gone.
Cause missing_drive_cause(const DriveState& drives, char drive);

// The resolved name: drive letter, colon, backslash and components, a-z upper-cased, each
// component shaped to 8 name and 3 extension bytes; at most kMaxResolvedName bytes. The current
// directory comes from drives and is taken as it stands (not shaped, not upper-cased, not
// checked); only the bytes of the name given are. Separators stay as typed, an empty component
// (a doubled separator, a trailing one) stays too, and a name that ends in "." or ".." loses the
// separator in front of it ("C:\BBS\." is "C:\BBS"). A drive byte that is not a letter names a
// drive that does not exist.
// Raises 64 for a name that breaks the rules (Cause::kNameTooLong for one too long), and 68 for
// a relative name on a drive that does not exist (an absolute one resolves: the file system
// then finds no such path), with Cause::kNoSuchDrive (kDriveNotADirectory when the drive's
// mapping names no directory, kNoWorkingDirectory when the current drive lost its directory
// with the working directory) and the drive's letter.
Bytes resolve_name(const Bytes& name, const DriveState& drives);

// The same into `resolved`, whose room is kept (an open after another builds its name where the
// last one's stood). Raises as resolve_name; `resolved` then holds no name.
void resolve_name_into(const Bytes& name, const DriveState& drives, Bytes& resolved);

// The same without raising: no value where resolve_name raises.
std::optional<Bytes> resolve_name_quietly(const Bytes& name, const DriveState& drives);

}  // namespace veskar
