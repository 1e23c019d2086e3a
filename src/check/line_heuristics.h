// The lines of a listing that the run counts as the rules say, but very likely not as the
// operator meant them: veskar-check's warnings about a listing's lines. Neither line_suspicions
// nor SuspiciousLines raises of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "areas/listing_scan.h"
#include "files/plain_lines.h"

namespace veskar {

struct SuspiciousLine {
  long number = 0;  // from 1
  std::string why;
  const char* kind = "";  // its name (check/warning_kinds.h)
  bool accepted = false;  // a kind that the operator accepts
};

// One finding of line_suspicions: its kind's name (check/warning_kinds.h) and why.
struct Suspicion {
  const char* kind;
  std::string why;
};

// Findings of one area kept to be shown; the rest are only counted.
constexpr std::size_t kSuspiciousShown = 10;

// Why one line, as the scan reads it (its line end and NULs gone), gives the bulletin other
// figures than a reader of the line sees, in the order the columns are looked at, and nothing
// for a line that is read as it reads: a line shorter than the name's 12 columns (it counts as
// a file); and, of a line whose size columns add a number by the run's own reading
// (text/line_columns.h, text/parse_number.h), a size that goes on past column 24, a size
// that is read otherwise than it is written ("1234 12-01-95" as 123412, "1,024" as 1, "3.5K"
// as 3.5), or a line that shows no size, a heading or a summary, whose size columns add one.
// A line whose size columns add nothing (a heading's words, a rule, box drawing, a
// continuation line) and a name with its size right-aligned in columns 14-24 are as meant.
std::vector<Suspicion> suspicions_of(std::string_view line);
// The same, the texts alone.
std::vector<std::string> line_suspicions(std::string_view line);

// The findings of each line, for the read-ahead's workers to look at a listing's lines with
// (files/plain_lines.h: LineLookOf): the first kSuspiciousShown of a listing kept whole, by
// their lines' numbers, and all of them counted by kind, which is all that SuspiciousLines needs
// of them. Safe from several threads at once, as suspicions_of keeps nothing from one call to
// the next.
bool note_suspicions(std::span<const std::string_view> lines, std::size_t first_line,
                     LineNotes& notes);

// The scan's watch (areas/listing_scan.h): numbers the lines from 1, keeps the first
// kSuspiciousShown findings and counts them all, and apart those of a kind that `accepts` takes;
// or takes them from what note_suspicions noted of a listing's lines.
class SuspiciousLines final : public LineWatch {
 public:
  explicit SuspiciousLines(std::vector<SuspiciousLine>& shown,
                           std::function<bool(std::string_view kind)> accepts = {})
      : shown_(shown), accepts_(std::move(accepts)) {}

  void line(std::string_view line) override;
  void noted(const LineNotes& notes) override;
  long count() const { return count_; }
  long accepted() const { return accepted_; }

 private:
  bool accepts(const char* kind) const { return accepts_ && accepts_(kind); }
  std::vector<SuspiciousLine>& shown_;
  std::function<bool(std::string_view kind)> accepts_;
  long number_ = 0;
  long count_ = 0;
  long accepted_ = 0;
};

}  // namespace veskar
