/*
 * Finds error texts by a linear search of one constant table, and derives the list of codes from
 * that same table at compile time, so a code in the list has a text. The two lookups differ in
 * what a miss gives: an empty view for a code, a composed text for a number. Row order is the
 * order in which all_error_codes hands the codes out, so a new row goes in at its number's place.
 */
#include "base/messages.h"

#include <array>
#include <string>

namespace veskar {

namespace {

struct Message {
  ErrorCode code;
  std::string_view text;
};

// Every error that a step of the run or a file, name, string or number service raises.
constexpr Message kMessages[] = {
    {ErrorCode::kIllegalFunctionCall, "Illegal function call"},
    {ErrorCode::kOverflow, "Overflow"},
    {ErrorCode::kOutOfMemory, "Out of memory"},
    {ErrorCode::kTypeMismatch, "Type mismatch"},
    {ErrorCode::kOutOfStringSpace, "Out of string space"},
    {ErrorCode::kDeviceTimeout, "Device timeout"},
    {ErrorCode::kDeviceFault, "Device fault"},
    {ErrorCode::kOutOfPaper, "Out of paper"},
    {ErrorCode::kBadFileNameOrNumber, "Bad file name or number"},
    {ErrorCode::kFileNotFound, "File not found"},
    {ErrorCode::kBadFileMode, "Bad file mode"},
    {ErrorCode::kFileAlreadyOpen, "File already open"},
    {ErrorCode::kDeviceIoError, "Device I/O error"},
    {ErrorCode::kBadRecordLength, "Bad record length"},
    {ErrorCode::kDiskFull, "Disk full"},
    {ErrorCode::kInputPastEndOfFile, "Input past end of file"},
    {ErrorCode::kBadRecordNumber, "Bad record number"},
    {ErrorCode::kBadFileName, "Bad file name"},
    {ErrorCode::kTooManyFiles, "Too many files"},
    {ErrorCode::kDeviceUnavailable, "Device unavailable"},
    {ErrorCode::kPermissionDenied, "Permission denied"},
    {ErrorCode::kDiskNotReady, "Disk not ready"},
    {ErrorCode::kDiskMediaError, "Disk-media error"},
    {ErrorCode::kPathFileAccessError, "Path/File access error"},
    {ErrorCode::kPathNotFound, "Path not found"},
};

constexpr auto kCodes = [] {
  std::array<ErrorCode, std::size(kMessages)> codes{};
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = kMessages[i].code;
  return codes;
}();

}  // namespace

// The view points into a string literal, so it stays valid for the whole run.
std::string_view message_text(ErrorCode code) {
  for (const Message& m : kMessages) {
    if (m.code == code) return m.text;
  }
  return {};
}

std::string message_text(int number) {
  for (const Message& m : kMessages) {
    // The code is widened to int rather than the number narrowed to ErrorCode: in 8 bits 261 would
    // become 5 and find the wrong text.
    if (error_number(m.code) == number) return std::string(m.text);
  }
  return "Error " + std::to_string(number);
}

std::span<const ErrorCode> all_error_codes() {
  return kCodes;
}

}  // namespace veskar
