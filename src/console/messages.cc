/*
 * Turns an error number into its report text by searching a constant table, and makes a text from
 * the number itself when the table has none.
 */
#include "console/messages.h"

#include <string>

namespace veskar {

namespace {

struct Message {
  int number;
  const char* text;
};

// Every error that a step of the run or a file, name, string or number service raises.
constexpr Message kMessages[] = {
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

}  // namespace

Bytes message_text(int number) {
  // The search runs from the front, so the order of the entries is free, but of two with the same
  // number only the first would be found.
  for (const Message& m : kMessages) {
    if (m.number == number) return m.text;
  }
  // 58, for example, has no entry and gives "Error 58".
  return "Error " + std::to_string(number);
}

}  // namespace veskar
