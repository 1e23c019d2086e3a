// veskar-check's look at a board: what the run would do with it, found without writing.
//
// check_board reads VESKAR.CFG, FAREA.DAT and every area's listing in the working directory
// through the same modules as the run (config, areas, bulletin, files), step by step in the
// run's order, on its channels and under its names (run/run_plan.h), and gathers what it
// finds in a BoardCheck. It has its own error stop, one catch site, which each step of the
// check goes through: an error there is what the run would stop with, and is kept, as the
// run's diagnostic line gives it (run/diagnostic.h), before the check goes on with the next
// step it can still take: a configuration that cannot be read ends the check, a database
// that cannot be read leaves out the areas and the foot, and an area's stop ends only that
// area. The bulletin is judged by plan_output (files/output_plan.h), the decision that the
// run's open acts on. A listing or database that is a device word, a FIFO, a character or
// block device or a socket is reported as such and never opened.
//
// check_board writes nothing itself; run it with the ReadOnlyHost (check/read_only_host.h)
// in place, so that nothing below it can either. Never raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/line_heuristics.h"
#include "text/bytes.h"

namespace veskar {

// A problem the run would stop with: the error's number and the diagnostic line's text
// without its "veskar: " (UTF-8, shown safely).
struct Stop {
  int number = 0;
  std::string text;
};

enum class LineEndStyle : std::uint8_t { kNone, kCrLf, kLineFeedsAlone, kMixed };

struct AreaCheck {
  long number = 0;
  std::string description;  // shown safely
  std::string listing;      // the DOS name, shown safely
  std::string resolved;     // empty when not resolved
  std::string host_path;    // empty when it reaches none
  std::optional<Stop> stop;
  std::optional<std::string> not_opened;  // why it was not opened: a device, a FIFO, ...
  bool scanned = false;
  LineEndStyle line_ends = LineEndStyle::kNone;
  double files = 0;
  double bytes = 0;
  std::vector<SuspiciousLine> suspicious;  // the first kSuspiciousShown
  long suspicious_total = 0;
};

struct NamedFile {
  std::string given;      // the DOS name as the run makes it, shown safely
  std::string resolved;   // empty when not resolved
  std::string host_path;  // empty when it reaches none
};

struct BoardCheck {
  std::string directory;  // the working directory, shown safely

  // The configuration.
  NamedFile config;
  std::optional<Stop> config_stop;
  bool config_read = false;
  std::string title;  // shown safely
  std::size_t title_bytes = 0;
  std::string data_dir_line;  // line 3, shown safely
  bool data_dir_is_directory = true;
  std::string bulletin_line;  // line 4, shown safely

  // The database.
  NamedFile database;
  std::optional<Stop> database_stop;
  std::optional<std::string> database_not_opened;
  bool database_read = false;
  std::int64_t database_bytes = 0;
  long records = 0;
  std::int64_t partial_record_bytes = 0;  // a trailing part that the run drops

  std::vector<AreaCheck> areas;

  // The bulletin.
  NamedFile bulletin;
  std::optional<Stop> bulletin_stop;
  std::string bulletin_how;  // how the run would write it, when it may
  // What the run would stop with while writing the bulletin's lines (the title, the rows,
  // the totals), apart from the areas' own problems.
  std::vector<Stop> writing_stops;
  double total_files = 0;
  double total_bytes = 0;
};

BoardCheck check_board();

// 0: the run would succeed with no warning; 1: only warnings; 2: the run would fail.
int check_status(const BoardCheck& check);
// The warnings and the stops, counted as check_status counts them.
long warning_count(const BoardCheck& check);
long stop_count(const BoardCheck& check);

const char* line_end_style_text(LineEndStyle style);

}  // namespace veskar
