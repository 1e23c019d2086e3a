// How the host's failure reports fall into the classes of the file rules.
//
// Every errno that open, read, write, pread, fstat, rename, fsync (and the other calls of the
// files layer) can give is sorted, by one table, either into one of the open's outcome
// classes (file not found, path not found, access denied, sharing or lock violation, other),
// which the caller turns into an error by its mode, or into a device condition, which has a
// fixed error number wherever it strikes. Unlisted errnos are "other". Pure; never raises.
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
  kNoSpace,         // 61 on a disk: the disk-full case; 27 "Out of paper" on a character device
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

bool is_device_condition(Failure failure);

// The error number of a device condition; on_character_device picks the device's variant.
ErrorCode condition_error(Failure failure, bool on_character_device);

// The error of a read or write that the host refused: a device condition gives its number;
// a sharing or lock violation 70; anything else 75 on a disk and 57 on a character device.
ErrorCode transfer_error(int error, bool on_character_device);

}  // namespace veskar
