#include "console/report.h"

#include <gtest/gtest.h>

#include "console/messages.h"

namespace veskar {
namespace {

TEST(MessageText, EveryErrorOfTheRunHasItsText) {
  struct Row {
    int number;
    const char* text;
  };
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
}

TEST(MessageText, ANumberWithoutTextStillNamesItself) {
  EXPECT_EQ(message_text(99), "Error 99");
  EXPECT_EQ(message_text(0), "Error 0");
}

TEST(ErrorReport, BytesOfAMissingConfiguration) {
  // Step 2 is at offset 0x40 + 2 * 0x20.
  EXPECT_EQ(error_report(53, Step::kOpenConfig),
            "\r\nFile not found in module VESKAR10 at address 1A3F:0080\r\n");
}

TEST(ErrorReport, LocationIsFourUpperCaseHexDigitsEach) {
  EXPECT_EQ(step_location(Step::kStartUp), "1A3F:0040");
  EXPECT_EQ(step_location(Step::kOpenDatabase), "1A3F:00E0");  // 0x40 + 5 * 0x20
  EXPECT_EQ(step_location(Step::kReadRecord), "1A3F:0180");    // 0x40 + 10 * 0x20
  EXPECT_EQ(step_location(Step::kEnd), "1A3F:0260");
  EXPECT_EQ(error_report(61, Step::kClose),
            "\r\nDisk full in module VESKAR10 at address 1A3F:0240\r\n");
}

}  // namespace
}  // namespace veskar
