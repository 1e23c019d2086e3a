// What a listing line gives its area's tally: whether it counts as a file (unless its first 12
// bytes are 12 blanks; a line shorter than 12 bytes counts), and what its size column holds of
// columns 14-24: 11 blanks (nothing to add), the common form (blanks, then 1 to 11 digits up to
// the end of the column), whose value is given, or any other text, which only the full reading
// (text/parse_number.h: parse_size_column) reads. Never raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace veskar {

// Columns of a listing line, 1-based.
constexpr int kNameColumns = 12;      // columns 1-12: the file's name
constexpr int kSizeColumnFirst = 14;  // columns 14-24: its size, right-aligned
constexpr int kSizeColumnWidth = 11;

struct SizeColumn {
  enum class Kind : std::uint8_t { kBlank, kValue, kOther };
  Kind kind;
  std::int64_t value;  // kValue: the common form's number, below 10^11; else 0
  bool operator==(const SizeColumn&) const = default;
};

struct LineColumns {
  bool counts;
  SizeColumn size;
  bool operator==(const LineColumns&) const = default;
};

// The size column of a line cut out as a field (at most 11 bytes; fewer where the line ends
// inside the column).
//
// classify_line and classify_size_column choose for themselves how they look at the bytes (a
// whole line's columns with two sixteen-byte loads where the processor has SSE2); each has a
// twin that looks a byte at a time, which the tests compare it with and which a build with
// VESKAR_SCALAR uses in its place.
SizeColumn classify_size_column(std::string_view field);
SizeColumn classify_size_column_bytewise(std::string_view field);

LineColumns classify_line(std::string_view line);
LineColumns classify_line_bytewise(std::string_view line);

// The lines at the front of `lines` whose size column is blank or of the common form, added to
// the two totals as classify_line reads them (1 to count for a line that counts, the value to
// bytes): up to the first line of any other form, or all of them. Gives how many were added.
// The sums are not tested: a finite total plus 1 or plus a whole number below 10^11 stays
// finite. One call for a block's lines: a call for each line costs more than its columns.
std::size_t add_common_lines(std::span<const std::string_view> lines, double& count, double& bytes);

// The size column's field of a line: empty where the line ends before column 14.
inline std::string_view size_field_of(std::string_view line) {
  constexpr std::size_t kSizeStart = kSizeColumnFirst - 1;
  return line.size() < kSizeStart ? std::string_view() : line.substr(kSizeStart, kSizeColumnWidth);
}

}  // namespace veskar
