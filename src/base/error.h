// The error vocabulary of the program, at the bottom of every module.
//
// A failing operation calls raise(code). The Error it throws carries the code (ErrorCode names
// every number the program can raise; its text is message_text) and, where there is one, what
// a diagnostic needs: the operation, the name as the run gave it and as it was resolved, the
// host path it reached, the host's errno, and a cause the host has no errno for. raise never
// returns: the Error is caught in exactly one place, the run's error stop, which reads the
// step of the run at the catch. Lower layers never print and never exit.
#pragma once

#include <cstdint>
#include <string>

namespace veskar {

// The numbers are the ones the error report and the exit status show, so they never change.
enum class ErrorCode : std::uint8_t {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kBadRecordLength = 59,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

constexpr int error_number(ErrorCode code) {
  return static_cast<int>(code);
}

// What the program was doing with a file or a name when the error struck.
enum class Operation : std::uint8_t { kNone, kOpen, kRead, kWrite, kClose, kParse, kResolve };

// Why a call failed where the host gives no errno for it.
enum class Cause : std::uint8_t {
  kNone,
  kNoSuchDrive,         // the name's drive letter is not mapped onto the host
  kDriveNotADirectory,  // VESKAR_DRIVE_<letter> is set, but not to an existing directory
  kNameTooLong,         // the resolved name would pass 129 bytes
  kCommitLockHeld,      // another run's commit of the bulletin outlasted the wait for it
  kNoWorkingDirectory,  // the working directory is gone, so a relative name has no place
};

// The process that held the lock a commit waited for, as far as the host tells it.
struct LockHolder {
  int pid = 0;          // 0: not known
  std::string command;  // its command name; empty when not known
  bool parent = false;  // it is the run's own parent process
};

struct ErrorContext {
  Operation operation = Operation::kNone;
  std::string given_name;     // the name as the run gave it
  std::string resolved_name;  // the same after the name rules; empty when not resolved
  std::string host_path;      // where it reached on the host; empty when nowhere
  int host_errno = 0;         // 0 when no host call failed
  Cause cause = Cause::kNone;
  // The text file read so far holds line feeds and no carriage return: saved with line
  // feeds alone, so that it reads as one long line.
  bool line_feeds_alone = false;
  // The drive that a missing drive's cause is about, where the names do not show it (a
  // relative name on the current drive); 0 when they do.
  char drive = 0;
  // The host path lies on drive C: as the host's root, which C: is while no VESKAR_DRIVE_C
  // maps it: a board's name written from the root of C: then lands at the host's root.
  bool default_drive_c = false;
  // For a commit that waited out another's lock (Cause::kCommitLockHeld): who held it.
  LockHolder lock_holder = {};
};

// What raise() throws. Deliberately not a std::exception, so that no generic handler can
// swallow it on the way to the error stop.
struct Error {
  ErrorCode code;
  ErrorContext context;
};

[[noreturn]] void raise(ErrorCode code);
[[noreturn]] void raise(ErrorCode code, ErrorContext context);

}  // namespace veskar
