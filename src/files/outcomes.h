// How the host's failure reports fall into the classes of the file rules.
//
// Every errno that open, read, write, pread, fstat, rename, fsync (and the other calls of the
// files layer) can give is sorted, by one table, either into one of the open's outcome
// classes (file not found, path not found, access denied, sharing or lock violation, other),
// which open_error turns into an error by the open's mode, or into a device condition, which
// has a fixed error number wherever it strikes. Unlisted errnos are "other". The opens of a
// device node and of a replacement's temporary file have tables of their own here. Pure;
// never raises.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace veskar {

enum class Failure : std::uint8_t {
  // The open's outcome classes.
  kFileNotFound,
  kPathNotFound,
  kAccessDenied,
  kSharingViolation,  // also a lock violation
  kOther,
  // Device conditions.
  kWriteProtected,  // 70
  kUnknownUnit,     // 68
  kNoSpace,         // 61, the disk-full case, save 27 "Out of paper" on a printer
  kWriteFault,      // 25
  kNotReady,        // 71 on a disk, 24 on a character device
  kBadMedia,        // 72
  kNoMemory,        // 7
  kDeviceError,     // 57
};

struct FailureRow {
  int error;  // errno
  Failure failure;
};

// The table itself, one row per errno that is not "other".
std::span<const FailureRow> failure_table();

Failure classify_errno(int error);

// Whether a failed call says that the process is short of descriptors (EMFILE, ENFILE) or of
// memory (ENOMEM), rather than anything about the file: where a helper of the run backs off
// and leaves what it was doing to the run. EAGAIN is no shortage: another holder of the file
// excludes this use of it, a sharing violation like any other.
bool short_of_room_error(int error);

// The class of a failed call at an open. A missing file (ENOENT) whose directory does not
// exist either is a missing path: ENOENT alone cannot tell them apart, so the caller looks.
Failure open_failure(int error, bool directory_exists);

// The error of an open that failed with `failure`. Reading opens (input, and the records open,
// which only reads) and output opens differ only in "any other failure": 53 and 67.
ErrorCode open_error(Failure failure, bool output);

// The error of a device node that could not be opened: a node that is missing or has no unit
// behind it is a device the system does not have.
ErrorCode device_open_error(int error);

// The error of a replacement's temporary file that its directory refused, where the target
// cannot be written in place instead.
ErrorCode temporary_file_error(int error);

// The error of a read or write that the host refused: a device condition gives its number;
// a sharing or lock violation 70; anything else 75 on a disk and 57 on a character device.
// on_printer: the character device is a printer port (LPT1: to LPT3:), whose ENOSPC is 27
// "Out of paper"; on any other device, as on a disk, it is 61 "Disk full".
ErrorCode transfer_error(int error, bool on_character_device, bool on_printer = false);

}  // namespace veskar
