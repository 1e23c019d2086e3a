#include "files/outcomes.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace veskar {
namespace {

// Every row of the table, with the error it gives to a refused transfer on a disk and on a
// character device, and whether it says the process is short of room. On a printer port each
// gives what it gives on a character device, save the full device: its paper run out, 27.
struct Row {
  int error;
  Failure failure;
  int on_disk;
  int on_device;
  bool short_of_room = false;
};

constexpr Row kRows[] = {
    {ENOENT, Failure::kFileNotFound, 75, 57},
    {ENOTDIR, Failure::kPathNotFound, 75, 57},
    {ELOOP, Failure::kPathNotFound, 75, 57},
    {ENAMETOOLONG, Failure::kPathNotFound, 75, 57},
    {EACCES, Failure::kAccessDenied, 75, 57},
    {EPERM, Failure::kAccessDenied, 75, 57},
    {EISDIR, Failure::kAccessDenied, 75, 57},  // a directory taken as a file
    {ETXTBSY, Failure::kSharingViolation, 70, 70},
    {EBUSY, Failure::kSharingViolation, 70, 70},
    {EAGAIN, Failure::kSharingViolation, 70, 70},
    {EROFS, Failure::kWriteProtected, 70, 70},
    {ENXIO, Failure::kUnknownUnit, 68, 68},
    {ENODEV, Failure::kUnknownUnit, 68, 68},
    {ENOSPC, Failure::kNoSpace, 61, 61},  // /dev/full; a printer out of paper says it too
    {EDQUOT, Failure::kNoSpace, 61, 61},
    {EFBIG, Failure::kNoSpace, 61, 61},
    {ENOMEDIUM, Failure::kNotReady, 71, 24},
    {ETIMEDOUT, Failure::kNotReady, 71, 24},
    {EMEDIUMTYPE, Failure::kBadMedia, 72, 72},
    {EPIPE, Failure::kWriteFault, 25, 25},
    {ENOMEM, Failure::kNoMemory, 7, 7, true},
    {EIO, Failure::kDeviceError, 57, 57},
    {EREMOTEIO, Failure::kDeviceError, 57, 57},
    // Not in the table: "other".
    {EMFILE, Failure::kOther, 75, 57, true},
    {ENFILE, Failure::kOther, 75, 57, true},
    {EINVAL, Failure::kOther, 75, 57},
    {EEXIST, Failure::kOther, 75, 57},
    {EXDEV, Failure::kOther, 75, 57},
};

TEST(Outcomes, EveryErrnoFallsIntoItsClass) {
  for (const Row& row : kRows) {
    EXPECT_EQ(classify_errno(row.error), row.failure) << "errno " << row.error;
    EXPECT_EQ(error_number(transfer_error(row.error, false)), row.on_disk) << "errno " << row.error;
    EXPECT_EQ(error_number(transfer_error(row.error, true)), row.on_device)
        << "errno " << row.error;
    EXPECT_EQ(error_number(transfer_error(row.error, true, true)),
              row.failure == Failure::kNoSpace ? 27 : row.on_device)
        << "errno " << row.error;
    EXPECT_EQ(short_of_room_error(row.error), row.short_of_room) << "errno " << row.error;
  }
}

TEST(Outcomes, TheTableHoldsExactlyTheListedRows) {
  std::size_t listed = 0;
  for (const Row& row : kRows) listed += row.failure != Failure::kOther;
  EXPECT_EQ(failure_table().size(), listed);
  for (const FailureRow& row : failure_table()) {
    bool found = false;
    for (const Row& mine : kRows) found = found || (mine.error == row.error);
    EXPECT_TRUE(found) << "errno " << row.error << " has no row in this test";
  }
}

// The open's table: a reading open and an output open differ only in "any other failure".
TEST(Outcomes, AnOpensFailureByItsMode) {
  struct OpenRow {
    int error;
    bool directory_exists;
    int reading;
    int output;
  };
  const OpenRow rows[] = {
      {ENOENT, true, 53, 53},  {ENOENT, false, 76, 76},  // the directory tells them apart
      {ENOTDIR, true, 76, 76}, {EACCES, true, 75, 75},  {ETXTBSY, true, 70, 70},
      {EMFILE, true, 53, 67},  {EINVAL, false, 53, 67}, {EROFS, true, 70, 70},
      {EIO, true, 57, 57},     {ENOMEM, true, 7, 7},
  };
  for (const OpenRow& row : rows) {
    const Failure failure = open_failure(row.error, row.directory_exists);
    EXPECT_EQ(error_number(open_error(failure, false)), row.reading) << "errno " << row.error;
    EXPECT_EQ(error_number(open_error(failure, true)), row.output) << "errno " << row.error;
  }
}

}  // namespace
}  // namespace veskar
