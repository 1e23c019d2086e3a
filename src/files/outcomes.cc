#include "files/outcomes.h"

#include <cerrno>

namespace veskar {

namespace {

// Linux reports the conditions of a DOS disk system in its own words. The rows say which of
// its words is which condition:
// - ENOENT is a missing file; whether its directory is missing too the open finds out by
//   looking at the directory (ENOENT alone cannot tell).
// - ENOTDIR, ELOOP and ENAMETOOLONG: a directory of the path that cannot be reached.
// - EISDIR: a directory opened, read or written as a file is refused like a protected file.
// - ETXTBSY, EBUSY and EAGAIN: another holder of the file excludes this use of it, which is
//   what a sharing or lock violation is. EAGAIN is what an open that may not wait (O_NONBLOCK)
//   gets for a file that another holds a lease or a mandatory lock on, and what a read gets
//   for a locked part of it.
// - EROFS is the write-protected disk; ENXIO and ENODEV a device node with no unit behind it.
// - ENOSPC and EDQUOT are the disk full, and so is EFBIG (the file cannot grow). The printer
//   driver gives ENOSPC for a printer out of paper, hence 27 on a printer port; any other
//   character device that says so (/dev/full) is full as a disk is, 61.
// - ENOMEDIUM and ETIMEDOUT: nothing answers, the drive or device is not ready.
// - EMEDIUMTYPE: media that the drive does not recognise.
// - EPIPE: the far end went away while being written, a write fault.
// - ENOMEM: the host could not find the memory for the call.
// - EIO and EREMOTEIO are the plain device failure.
// Everything else (EMFILE, ENFILE, EINVAL, EEXIST, EXDEV, ...) is "other".
constexpr FailureRow kTable[] = {
    {ENOENT, Failure::kFileNotFound},    {ENOTDIR, Failure::kPathNotFound},
    {ELOOP, Failure::kPathNotFound},     {ENAMETOOLONG, Failure::kPathNotFound},
    {EACCES, Failure::kAccessDenied},    {EPERM, Failure::kAccessDenied},
    {EISDIR, Failure::kAccessDenied},    {ETXTBSY, Failure::kSharingViolation},
    {EBUSY, Failure::kSharingViolation}, {EAGAIN, Failure::kSharingViolation},
    {EROFS, Failure::kWriteProtected},   {ENXIO, Failure::kUnknownUnit},
    {ENODEV, Failure::kUnknownUnit},     {ENOSPC, Failure::kNoSpace},
    {EDQUOT, Failure::kNoSpace},         {EFBIG, Failure::kNoSpace},
    {ENOMEDIUM, Failure::kNotReady},     {ETIMEDOUT, Failure::kNotReady},
    {EMEDIUMTYPE, Failure::kBadMedia},   {EPIPE, Failure::kWriteFault},
    {ENOMEM, Failure::kNoMemory},        {EIO, Failure::kDeviceError},
    {EREMOTEIO, Failure::kDeviceError},
};

bool is_device_condition(Failure failure) {
  return failure >= Failure::kWriteProtected;
}

// The error number of a device condition; on_character_device picks the device's variant, and
// on_printer the printer's.
ErrorCode condition_error(Failure failure, bool on_character_device, bool on_printer) {
  switch (failure) {
    case Failure::kWriteProtected:
      return ErrorCode::kPermissionDenied;  // the write-protected disk
    case Failure::kUnknownUnit:
      return ErrorCode::kDeviceUnavailable;
    case Failure::kNoSpace:
      return on_printer ? ErrorCode::kOutOfPaper : ErrorCode::kDiskFull;
    case Failure::kWriteFault:
      return ErrorCode::kDeviceFault;
    case Failure::kNotReady:
      return on_character_device ? ErrorCode::kDeviceTimeout : ErrorCode::kDiskNotReady;
    case Failure::kBadMedia:
      return ErrorCode::kDiskMediaError;
    case Failure::kNoMemory:
      return ErrorCode::kOutOfMemory;
    default:
      return ErrorCode::kDeviceIoError;
  }
}

}  // namespace

std::span<const FailureRow> failure_table() {
  return kTable;
}

bool short_of_room_error(int error) {
  return error == EMFILE || error == ENFILE || classify_errno(error) == Failure::kNoMemory;
}

Failure classify_errno(int error) {
  for (const FailureRow& row : kTable) {
    if (row.error == error) return row.failure;
  }
  return Failure::kOther;
}

Failure open_failure(int error, bool directory_exists) {
  const Failure failure = classify_errno(error);
  return failure == Failure::kFileNotFound && !directory_exists ? Failure::kPathNotFound : failure;
}

ErrorCode open_error(Failure failure, bool output) {
  if (is_device_condition(failure)) return condition_error(failure, false, false);
  switch (failure) {
    case Failure::kPathNotFound:
      return ErrorCode::kPathNotFound;
    case Failure::kFileNotFound:
      return ErrorCode::kFileNotFound;
    case Failure::kSharingViolation:
      return ErrorCode::kPermissionDenied;
    case Failure::kAccessDenied:
      return ErrorCode::kPathFileAccessError;
    default:
      return output ? ErrorCode::kTooManyFiles : ErrorCode::kFileNotFound;
  }
}

ErrorCode device_open_error(int error) {
  switch (classify_errno(error)) {
    case Failure::kFileNotFound:
    case Failure::kUnknownUnit:
      return ErrorCode::kDeviceUnavailable;
    case Failure::kSharingViolation:
      return ErrorCode::kPermissionDenied;
    case Failure::kAccessDenied:
      return ErrorCode::kPathFileAccessError;
    default:
      return ErrorCode::kDeviceIoError;
  }
}

ErrorCode temporary_file_error(int error) {
  const Failure failure = classify_errno(error);
  if (failure == Failure::kNoSpace) return ErrorCode::kDiskFull;
  if (failure == Failure::kAccessDenied) return ErrorCode::kPathFileAccessError;
  if (is_device_condition(failure)) return condition_error(failure, false, false);
  return ErrorCode::kTooManyFiles;
}

ErrorCode transfer_error(int error, bool on_character_device, bool on_printer) {
  const Failure failure = classify_errno(error);
  if (is_device_condition(failure))
    return condition_error(failure, on_character_device, on_character_device && on_printer);
  if (failure == Failure::kSharingViolation) return ErrorCode::kPermissionDenied;
  return on_character_device ? ErrorCode::kDeviceIoError : ErrorCode::kPathFileAccessError;
}

}  // namespace veskar
