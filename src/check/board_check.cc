#include "check/board_check.h"

#include <sys/stat.h>

#include <new>
#include <utility>

#include "areas/area_record.h"
#include "areas/listing_scan.h"
#include "base/error.h"
#include "bulletin/bulletin.h"
#include "config/config.h"
#include "files/channels.h"
#include "files/host.h"
#include "files/output_plan.h"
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
    return Stop{error_number(e.code), std::move(text)};
  } catch (const std::bad_alloc&) {
    return Stop{error_number(ErrorCode::kOutOfMemory), "error 7 (Out of memory)"};
  }
}

// A step whose failure leaves nothing to report, such as closing a file that was only read.
template <typename Call>
void quietly(Call call) {
  stopped({}, call);
}

// The bulletin's lines go nowhere: they are made only for the errors that making them raises.
class NoSink final : public LineSink {
 public:
  void write(const Bytes&, bool) override {}
};

// Where an input open of `name` would lead, looked at without opening anything: the names for
// the report, and a reason not to open it at all (a device word, or a host node that is no
// file or directory: a FIFO could hold the check, a device could change). Raises the name
// rules' errors, which the open would raise first.
std::optional<std::string> look_before_opening(const Bytes& name, NamedFile& names) {
  if (name.empty()) return std::nullopt;  // the open refuses it
  // Found as the run's own open finds it, through the listings that the run keeps.
  const InputLook look = locate_input(name);
  if (look.where.device != nullptr) return "the device " + shown_name(name) + " (not opened)";
  names.resolved = shown_name(look.where.resolved);
  if (!look.where.host_path) return std::nullopt;
  names.host_path = shown_host_path(*look.where.host_path);
  if (!look.found) return std::nullopt;  // the open says why
  const HostStat& st = *look.found;
  if (S_ISFIFO(st.mode)) return "a FIFO (not opened)";
  if (S_ISCHR(st.mode)) return "a character device (not opened)";
  if (S_ISBLK(st.mode)) return "a block device (not opened)";
  if (S_ISSOCK(st.mode)) return "a socket (not opened)";
  return std::nullopt;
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
  NoSink sink;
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

// The listing, looked at and, unless it is not to be opened, scanned as the run scans it.
void look_at_listing(const StopFacts& facts, AreaLook& a, SuspiciousLines& watch) {
  AreaCheck& area = a.area;
  area.description = shown_name(a.texts.areaDescription);
  area.listing = shown_name(a.texts.listingPath);
  NamedFile names;
  area.stop =
      stopped(facts, [&] { area.not_opened = look_before_opening(a.texts.listingPath, names); });
  area.resolved = names.resolved;
  area.host_path = names.host_path;
  if (area.stop || area.not_opened) return;
  LineEnds ends;
  area.stop = stopped(
      facts, [&] { a.tally = scan_listing(a.texts.listingPath, kListingChannel, &ends, &watch); });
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
// listing that it does not open.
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
      look_at_listing(facts, a, watch);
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

void check_area(Look& look, long number) {
  AreaLook a;
  a.area.number = number;
  SuspiciousLines watch(a.area.suspicious);
  for (const Step step : kStepsOfAnArea) {
    look_at_area(step, look, a, watch);
    if (a.area.stop || a.area.not_opened) break;
  }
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
      std::optional<std::string> not_opened;
      check.config_stop =
          stopped(facts, [&] { not_opened = look_before_opening(kConfigFileName, check.config); });
      if (not_opened) {
        check.config_stop = Stop{0, "VESKAR.CFG is " + *not_opened};
        return false;
      }
      if (!check.config_stop) {
        check.config_stop =
            stopped(facts, [&] { open_channel(kConfigFileName, kConfigChannel, Mode::kInput); });
      }
      return !check.config_stop;
    }
    case Step::kReadConfig:
      check.config_stop = stopped(facts, [&] { look.config = read_config_lines(kConfigChannel); });
      if (check.config_stop) quietly([] { close_channels({kConfigChannel}); });
      return !check.config_stop;
    case Step::kCloseConfig:
      quietly([] { close_channels({kConfigChannel}); });
      check.config_read = true;
      check.title = shown_name(look.config.titleText());
      check.title_bytes = look.config.titleText().size();
      check.data_dir_line = shown_name(look.config.areaDataDir());
      check.data_dir_is_directory = names_a_directory(look.config.areaDataDir());
      check.bulletin_line = shown_name(look.config.bulletinBase());
      look.texts = bulletin_texts(look.config);
      return true;
    case Step::kOpenDatabase: {
      // Read as the run reads it.
      Bytes database;
      check.database_stop = stopped(facts, [&] {
        database = database_name(look.config);
        check.database.given = shown_name(database);
        check.database_not_opened = look_before_opening(database, check.database);
      });
      if (!check.database_stop && !check.database_not_opened) {
        check.database_stop = stopped(
            facts, [&] { open_records_read_only(database, kDatabaseChannel, kRecordLength); });
      }
      return true;
    }
    case Step::kCountRecords:
      if (check.database_stop || check.database_not_opened) return true;
      check.database_stop = stopped(facts, [&] {
        const std::int32_t length = file_length(kDatabaseChannel);
        check.database_bytes = length;
        check.records = static_cast<long>(count_records(length));
        check.partial_record_bytes = length % kRecordLength;
      });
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
        if (plan.refusal) raise(*plan.refusal, plan.context);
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

BoardCheck check_board() {
  Look look;
  std::string cwd;
  if (host().getcwd(&cwd) >= 0) look.check.directory = shown_host_path(cwd);
  for (const Step step : kStepsBeforeAreas) {
    if (!look_at(step, look)) return std::move(look.check);
  }
  if (look.check.database_read) {
    for (long n = kFirstArea; n <= look.check.records; ++n) check_area(look, n);
    look.check.total_files = look.grand.count;
    look.check.total_bytes = look.grand.bytes;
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
  if (check.database_not_opened) ++n;
  if (check.partial_record_bytes != 0) ++n;
  for (const AreaCheck& a : check.areas) {
    if (a.not_opened) ++n;
    if (a.line_ends == LineEndStyle::kLineFeedsAlone || a.line_ends == LineEndStyle::kMixed) ++n;
    n += a.suspicious_total;
  }
  return n;
}

int check_status(const BoardCheck& check) {
  if (stop_count(check) > 0) return 2;
  if (warning_count(check) > 0) return 1;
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
