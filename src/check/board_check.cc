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
#include "files/drives.h"
#include "files/host.h"
#include "files/names.h"
#include "files/output_plan.h"
#include "run/diagnostic.h"
#include "run/statistics_run.h"
#include "run/steps.h"
#include "text/display.h"

namespace veskar {

namespace {

// The run's channels, so that every open meets what the run's would.
constexpr int kConfigChannel = 1;
constexpr int kDatabaseChannel = 1;
constexpr int kListingChannel = 3;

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
  if (classify_name(name) != nullptr) return "the device " + shown_name(name) + " (not opened)";
  const DriveMap drives = drives_from_host(host());
  const Bytes resolved = resolve_name(name, drives.state);
  names.resolved = shown_name(resolved);
  const std::optional<std::string> path = host_path(resolved, drives, host());
  if (!path) return std::nullopt;
  names.host_path = shown_host_path(*path);
  HostStat st;
  if (host().stat(*path, &st) != 0) return std::nullopt;  // the open says why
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

void check_area(BoardCheck& check, long number, const ConfigLines& config,
                const BulletinTexts& texts, NoSink& sink, AreaTally& grand) {
  AreaCheck area;
  area.number = number;
  AreaRecord record = {};
  AreaTexts area_texts;
  std::optional<Stop>& stop = area.stop;
  stop = stopped(facts_at(Step::kReadRecord, number, &config), [&] {
    read_record(kDatabaseChannel, static_cast<std::int32_t>(number), record, kRecordLength);
  });
  if (!stop) {
    stop = stopped(facts_at(Step::kAreaTexts, number, &config),
                   [&] { area_texts = take_area_texts(record); });
  }
  if (!stop) {
    Bytes description = area_texts.areaDescription;
    area.description = shown_name(description);
    area.listing = shown_name(area_texts.listingPath);
    NamedFile names;
    stop = stopped(facts_at(Step::kListingScan, number, &config),
                   [&] { area.not_opened = look_before_opening(area_texts.listingPath, names); });
    area.resolved = names.resolved;
    area.host_path = names.host_path;
  }
  AreaTally tally;
  SuspiciousLines watch(area.suspicious);
  if (!stop && !area.not_opened) {
    LineEnds ends;
    stop = stopped(facts_at(Step::kListingScan, number, &config), [&] {
      tally = scan_listing(area_texts.listingPath, kListingChannel, &ends, &watch);
    });
    // A scan that stopped half-way leaves the listing open; the next area's needs the channel.
    if (stop) quietly([] { close_channels({kListingChannel}); });
    if (!stop) {
      area.scanned = true;
      area.line_ends = style_of(ends);
      area.files = tally.count;
      area.bytes = tally.bytes;
    }
  }
  area.suspicious_total = watch.count();
  if (area.scanned) {
    stop = stopped(facts_at(Step::kAreaRow, number, &config), [&] {
      write_area_row(sink, texts, static_cast<float>(number), area_texts.paddedDescription,
                     tally.count, tally.bytes);
    });
  }
  if (area.scanned && !stop) {
    stop = stopped(facts_at(Step::kGrandTotals, number, &config),
                   [&] { add_to_grand_totals(grand, tally); });
  }
  check.areas.push_back(std::move(area));
}

}  // namespace

BoardCheck check_board() {
  BoardCheck check;
  std::string cwd;
  if (host().getcwd(&cwd) >= 0) check.directory = shown_host_path(cwd);

  // The configuration, as the run reads it.
  ConfigLines config;
  check.config.given = shown_name(kConfigFileName);
  std::optional<std::string> not_opened;
  check.config_stop = stopped(facts_at(Step::kOpenConfig, 0, nullptr), [&] {
    not_opened = look_before_opening(kConfigFileName, check.config);
  });
  if (not_opened) {
    check.config_stop = Stop{0, "VESKAR.CFG is " + *not_opened};
    return check;
  }
  if (!check.config_stop) {
    check.config_stop = stopped(facts_at(Step::kOpenConfig, 0, nullptr), [&] {
      open_channel(kConfigFileName, kConfigChannel, Mode::kInput);
    });
  }
  if (!check.config_stop) {
    check.config_stop = stopped(facts_at(Step::kReadConfig, 0, nullptr),
                                [&] { config = read_config_lines(kConfigChannel); });
    quietly([] { close_channels({kConfigChannel}); });
  }
  if (check.config_stop) return check;
  check.config_read = true;
  check.title = shown_name(config.titleText());
  check.title_bytes = config.titleText().size();
  check.data_dir_line = shown_name(config.areaDataDir());
  check.data_dir_is_directory = names_a_directory(config.areaDataDir());
  check.bulletin_line = shown_name(config.bulletinBase());
  const BulletinTexts texts = bulletin_texts(config);

  // The bulletin: the decision that the run's open acts on, which writes nothing.
  check.bulletin_stop = stopped(facts_at(Step::kOpenBulletin, 0, &config), [&] {
    const Bytes name = join(config.bulletinBase(), kBulletinExtension);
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

  // The head, made as the run makes it, for the errors of the title.
  NoSink sink;
  if (std::optional<Stop> s = stopped(facts_at(Step::kHeadLines, 0, &config), [&] {
        write_bulletin_head(sink, texts, centre_column(config.titleText()));
      })) {
    check.writing_stops.push_back(std::move(*s));
  }

  // The database, read as the run reads it.
  const Bytes database = join(config.areaDataDir(), kDatabaseFileName);
  check.database.given = shown_name(database);
  check.database_stop = stopped(facts_at(Step::kOpenDatabase, 0, &config), [&] {
    check.database_not_opened = look_before_opening(database, check.database);
  });
  if (!check.database_stop && !check.database_not_opened) {
    check.database_stop = stopped(facts_at(Step::kOpenDatabase, 0, &config), [&] {
      open_records_read_only(database, kDatabaseChannel, kRecordLength);
    });
  }
  if (!check.database_stop && !check.database_not_opened) {
    check.database_stop = stopped(facts_at(Step::kCountRecords, 0, &config), [&] {
      const std::int32_t length = file_length(kDatabaseChannel);
      check.database_bytes = length;
      check.records = static_cast<long>(count_records(length));
      check.partial_record_bytes = length % kRecordLength;
    });
  }
  if (!check.database_stop && !check.database_not_opened) {
    check.database_read = true;
    AreaTally grand;
    for (long n = 1; n <= check.records; ++n) check_area(check, n, config, texts, sink, grand);
    check.total_files = grand.count;
    check.total_bytes = grand.bytes;
    if (std::optional<Stop> s = stopped(facts_at(Step::kFoot, 0, &config), [&] {
          write_bulletin_foot(sink, texts, grand.count, grand.bytes);
        })) {
      check.writing_stops.push_back(std::move(*s));
    }
  }
  quietly([] { close_all(); });
  return check;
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
