// veskar-check's look at a board: what the run would do with it, found without writing.
//
// check_board takes the run's own steps (run/statistics_run.h) over the board in the working
// directory, with hooks of its own, and gives a BoardCheck: each stop the run would meet, what
// the check cannot know, the warnings, and on request the bulletin's bytes. Each area's findings
// go to a CheckListener as the area is done, and the BoardCheck keeps only what the report's end
// needs of them: their counts and the first few findings of each kind, so that the check's
// memory is the same on any board. It writes nothing and never raises; run_outcome gives how the
// run would end, check_status the check's status.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/line_heuristics.h"
#include "files/read_ahead.h"
#include "run/steps.h"
#include "text/bytes.h"

namespace veskar {

class AcceptedWarnings;
class Host;

// A problem the run would stop with: the error's number and the diagnostic line's text
// without its "veskar: " (UTF-8, shown safely).
struct Stop {
  int number = 0;
  std::string text;
  Step step = Step::kStartUp;  // the run's step, which gives the report's address
  long area = 0;               // the area of the area loop; 0 outside it
};

// A warning of something that the run does without a stop but very likely not as meant.
struct Warning {
  std::string kind;       // its name (check/warning_kinds.h), for scripts and --accept
  long line = 0;          // the configuration's line, from 1; 0 elsewhere
  std::string text;       // UTF-8, shown safely
  bool accepted = false;  // a kind that the operator accepts here (check/acceptance.h)
};

// One of the board's files, after links: by its device and inode; and the bulletin, there or
// not yet, also by its directory's and its name in it, which the run finds whatever its letter
// case.
struct BoardFile {
  std::string what;  // "VESKAR.CFG", "the board's bulletin (/srv/board/BULLETIN.BBS)", ...
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::string name;  // empty: the file itself
};

enum class LineEndStyle : std::uint8_t { kNone, kCrLf, kLineFeedsAlone, kMixed };

struct AreaCheck {
  long number = 0;
  std::string description;  // shown safely
  std::string listing;      // the DOS name, shown safely
  std::string resolved;     // empty when not resolved
  std::string host_path;    // empty when it reaches none
  std::optional<Stop> stop;
  // Why the check cannot know what the run reads here (a FIFO, a device, ...); not opened.
  std::optional<std::string> cannot_know;
  bool scanned = false;
  LineEndStyle line_ends = LineEndStyle::kNone;
  double files = 0;
  double bytes = 0;
  std::vector<SuspiciousLine> suspicious;  // the first kSuspiciousShown
  long suspicious_total = 0;
  long suspicious_accepted = 0;  // of suspicious_total
  // The line ends first (line feeds alone, mixed), then case twins, a field too wide; the
  // suspicious lines apart.
  std::vector<Warning> warnings;
};

// Findings of a kind that the check keeps for the report's end: the rest are only counted.
constexpr std::size_t kFindingsKept = 10;

// What the report's end needs of the areas, gathered as each is done (count_area).
struct AreasSeen {
  long checked = 0;
  long stops = 0;     // stop_count's share, and so on
  long warnings = 0;  // those not accepted
  long accepted = 0;  // warnings of a kind accepted
  long unknowns = 0;
  std::optional<Stop> first_stop;  // the first area's stop, where the run would end
  // What the check cannot know of a listing before first_stop (of every one without it), as
  // "the listing of area N is why": the first kFindingsKept, and how many in all.
  std::vector<std::string> unknowns_before_stop;
  long unknowns_before_stop_total = 0;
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
  std::optional<std::string> config_cannot_know;
  bool config_read = false;
  std::string title;  // shown safely
  std::size_t title_bytes = 0;
  std::string data_dir_line;  // line 3, shown safely
  bool data_dir_is_directory = true;
  std::string bulletin_line;             // line 4, shown safely
  std::vector<Warning> config_warnings;  // lines that read as UTF-8, colour that runs on

  // The database.
  NamedFile database;
  std::optional<Stop> database_stop;
  std::optional<std::string> database_cannot_know;
  bool database_read = false;
  std::int64_t database_bytes = 0;
  long records = 0;
  std::int64_t partial_record_bytes = 0;  // a trailing part that the run drops
  // That trailing part, area numbers too wide for their column.
  std::vector<Warning> database_warnings;

  AreasSeen areas;

  // The bulletin.
  NamedFile bulletin;
  std::optional<Stop> bulletin_stop;
  std::optional<std::string> bulletin_cannot_know;  // whether its writes are taken
  std::string bulletin_how;                         // how the run would write it, when it may
  // What the run would stop with while writing the bulletin's lines (the title, the rows,
  // the totals), apart from the areas' own problems.
  std::vector<Stop> writing_stops;
  double total_files = 0;
  double total_bytes = 0;
  std::vector<Warning> totals_warnings;  // a grand total too wide for its column

  // The listings among them only when a preview is asked for (CheckOptions::preview), which
  // needs them all.
  std::vector<BoardFile> board_files;
  // The bulletin as the run would write it to a file, when asked for (CheckOptions::preview).
  Bytes preview;
};

// Given each area as the check is done with it, with the BoardCheck as it stands then: what the
// check found of the configuration, the database and the bulletin's open is all there by the
// first area.
class CheckListener {
 public:
  // false: the check goes no further, and takes no more steps of the run.
  virtual bool area_done(const BoardCheck& check, const AreaCheck& area) = 0;

 protected:
  ~CheckListener() = default;
};

struct CheckOptions {
  bool preview = false;
  std::function<void(long area, long areas)> progress;
  CheckListener* listener = nullptr;           // none: the areas are only counted
  const AcceptedWarnings* accepted = nullptr;  // none: every warning counts
  // How the listings are read ahead, as the run reads them (files/read_ahead.h); the report is
  // the same either way.
  ReadAheadMode read_ahead;
};

// Reads VESKAR.CFG, FAREA.DAT and every area's listing in the run's order, on its channels and
// under its names (run/run_plan.h). Its own error stop, one catch site, is what each step goes
// through: an error there is what the run would stop with, and is kept as the run's diagnostic
// line gives it (run/diagnostic.h), with its step and area, before the check goes on with the
// next step it can still take: a configuration that cannot be read ends the check, a database
// that cannot be read leaves out the areas and the foot, and an area's stop ends only that area.
// The bulletin is judged by plan_output (files/output_plan.h), the decision that the run's open
// acts on, and, where the run would write it in place, by whether the temporary directory can
// take the spill file (files/in_place.h).
//
// What the check cannot know, it says, and never opens: a FIFO, a character or block device
// named as VESKAR.CFG, the database or a listing, a device word that the run would read from
// (KYBD:, COM1:, COM2:; the database in records mode on SCRN:, COM1:, COM2: or LPT1: to
// LPT3:), and a bulletin that is a FIFO, a character device or a serial or printer port: what
// the run gets from them, or whether its writes are taken, depends on their other end. A
// device word that the open refuses (a printer or the screen as a listing, PIPE:) and a socket
// are opened as the run opens them, which fails before anything is read.
//
// Besides the run's stops, it warns of what gives a wrong bulletin with a normal end:
// configuration lines that read as UTF-8 (text/display.h), a configuration text whose background
// colour runs on into the next line of the bulletin (bulletin/bulletin.h), a field of the bulletin
// too wide for its column (more than 9,999 areas, an area's count or bytes, a grand total), which
// the bulletin prints in its overflow form, and a listing name that two files of one directory
// match but for letter case, with the one that the run reads (files/drives.h's rule, asked of
// a DirectoryCache of the check's own, so the run's view of the host is left as the run's).
//
// Asked for a preview, it gives the bulletin's bytes as the run would write them to a file,
// made by the bulletin's own writer (bulletin/bulletin.h) from the counts that the check found;
// they are whole only where preview_ready says so. It tells the board's own files by device and
// inode (board_files), so that the preview is never written over one of them.
//
// Give it the ReadOnlyHost (check/read_only_host.h) in place, so that nothing below it can
// write either. options.progress is called before each area with its number and the number of
// areas, options.listener after it; a listener that says stop (a report that could not be
// written) leaves the rest of the board unread, and the BoardCheck then incomplete.
BoardCheck check_board(Host& host, const CheckOptions& options = {});

// Folds one area's findings into what the BoardCheck keeps of the areas: its stop, its
// warnings and what the check cannot know of it counted, the first of each kind kept.
void count_area(AreasSeen& seen, const AreaCheck& area);

// Whether the preview is whole: the run would end normally, and the check knows every count
// (what it cannot know of the bulletin itself leaves them known). Otherwise why not, for the
// operator: the run's stop, or what the check cannot know.
bool preview_ready(const BoardCheck& check, std::string* why_not);

// How the run would end, the findings taken in the run's order: the run ends at the first stop,
// unless something that the check cannot know comes before it.
struct RunOutcome {
  // The stop that the run would end with: the first one in the run's order. nullptr when
  // there is none, and the run would end normally as far as the check can know.
  const Stop* stop = nullptr;
  // What the check cannot know that comes before that stop (or anywhere, without one), each
  // as "where: why", the areas' first kFindingsKept of them. When not empty, the run may hang
  // or end otherwise.
  std::vector<std::string> unknown;
  long unknown_total = 0;  // all of them, the areas' that are not kept too
};
RunOutcome run_outcome(const BoardCheck& check);

// 0: the run would succeed with no warning but accepted ones; 1: only warnings, or the check cannot
// know how the run ends and finds no stop; 2: the run would fail.
int check_status(const BoardCheck& check);
// The warnings not accepted, the accepted ones, the stops and what the check cannot know, each
// counted where it is found.
long warning_count(const BoardCheck& check);
long accepted_count(const BoardCheck& check);
long stop_count(const BoardCheck& check);
long unknown_count(const BoardCheck& check);

const char* line_end_style_text(LineEndStyle style);

}  // namespace veskar
