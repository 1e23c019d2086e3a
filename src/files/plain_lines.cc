#include "files/plain_lines.h"

#include "files/text_scan.h"

namespace veskar {

bool PlainLines::take(std::string_view line) {
  if (!fits_in_line(line.size())) return refuse();
  return take({&line, 1});
}

bool PlainLines::take(std::span<const std::string_view> lines) {
  if (!tally_of_(lines, totals_)) return refuse();
  return true;
}

bool PlainLines::feed(const std::uint8_t* bytes, std::size_t count) {
  if (stopped_) return false;
  const std::uint8_t* at = bytes;
  const std::uint8_t* const end = bytes + count;
  if (after_return_ && at != end) {
    after_return_ = false;
    if (*at == kLineFeed) ++at;
  }
  while (at != end) {
    if (carry_.empty()) {
      // The lines that stand whole in the block, a batch at a time; the one they stop at (if
      // any) is taken below.
      constexpr std::size_t kLinesAtOnce = 64;
      LineRoom<kLinesAtOnce> room;
      const std::span<std::string_view, kLinesAtOnce> lines = room.lines();
      std::size_t found;
      do {
        found = find_plain_lines(at, end, true, lines, &at);
        if (found == 0) break;
        carriage_return_ = true;
        if (!take(lines.first(found))) return false;
      } while (found == kLinesAtOnce);
      if (at == end) break;
    }
    const LineScan line = scan_line(at, end, true);
    if (line.kind == LineScan::Kind::kRunsOn) {
      // The line goes on in the next block.
      if (!fits_in_line(carry_.size() + line.length)) return refuse();
      carry_.append(reinterpret_cast<const char*>(at), line.length);
      return true;
    }
    if (line.kind == LineScan::Kind::kNotPlain) return refuse();  // NUL, a lone LF or Ctrl-Z
    carriage_return_ = true;
    const std::string_view here(reinterpret_cast<const char*>(at), line.length);
    if (carry_.empty()) {
      if (!take(here)) return false;
    } else {
      if (!fits_in_line(carry_.size() + line.length)) return refuse();
      carry_.append(here);
      if (!take(carry_)) return false;
      carry_.clear();
    }
    if (line.kind == LineScan::Kind::kReturnAtEnd) {
      // Whether an LF follows the CR is the next block's first byte.
      after_return_ = true;
      return true;
    }
    at = line.next;
  }
  return true;
}

bool PlainLines::finish() {
  if (stopped_) return false;
  // Bytes after the last line end are a line that the end of the data ends.
  if (!carry_.empty() && !take(carry_)) return false;
  carry_.clear();
  return true;
}

}  // namespace veskar
