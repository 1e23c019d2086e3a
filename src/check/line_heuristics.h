// The lines of a listing that the run counts as the rules say, but very likely not as the
// operator meant them: veskar-check's warnings about a listing's lines. Neither line_suspicions
// nor SuspiciousLines raises of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "areas/listing_scan.h"

namespace veskar {

struct SuspiciousLine {
  long number = 0;  // from 1
  std::string why;
};

// Findings of one area kept to be shown; the rest are only counted.
constexpr std::size_t kSuspiciousShown = 10;

// Why one line, as the scan reads it (its line end and NULs gone), looks wrong, in the order the
// columns are looked at, and nothing for a line that looks as meant: a line shorter than the
// name's 12 columns (it counts as a file), a size column that runs into the text after it, and a
// size that is read but is not plain digits ("1 024", "1,024", "3.5"). A heading's words that
// run over the size column are no size and are not flagged.
std::vector<std::string> line_suspicions(std::string_view line);

// The scan's watch (areas/listing_scan.h): numbers the lines from 1, keeps the first
// kSuspiciousShown findings and counts them all.
class SuspiciousLines final : public LineWatch {
 public:
  explicit SuspiciousLines(std::vector<SuspiciousLine>& shown) : shown_(shown) {}

  void line(std::string_view line) override;
  long count() const { return count_; }

 private:
  std::vector<SuspiciousLine>& shown_;
  long number_ = 0;
  long count_ = 0;
};

}  // namespace veskar
