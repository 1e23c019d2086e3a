// The three forms of veskar-check's report, written as the check reads the board.
//
// The table, for a person: sections for the configuration, the database, the areas (one row
// each, then their listing's names and problems) and the bulletin, then the verdict; every line
// fits 80 columns, long host paths shortened in the middle with "..." and long reasons wrapped.
// The problems (--quiet): the table's problems alone, each below the part of the board that it
// belongs to, and the verdict. The JSON: the same facts as one JSON document, paths whole, for
// scripts, with the status, the counts and the run's outcome at its end, where all is known.
// All are UTF-8, from text already shown safely (text/display.h).
//
// One ReportWriter writes each form in the same three parts: the head (the configuration and
// the database), each area as the check hands it over (the writer is the check's
// CheckListener), and at finish the rest (the grand totals, the bulletin, the verdict). What it
// writes of an area is that area's alone, so the report's memory is the same on any board.
#pragma once

#include <cstdint>
#include <string>

#include "check/board_check.h"

namespace veskar {

enum class ReportForm : std::uint8_t { kTable, kProblems, kJson };

// Where a report goes, a part at a time.
class ReportOutput {
 public:
  // false: the part was not taken, and nothing more is put.
  virtual bool put(const std::string& text) = 0;

 protected:
  ~ReportOutput() = default;
};

class ReportWriter final : public CheckListener {
 public:
  ReportWriter(ReportForm form, ReportOutput& out) : form_(form), out_(out) {}

  // The head before the first area, then the area's part. false once the output refuses one.
  bool area_done(const BoardCheck& check, const AreaCheck& area) override;
  // The head where no area came, then the rest. false when the output refused this or anything
  // before it: the report is then cut short.
  bool finish(const BoardCheck& check);

 private:
  bool put(const std::string& text);
  void head(const BoardCheck& check);

  ReportForm form_;
  ReportOutput& out_;
  bool head_written_ = false;
  long areas_written_ = 0;
  bool refused_ = false;
};

// The text shortened to `width` columns (one for each UTF-8 character) by cutting out its
// middle, which becomes "...". Text that fits is given back as it is.
std::string shortened_in_the_middle(const std::string& text, std::size_t width);

}  // namespace veskar
