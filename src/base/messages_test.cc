/*
 * Holds the message table against a second list written out by hand, by number and by code, so
 * that a changed number, text or order fails here. It also checks the fallback text and that raise
 * delivers its context intact.
 */
#include "base/messages.h"

#include <gtest/gtest.h>

#include <iterator>

namespace veskar {
namespace {

TEST(MessageText, EveryErrorOfTheRunHasItsText) {
  struct Row {
    int number;
    const char* text;
  };
  // In ascending number order, since the second loop compares row i with code i.
  const Row rows[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {59, "Bad record length"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
  };
  for (const Row& row : rows) EXPECT_EQ(message_text(row.number), row.text) << row.number;
  // Every named code has its text, and no code is missing from the rows above.
  ASSERT_EQ(all_error_codes().size(), std::size(rows));
  // The ASSERT on the sizes ends the test on a mismatch, so i is in range for both lists here.
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const ErrorCode code = all_error_codes()[i];
    EXPECT_EQ(error_number(code), rows[i].number);
    EXPECT_EQ(message_text(code), rows[i].text);
  }
}

TEST(MessageText, ANumberWithoutTextStillNamesItself) {
  EXPECT_EQ(message_text(99), "Error 99");
  EXPECT_EQ(message_text(0), "Error 0");
}

TEST(Raise, CarriesItsCodeAndContext) {
  ErrorContext context;
  context.operation = Operation::kOpen;
  context.given_name = "D:\\DIRS\\A.LST";
  context.cause = Cause::kNoSuchDrive;
  try {
    raise(ErrorCode::kFileNotFound, context);
  } catch (const Error& e) {
    EXPECT_EQ(e.code, ErrorCode::kFileNotFound);
    EXPECT_EQ(e.context.operation, Operation::kOpen);
    EXPECT_EQ(e.context.given_name, "D:\\DIRS\\A.LST");
    EXPECT_EQ(e.context.cause, Cause::kNoSuchDrive);
    // Not set above, so it must still hold its default of 0.
    EXPECT_EQ(e.context.host_errno, 0);
    // Leaves the test on success; control reaches FAIL only if raise came back without throwing.
    return;
  }
  FAIL() << "raise returned";
}

}  // namespace
}  // namespace veskar
