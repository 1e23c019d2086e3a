#include "files/plain_lines.h"

#include "files/text_scan.h"

namespace veskar {

bool PlainLines::take(std::string_view line) {
  // A line of exactly kLongestLine bytes is refused, where the channel's common line takes it
  // (channels.cc, read_line_view): the read-ahead gives way at the edge, and the channel then
  // reads the listing as it would have, so the totals are the same either way.
  if (line.size() >= kLongestLine || !tally_of_(line, totals_)) return refuse();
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
      // The lines that stand whole in the block, all at once; the one they stop at (if any) is
      // taken below. A line of kLongestLine bytes or more is left to take(), which refuses it.
      bool refused = false;
      at = take_plain_run(at, end, true, kLongestLine - 1,
                          [&](const std::uint8_t* start, std::size_t length) {
                            carriage_return_ = true;
                            refused = !take({reinterpret_cast<const char*>(start), length});
                            return !refused;
                          });
      if (refused) return false;
      if (at == end) break;
    }
    const LineScan line = scan_line(at, end, true);
    if (line.kind == LineScan::Kind::kRunsOn) {
      // The line goes on in the next block.
      if (carry_.size() + line.length >= kLongestLine) return refuse();
      carry_.append(reinterpret_cast<const char*>(at), line.length);
      return true;
    }
    if (line.kind == LineScan::Kind::kNotPlain) return refuse();  // NUL, a lone LF or Ctrl-Z
    carriage_return_ = true;
    const std::string_view here(reinterpret_cast<const char*>(at), line.length);
    if (carry_.empty()) {
      if (!take(here)) return false;
    } else {
      if (carry_.size() + line.length >= kLongestLine) return refuse();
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
