#include "files/plain_lines.h"

#include "files/text_scan.h"

namespace veskar {

bool PlainLines::take(std::string_view line) {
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
    const std::uint8_t* stop = find_text_stop(at, end, true);
    const auto length = static_cast<std::size_t>(stop - at);
    if (stop == end) {
      // The line goes on in the next block.
      if (carry_.size() + length >= kLongestLine) return refuse();
      carry_.append(reinterpret_cast<const char*>(at), length);
      return true;
    }
    if (*stop != kCarriageReturn) return refuse();  // NUL, a lone LF or Ctrl-Z
    carriage_return_ = true;
    const std::string_view here(reinterpret_cast<const char*>(at), length);
    if (carry_.empty()) {
      if (!take(here)) return false;
    } else {
      if (carry_.size() + length >= kLongestLine) return refuse();
      carry_.append(here);
      if (!take(carry_)) return false;
      carry_.clear();
    }
    at = stop + 1;
    if (at == end) {
      after_return_ = true;
    } else if (*at == kLineFeed) {
      ++at;
    }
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
