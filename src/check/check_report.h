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
//
// A cause that several areas share, the same text but for the area's number and its listing's
// names (a drive not mapped, a missing directory, line feeds alone), the table and the problems
// give once, after the areas, with the number of areas and the first kCauseAreasShown of them:
// the table's row of each later area names it short, the problems leave it out of the area. The
// first kCausesKept causes are kept, a count and a few numbers each; an area's cause past them
// is given in full where the area is. The JSON keeps each area's own entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  static constexpr std::size_t kCausesKept = 100;
  static constexpr std::size_t kCauseAreasShown = 5;

  struct Cause {
    std::string key;   // the text, the area's own parts taken out
    std::string text;  // as the first area gives it
    long first_area = 0;
    std::string first_listing;
    long areas = 0;
    std::vector<long> shown;  // the first kCauseAreasShown areas
  };

  bool put(const std::string& text);
  void head(const BoardCheck& check);
  // The kept cause that the area's text is one of, counted with the area; nullptr where no
  // more causes are kept.
  Cause* cause_of(const std::string& text, const AreaCheck& area);
  // The area's problems, its shared causes kept for the end.
  std::string area_problems(const AreaCheck& area);
  std::string causes_given_once() const;

  ReportForm form_;
  ReportOutput& out_;
  bool head_written_ = false;
  long areas_written_ = 0;
  bool refused_ = false;
  std::vector<Cause> causes_;
};

// The text shortened to `width` columns (one for each UTF-8 character) by cutting out its
// middle, which becomes "...". Text that fits is given back as it is.
std::string shortened_in_the_middle(const std::string& text, std::size_t width);

}  // namespace veskar
