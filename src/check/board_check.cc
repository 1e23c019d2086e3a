#include "check/board_check.h"

#include <sys/stat.h>

#include <new>
#include <utility>

#include "areas/area_record.h"
#include "areas/listing_scan.h"
#include "base/error.h"
#include "base/path_parts.h"
#include "bulletin/bulletin.h"
#include "config/config.h"
#include "files/channels.h"
#include "files/drives.h"
#include "files/host.h"
#include "files/in_place.h"
#include "files/outcomes.h"
#include "files/output_plan.h"
#include "format/picture.h"
#include "run/diagnostic.h"
#include "run/run_plan.h"
#include "run/statistics_run.h"
#include "run/steps.h"
#include "text/display.h"

namespace veskar {

namespace {

constexpr char kDiagnosticPrefix[] = "veskar: ";

// The check's own error stop, its only catch site: one step of the check, and what it raises
// is what the run would stop with at that step, as the run's diagnostic line tells it.
template <typename Call>
std::optional<Stop> stopped(const StopFacts& facts, Call call) {
  try {
    call();
    return std::nullopt;
  } catch (const Error& e) {
    std::string text = diagnostic_line(e, facts);
    if (text.rfind(kDiagnosticPrefix, 0) == 0) text.erase(0, sizeof kDiagnosticPrefix - 1);
    return Stop{error_number(e.code), std::move(text), facts.step, facts.area};
  } catch (const std::bad_alloc&) {
    return Stop{error_number(ErrorCode::kOutOfMemory), "error 7 (Out of memory)", facts.step,
                facts.area};
  }
}

// A step whose failure leaves nothing to report, such as closing a file that was only read.
template <typename Call>
void quietly(Call call) {
  stopped({}, call);
}

// The bulletin's lines, made for the errors that making them raises, and kept as a file of
// the run's would hold them when a preview is asked for.
class PreviewSink final : public LineSink {
 public:
  explicit PreviewSink(Bytes* kept) : kept_(kept) {}
  void write(const Bytes& part, bool end_line) override {
    if (kept_ == nullptr) return;
    kept_->append(part);
    if (end_line) kept_->append(kFileLineEnd);
  }

 private:
  Bytes* kept_;
};

// A figure of the bulletin that is too wide for its column: the picture's overflow form.
bool overflows(const Bytes& picture, double value) {
  const Bytes text = pictured_number(picture, value);
  return !text.empty() && text[0] == '%';
}

void note_board_file(std::vector<BoardFile>& files, std::string what, const HostStat& st) {
  files.push_back(BoardFile{std::move(what), st.dev, st.ino, {}});
}

// The bulletin as the run would reach it: the file when it is there, else its directory and
// the name that the run would create in it.
void note_bulletin(std::vector<BoardFile>& files, const std::string& host_path) {
  HostStat st;
  if (host().stat(host_path, &st) == 0) {
    note_board_file(files, "the board's bulletin", st);
  } else if (host().stat(directory_of(host_path), &st) == 0) {
    files.push_back(BoardFile{"the board's bulletin", st.dev, st.ino, last_component(host_path)});
  }
}

// U+XXXX of one well-formed UTF-8 character.
std::string code_point_text(const std::string& character) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(character[i]); };
  std::uint32_t value = 0;
  if (character.size() == 2) value = byte(0) & 0x1Fu;
  if (character.size() == 3) value = byte(0) & 0x0Fu;
  if (character.size() == 4) value = byte(0) & 0x07u;
  for (std::size_t i = 1; i < character.size(); ++i) value = (value << 6) | (byte(i) & 0x3Fu);
  std::string out = "U+";
  const int digits = value > 0xFFFF ? 6 : 4;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
  return out;
}

// A configuration line saved as UTF-8: what the operator wrote, what the bulletin shows, how
// to convert it, and what code page 437 cannot hold.
std::optional<Warning> utf8_warning(int number, const Bytes& line) {
  std::vector<std::string> missing;
  if (!reads_as_utf8(line, &missing)) return std::nullopt;
  std::string text = "warning: line " + std::to_string(number) + " \"" + shown_host_path(line) +
                     "\" reads as UTF-8 (a Linux editor's): the bulletin shows \"" +
                     shown_name(line) +
                     "\"; save VESKAR.CFG in code page 437: iconv -f UTF-8 -t CP437 VESKAR.CFG "
                     "> VESKAR.NEW && mv VESKAR.NEW VESKAR.CFG";
  if (!missing.empty()) {
    text += "; code page 437 has no ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i > 0) text += ", ";
      text += missing[i] + " (" + code_point_text(missing[i]) + ")";
    }
    text += ": replace " + std::string(missing.size() == 1 ? "it" : "them") +
            " first, or iconv stops there";
  }
  return Warning{"utf8", number, std::move(text)};
}

std::string figure_text(const Bytes& picture, double value) {
  return shown_name(pictured_number(picture, value));
}

// Whether an open of the device in this mode is refused by the device table alone, before any
// host call: a word with nothing behind it here (PIPE:), or a mode the device does not take.
// The open itself raises the refusal, with the run's context; a device it accepts is read or
// written at its other end's pace, which the check cannot know.
bool device_refuses(const Device& d, Mode mode) {
  const bool accepted = mode == Mode::kInput    ? d.input
                        : mode == Mode::kOutput ? d.output
                                                : d.records;
  return !d.exists() || !accepted;
}

std::string device_text(const Bytes& name, const Device& d) {
  const std::string node = d.host_node != nullptr ? d.host_node
                           : d.input              ? "standard input"
                                                  : "standard output";
  return "the device " + shown_name(name) + " (" + node + ")";
}

// Where an input open of `name` in `mode` would lead, looked at without opening anything: the
// names for the report, and why the check cannot know what the run would read there, when it
// cannot. Then it is not to be opened: a FIFO could hold the check, a device could change.
// Nothing: the open can be made as the run makes it (a socket or a refused device word fails
// there at once). Raises the name rules' errors, which the open would raise first.
std::optional<std::string> look_before_opening(const Bytes& name, Mode mode, NamedFile& names,
                                               InputLook* seen = nullptr) {
  if (name.empty()) return std::nullopt;  // the open refuses it
  // Found as the run's own open finds it, through the listings that the run keeps.
  const InputLook look = locate_input(name);
  if (seen != nullptr) *seen = look;
  if (const Device* d = look.where.device) {
    if (device_refuses(*d, mode)) return std::nullopt;
    return device_text(name, *d) + ": what the run reads depends on what comes from it";
  }
  names.resolved = shown_name(look.where.resolved);
  if (!look.where.host_path) return std::nullopt;
  names.host_path = shown_host_path(*look.where.host_path);
  if (!look.found) return std::nullopt;  // the open says why
  const HostStat& st = *look.found;
  if (S_ISFIFO(st.mode))
    return "a FIFO: the run waits for a writer and reads what it sends, until it closes";
  if (S_ISCHR(st.mode))
    return "a character device: the run reads what it gives, which may never end (/dev/zero)";
  if (S_ISBLK(st.mode)) return "a block device: the run reads the whole device";
  return std::nullopt;
}

// Why the check cannot know whether the bulletin's writes are taken, where it cannot: a FIFO
// (without a reader the open fails with 68; a reader that stops reading holds the run), a
// character device (/dev/full refuses every write), a serial or printer port. Nothing for a
// file, and for the standard output that SCRN: and CONS: write.
std::optional<std::string> stream_unknown(const OutputPlan& plan) {
  if (plan.device != nullptr) {
    if (plan.device->standard_descriptor >= 0) return std::nullopt;
    return device_text(plan.context.given_name, *plan.device) +
           ": whether it takes the bulletin depends on the device";
  }
  HostStat st;
  if (host().stat(plan.host_path, &st) != 0) return std::nullopt;
  if (S_ISFIFO(st.mode)) {
    return "a FIFO: without a reader the run stops with error 68, and a reader that stops "
           "reading holds it";
  }
  if (S_ISCHR(st.mode)) {
    return "a character device: whether it takes the bulletin depends on the device "
           "(/dev/full takes nothing)";
  }
  return std::nullopt;
}

// What the run's open of a stream that the kernel refuses to open raises, for a socket: a
// socket is opened by no one, so the open's "device not there" is certain.
void raise_if_socket(const OutputPlan& plan) {
  HostStat st;
  if (plan.device != nullptr || host().stat(plan.host_path, &st) != 0 || !S_ISSOCK(st.mode)) return;
  ErrorContext context = plan.context;
  context.host_errno = ENXIO;
  raise(ErrorCode::kDeviceUnavailable, context);
}

// A bulletin written in place waits in a spill file of the temporary directory, which the run
// creates at the open: a directory that cannot take it fails the open as the run's would.
void raise_if_no_spill_file(const OutputPlan& plan) {
  const bool in_place = plan.how == OutputPlan::How::kWriteInPlace ||
                        (plan.how == OutputPlan::How::kCreate && plan.through_link);
  if (!in_place) return;
  const int r = spill_directory_refusal();
  if (r == 0) return;
  ErrorContext context = plan.context;
  context.host_errno = -r;
  raise(temporary_file_error(-r), context);
}

LineEndStyle style_of(const LineEnds& ends) {
  if (ends.carriage_return && ends.lone_line_feed) return LineEndStyle::kMixed;
  if (ends.lone_line_feed) return LineEndStyle::kLineFeedsAlone;
  if (ends.carriage_return) return LineEndStyle::kCrLf;
  return LineEndStyle::kNone;
}

StopFacts facts_at(Step step, long area, const ConfigLines* config) {
  StopFacts facts;
  facts.step = step;
  facts.area = area;
  if (config != nullptr) {
    facts.data_dir_line = config->areaDataDir();
    facts.bulletin_line = config->bulletinBase();
  }
  return facts;
}

// What the check has found out so far, passed from step to step as the run passes its values.
struct Look {
  BoardCheck check;
  ConfigLines config;  // once read
  BulletinTexts texts;
  PreviewSink sink{nullptr};
  // The listings' directories, as the check looks for case twins in them: its own, so that the
  // run's view of the host stays as the run would have it.
  DirectoryCache twins;
  float centre_column = 0;
  AreaTally grand;
};

// What one area's steps pass on.
struct AreaLook {
  AreaCheck area;
  AreaRecord record = {};
  AreaTexts texts;
  AreaTally tally;
};

void note_writing_stop(Look& look, std::optional<Stop> stop) {
  if (stop) look.check.writing_stops.push_back(std::move(*stop));
}

// Files of one directory that the listing name matches but for case: the one that the run
// reads (the host path found as the run finds it) and the others.
void look_for_case_twins(Look& look, AreaCheck& area, const std::string& host_path) {
  const std::string chosen = last_component(host_path);
  const std::vector<std::string> all = look.twins.matches(host(), directory_of(host_path), chosen);
  if (all.size() < 2) return;
  std::string others;
  for (const std::string& name : all) {
    if (name == chosen) continue;
    others += (others.empty() ? "" : ", ") + shown_host_path(name);
  }
  area.warnings.push_back(
      {"case_twins", 0,
       "warning: files that differ only in case match the listing name: the run reads " +
           shown_host_path(chosen) +
           " (the exact spelling first, else the first in byte order), not " + others});
}

// The listing, looked at and, unless it is not to be opened, scanned as the run scans it.
void look_at_listing(const StopFacts& facts, Look& look, AreaLook& a, SuspiciousLines& watch) {
  AreaCheck& area = a.area;
  area.description = shown_name(a.texts.areaDescription);
  area.listing = shown_name(a.texts.listingPath);
  NamedFile names;
  InputLook seen;
  area.stop = stopped(facts, [&] {
    area.cannot_know = look_before_opening(a.texts.listingPath, Mode::kInput, names, &seen);
  });
  area.resolved = names.resolved;
  area.host_path = names.host_path;
  if (seen.found) {
    note_board_file(look.check.board_files, "the listing of area " + std::to_string(area.number),
                    *seen.found);
  }
  if (area.stop || area.cannot_know) return;
  if (seen.found && S_ISREG(seen.found->mode) && seen.where.host_path)
    look_for_case_twins(look, area, *seen.where.host_path);
  LineEnds ends;
  // The scan notes the line that its stop is told with, as the run's does.
  StopFacts scanning = facts;
  scanning.listing = a.texts.listingPath;
  area.stop = stopped(scanning, [&] {
    a.tally = scan_listing(a.texts.listingPath, kListingChannel, &ends, &watch, 0,
                           &scanning.listing_line);
  });
  // A scan that stopped half-way leaves the listing open; the next area's needs the channel.
  if (area.stop) {
    quietly([] { close_channels({kListingChannel}); });
    return;
  }
  area.scanned = true;
  area.line_ends = style_of(ends);
  area.files = a.tally.count;
  area.bytes = a.tally.bytes;
}

// One of an area's steps. The run takes none after a stop, and the check none after a
// listing that it cannot know.
void look_at_area(Step step, Look& look, AreaLook& a, SuspiciousLines& watch) {
  AreaCheck& area = a.area;
  const StopFacts facts = facts_at(step, area.number, &look.config);
  switch (step) {
    case Step::kReadRecord:
      area.stop = stopped(facts, [&] {
        read_record(kDatabaseChannel, static_cast<std::int32_t>(area.number), a.record,
                    kRecordLength);
      });
      break;
    case Step::kAreaTexts:
      area.stop = stopped(facts, [&] { a.texts = take_area_texts(a.record); });
      break;
    case Step::kListingScan:
      look_at_listing(facts, look, a, watch);
      break;
    case Step::kAreaRow:
      area.stop = stopped(facts, [&] {
        write_area_row(look.sink, look.texts, static_cast<float>(area.number),
                       a.texts.paddedDescription, a.tally.count, a.tally.bytes);
      });
      break;
    case Step::kGrandTotals:
      area.stop = stopped(facts, [&] { add_to_grand_totals(look.grand, a.tally); });
      break;
    default:  // not an area's step
      break;
  }
}

// An area's count or bytes too wide for the row's columns.
void look_for_wide_figures(AreaCheck& area) {
  const struct {
    const char* what;
    const Bytes& picture;
    double value;
  } figures[] = {{"file count", kAreaCountPicture, area.files},
                 {"byte total", kBytesPicture, area.bytes}};
  for (const auto& f : figures) {
    if (!overflows(f.picture, f.value)) continue;
    area.warnings.push_back({"overflow", 0,
                             std::string("warning: the ") + f.what + " is too wide for its " +
                                 std::to_string(f.picture.size()) +
                                 " columns: the bulletin shows " + figure_text(f.picture, f.value) +
                                 " and pushes the rest of the row right"});
  }
}

void check_area(Look& look, long number) {
  AreaLook a;
  a.area.number = number;
  SuspiciousLines watch(a.area.suspicious);
  for (const Step step : kStepsOfAnArea) {
    look_at_area(step, look, a, watch);
    if (a.area.stop || a.area.cannot_know) break;
  }
  if (a.area.scanned && !a.area.stop) look_for_wide_figures(a.area);
  a.area.suspicious_total = watch.count();
  look.check.areas.push_back(std::move(a.area));
}

// One step outside the areas; false when the check can go no further (the configuration was
// not read).
bool look_at(Step step, Look& look) {
  BoardCheck& check = look.check;
  const ConfigLines* config = check.config_read ? &look.config : nullptr;
  const StopFacts facts = facts_at(step, 0, config);
  switch (step) {
    case Step::kOpenConfig: {
      check.config.given = shown_name(kConfigFileName);
      check.config_stop = stopped(facts, [&] {
        InputLook seen;
        check.config_cannot_know =
            look_before_opening(kConfigFileName, Mode::kInput, check.config, &seen);
        if (seen.found) note_board_file(check.board_files, "VESKAR.CFG", *seen.found);
      });
      if (check.config_cannot_know) return false;
      if (!check.config_stop) {
        check.config_stop =
            stopped(facts, [&] { open_channel(kConfigFileName, kConfigChannel, Mode::kInput); });
      }
      return !check.config_stop;
    }
    case Step::kReadConfig: {
      // The read counts its lines into the facts that its stop is told with.
      StopFacts reading = facts;
      check.config_stop = stopped(reading, [&] {
        look.config = read_config_lines(kConfigChannel, &reading.config_lines_read);
      });
      if (check.config_stop) quietly([] { close_channels({kConfigChannel}); });
      return !check.config_stop;
    }
    case Step::kCloseConfig:
      quietly([] { close_channels({kConfigChannel}); });
      check.config_read = true;
      check.title = shown_name(look.config.titleText());
      check.title_bytes = look.config.titleText().size();
      check.data_dir_line = shown_name(look.config.areaDataDir());
      check.data_dir_is_directory = names_a_directory(look.config.areaDataDir());
      check.bulletin_line = shown_name(look.config.bulletinBase());
      look.texts = bulletin_texts(look.config);
      for (int i = 0; i < kConfigLineCount; ++i) {
        if (auto w = utf8_warning(i + 1, look.config.line[i]))
          check.config_warnings.push_back(std::move(*w));
      }
      return true;
    case Step::kOpenDatabase: {
      // Read as the run reads it.
      Bytes database;
      check.database_stop = stopped(facts, [&] {
        database = database_name(look.config);
        check.database.given = shown_name(database);
        InputLook seen;
        check.database_cannot_know =
            look_before_opening(database, Mode::kRecords, check.database, &seen);
        if (seen.found) note_board_file(check.board_files, "FAREA.DAT", *seen.found);
      });
      if (!check.database_stop && !check.database_cannot_know) {
        check.database_stop = stopped(
            facts, [&] { open_records_read_only(database, kDatabaseChannel, kRecordLength); });
      }
      return true;
    }
    case Step::kCountRecords:
      if (check.database_stop || check.database_cannot_know) return true;
      check.database_stop = stopped(facts, [&] {
        const std::int32_t length = file_length(kDatabaseChannel);
        check.database_bytes = length;
        check.records = static_cast<long>(count_records(length));
        check.partial_record_bytes = length % kRecordLength;
      });
      if (!check.database_stop &&
          overflows(kAreaNumberPicture, static_cast<float>(check.records))) {
        check.database_warnings.push_back(
            {"overflow", 0,
             "warning: more than 9,999 areas: from area 10000 to area " +
                 std::to_string(check.records) +
                 " the number is too wide for its 4 columns: the bulletin shows " +
                 figure_text(kAreaNumberPicture, 10000.0) +
                 " and pushes the rest of the row right"});
      }
      check.database_read = !check.database_stop;
      return true;
    case Step::kOpenBulletin:
      // The decision that the run's open acts on, which writes nothing.
      check.bulletin_stop = stopped(facts, [&] {
        const Bytes name = bulletin_name(look.config);
        check.bulletin.given = shown_name(name);
        const OutputPlan plan = plan_output(name);
        check.bulletin.resolved = shown_name(plan.context.resolved_name);
        check.bulletin.host_path = shown_host_path(plan.host_path);
        if (plan.device == nullptr) note_bulletin(check.board_files, plan.host_path);
        if (plan.refusal) raise(*plan.refusal, plan.context);
        raise_if_socket(plan);
        raise_if_no_spill_file(plan);
        if (plan.how == OutputPlan::How::kStream) check.bulletin_cannot_know = stream_unknown(plan);
        switch (plan.how) {
          case OutputPlan::How::kReplace:
            check.bulletin_how = "replaced: written beside it and renamed over it";
            break;
          case OutputPlan::How::kWriteInPlace:
            check.bulletin_how = "written in place";
            break;
          case OutputPlan::How::kStream:
            check.bulletin_how = "written as a stream (a device or a FIFO)";
            break;
          case OutputPlan::How::kCreate:
            check.bulletin_how = "created";
            break;
        }
      });
      return true;
    // The bulletin's lines, made as the run makes them, for the errors of their texts.
    case Step::kCentreColumn:
      note_writing_stop(look, stopped(facts, [&] {
                          look.centre_column = centre_column(look.config.titleText());
                        }));
      return true;
    case Step::kHeadLines:
      note_writing_stop(look, stopped(facts, [&] {
                          write_bulletin_head(look.sink, look.texts, look.centre_column);
                        }));
      return true;
    case Step::kFoot:
      if (!check.database_read) return true;
      note_writing_stop(look, stopped(facts, [&] {
                          write_bulletin_foot(look.sink, look.texts, look.grand.count,
                                              look.grand.bytes);
                        }));
      return true;
    case Step::kClose:
      quietly([] { close_all(); });
      return true;
    case Step::kStartUp:  // the check has no start-up of the run's
    case Step::kBanner:   // and shows no banner
    case Step::kEnd:
      return true;
    case Step::kReadRecord:  // an area's steps: look_at_area
    case Step::kAreaTexts:
    case Step::kListingScan:
    case Step::kAreaRow:
    case Step::kGrandTotals:
      return true;
  }
  return true;
}

}  // namespace

BoardCheck check_board(const CheckOptions& options) {
  Look look;
  if (options.preview) look.sink = PreviewSink(&look.check.preview);
  std::string cwd;
  if (host().getcwd(&cwd) >= 0) look.check.directory = shown_host_path(cwd);
  for (const Step step : kStepsBeforeAreas) {
    if (!look_at(step, look)) return std::move(look.check);
  }
  if (look.check.database_read) {
    for (long n = kFirstArea; n <= look.check.records; ++n) {
      if (options.progress) options.progress(n, look.check.records);
      check_area(look, n);
    }
    BoardCheck& check = look.check;
    check.total_files = look.grand.count;
    check.total_bytes = look.grand.bytes;
    const struct {
      const char* what;
      const Bytes& picture;
      double value;
    } totals[] = {{"file count", kGrandCountPicture, check.total_files},
                  {"byte total", kBytesPicture, check.total_bytes}};
    for (const auto& t : totals) {
      if (!overflows(t.picture, t.value)) continue;
      check.totals_warnings.push_back(
          {"overflow", 0,
           std::string("warning: the grand ") + t.what + " is too wide for its " +
               std::to_string(t.picture.size()) + " columns: the bulletin shows " +
               figure_text(t.picture, t.value) + " and pushes the rest of the line right"});
    }
  }
  for (const Step step : kStepsAfterAreas) look_at(step, look);
  return std::move(look.check);
}

long stop_count(const BoardCheck& check) {
  long n = 0;
  if (check.config_stop) ++n;
  if (check.database_stop) ++n;
  if (check.bulletin_stop) ++n;
  n += static_cast<long>(check.writing_stops.size());
  for (const AreaCheck& a : check.areas) {
    if (a.stop) ++n;
  }
  return n;
}

long warning_count(const BoardCheck& check) {
  long n = 0;
  if (check.partial_record_bytes != 0) ++n;
  const auto count = [](const std::vector<Warning>& w) { return static_cast<long>(w.size()); };
  n += count(check.config_warnings) + count(check.database_warnings) + count(check.totals_warnings);
  for (const AreaCheck& a : check.areas) {
    if (a.line_ends == LineEndStyle::kLineFeedsAlone || a.line_ends == LineEndStyle::kMixed) ++n;
    n += a.suspicious_total + count(a.warnings);
  }
  return n;
}

bool preview_ready(const BoardCheck& check, std::string* why_not) {
  const RunOutcome outcome = run_outcome(check);
  if (outcome.stop != nullptr) {
    *why_not = "the run would stop: veskar: " + outcome.stop->text;
    return false;
  }
  std::optional<std::string> unknown = check.config_cannot_know     ? check.config_cannot_know
                                       : check.database_cannot_know ? check.database_cannot_know
                                                                    : std::nullopt;
  if (unknown) {
    *why_not = "the check cannot know the counts: " +
               std::string(check.config_cannot_know ? "VESKAR.CFG is " : "the database is ") +
               *unknown;
    return false;
  }
  for (const AreaCheck& a : check.areas) {
    if (a.cannot_know) {
      *why_not = "the check cannot know the counts: the listing of area " +
                 std::to_string(a.number) + " is " + *a.cannot_know;
      return false;
    }
  }
  if (!check.config_read || !check.database_read) {
    *why_not = "the check could not read the board";
    return false;
  }
  return true;
}

long unknown_count(const BoardCheck& check) {
  long n = 0;
  if (check.config_cannot_know) ++n;
  if (check.database_cannot_know) ++n;
  if (check.bulletin_cannot_know) ++n;
  for (const AreaCheck& a : check.areas) {
    if (a.cannot_know) ++n;
  }
  return n;
}

RunOutcome run_outcome(const BoardCheck& check) {
  RunOutcome outcome;
  // Each finding in the run's order; false once the run's stop is found.
  // Pointers into check, which outlives the outcome.
  auto stop_at = [&](const std::optional<Stop>& stop) {
    if (stop) outcome.stop = &*stop;
    return outcome.stop == nullptr;
  };
  auto unknown_at = [&](const std::string& where, const std::optional<std::string>& why) {
    if (why) outcome.unknown.push_back(where + " is " + *why);
  };
  auto writing_stops_at = [&](bool in_the_head) {
    for (const Stop& s : check.writing_stops) {
      if ((s.step < Step::kReadRecord) == in_the_head) {
        outcome.stop = &s;
        return false;
      }
    }
    return true;
  };
  unknown_at("VESKAR.CFG", check.config_cannot_know);
  if (!stop_at(check.config_stop)) return outcome;
  unknown_at("the database", check.database_cannot_know);
  if (!stop_at(check.database_stop)) return outcome;
  unknown_at("the bulletin", check.bulletin_cannot_know);
  if (!stop_at(check.bulletin_stop) || !writing_stops_at(true)) return outcome;
  for (const AreaCheck& a : check.areas) {
    unknown_at("the listing of area " + std::to_string(a.number), a.cannot_know);
    if (!stop_at(a.stop)) return outcome;
  }
  writing_stops_at(false);
  return outcome;
}

int check_status(const BoardCheck& check) {
  if (stop_count(check) > 0) return 2;
  if (warning_count(check) > 0 || unknown_count(check) > 0) return 1;
  return 0;
}

const char* line_end_style_text(LineEndStyle style) {
  switch (style) {
    case LineEndStyle::kNone:
      return "none";
    case LineEndStyle::kCrLf:
      return "CR LF";
    case LineEndStyle::kLineFeedsAlone:
      return "LF alone";
    case LineEndStyle::kMixed:
      return "mixed";
  }
  return "";
}

}  // namespace veskar
