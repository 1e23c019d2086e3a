#include "run/statistics_run.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "areas/area_record.h"
#include "areas/listing_scan.h"
#include "base/path_parts.h"
#include "bulletin/bulletin.h"
#include "config/config.h"
#include "console/banner.h"
#include "files/channels.h"
#include "run/diagnostic.h"
#include "run/run.h"
#include "run/run_plan.h"
#include "run/steps.h"
#include "text/display.h"

namespace veskar {

namespace {

// The bulletin's lines go to its channel as they are made.
class ChannelSink final : public LineSink {
 public:
  ChannelSink(Files& files, int channel) : files_(files), channel_(channel) {}
  void write(const Bytes& part, bool endLine) override {
    text_write(files_, channel_, part, endLine);
  }

 private:
  Files& files_;
  int channel_;
};

// A configuration saved by an editor that writes UTF-8 gives a bulletin of garbled letters and
// a normal end: the operator is told, at the end, with the other warnings, and given the
// command for the file as it is spelt on the host, found as its open found it while it is
// still open.
void warn_of_utf8_lines(Files& files, const ConfigLines& config, RunFacts& facts) {
  std::vector<int> lines;
  for (int i = 0; i < kConfigLineCount; ++i) {
    if (reads_as_utf8(config.line[i])) lines.push_back(i + 1);
  }
  if (lines.empty()) return;
  const InputLook look = locate_input(files, kConfigFileName);
  const std::string name =
      look.where.host_path ? last_component(*look.where.host_path) : kConfigFileName;
  facts.warnings.push_back(utf8_configuration_warning(lines, name));
}

// The run's own hooks: every step announced and taken, every file opened, the bulletin to its
// channel, the listings read ahead.
class RunHooks final : public StepHooks {
 public:
  explicit RunHooks(Run& run) : run_(run), bulletin_(run.files, kBulletinChannel) {}

  bool take(Step step, RunSteps& steps) override {
    run_.enter_step(step);
    steps.work(step);
    return true;
  }
  bool before_open(Step, const Bytes&, Mode) override { return true; }
  void after(Step, const RunValues&) override {}
  void area_begins(long, long) override {}
  void area_ends() override {}
  LineSink& bulletin() override { return bulletin_; }
  LineWatch* listing_watch() override { return nullptr; }
  bool reads_ahead() override { return true; }
  LineLookOf listing_look() override { return nullptr; }

 private:
  Run& run_;
  ChannelSink bulletin_;
};

// Each text of the bulletin and the configuration's role that it is taken from.
const struct {
  Bytes BulletinTexts::*text;
  const Bytes& (ConfigLines::*line)() const;
} kTextsFromLines[] = {
    {&BulletinTexts::titleText, &ConfigLines::titleText},
    {&BulletinTexts::leadText, &ConfigLines::leadText},
    {&BulletinTexts::titlePrefix, &ConfigLines::titlePrefix},
    {&BulletinTexts::headingPrefix, &ConfigLines::headingPrefix},
    {&BulletinTexts::rulePrefix, &ConfigLines::rulePrefix},
    {&BulletinTexts::labelPrefix, &ConfigLines::labelPrefix},
    {&BulletinTexts::areaNumberPrefix, &ConfigLines::areaNumberPrefix},
    {&BulletinTexts::descriptionPrefix, &ConfigLines::descriptionPrefix},
    {&BulletinTexts::countPrefix, &ConfigLines::countPrefix},
    {&BulletinTexts::bytesPrefix, &ConfigLines::bytesPrefix},
    {&BulletinTexts::totalCountPrefix, &ConfigLines::totalCountPrefix},
    {&BulletinTexts::totalBytesPrefix, &ConfigLines::totalBytesPrefix},
};

}  // namespace

BulletinTexts bulletin_texts(const ConfigLines& c) {
  BulletinTexts texts;
  for (const auto& t : kTextsFromLines) texts.*t.text = (c.*t.line)();
  return texts;
}

int config_line_of(Bytes BulletinTexts::*text) {
  // Only the roles' places in the lines are wanted: empty lines give them.
  const ConfigLines lines;
  for (const auto& t : kTextsFromLines) {
    if (t.text == text) return static_cast<int>(&(lines.*t.line)() - lines.line.data()) + 1;
  }
  return 0;
}

void RunSteps::work(Step step) {
  RunValues& v = v_;
  switch (step) {
    case Step::kStartUp:
    case Step::kEnd:
      break;
    case Step::kBanner:
      show_banner(*console_);
      break;
    case Step::kOpenConfig:
      if (!hooks_.before_open(step, kConfigFileName, Mode::kInput)) {
        left_unopened_ = true;
        break;
      }
      open_channel(files_, kConfigFileName, kConfigChannel, Mode::kInput);
      break;
    case Step::kReadConfig:
      v.config = read_config_lines(files_, kConfigChannel, &facts_.config_lines_read);
      facts_.data_dir_line = v.config.areaDataDir();
      facts_.bulletin_line = v.config.bulletinBase();
      warn_of_utf8_lines(files_, v.config, facts_);
      break;
    case Step::kCloseConfig:
      close_channels(files_, {kConfigChannel});
      v.bulletinTexts = bulletin_texts(v.config);
      break;
    case Step::kOpenDatabase: {
      // The database is only read: opening it for writing would fail on a read-only board
      // for no gain, and creating a missing one would hide a wrong line 3 behind an empty
      // bulletin.
      const Bytes name = database_name(v.config);
      if (!hooks_.before_open(step, name, Mode::kRecords)) {
        left_unopened_ = true;
        break;
      }
      open_records_read_only(files_, name, kDatabaseChannel, kRecordLength);
      break;
    }
    case Step::kCountRecords:
      v.databaseLength = file_length(files_, kDatabaseChannel);
      v.areaCount = count_records(v.databaseLength);
      break;
    case Step::kOpenBulletin: {
      // A bulletin left unopened ends nothing: the steps after it make its lines all the same.
      const Bytes name = bulletin_name(v.config);
      if (hooks_.before_open(step, name, Mode::kOutput))
        open_channel(files_, name, kBulletinChannel, Mode::kOutput);
      break;
    }
    case Step::kCentreColumn:
      v.centreColumn = centre_column(v.config.titleText());
      break;
    case Step::kHeadLines:
      write_bulletin_head(hooks_.bulletin(), v.bulletinTexts, v.centreColumn);
      break;
    case Step::kReadRecord:
      read_record(files_, kDatabaseChannel, static_cast<std::int32_t>(v.areaNumber), v.record,
                  kRecordLength);
      break;
    case Step::kAreaTexts:
      take_area_texts(v.record, v.texts);
      break;
    case Step::kListingScan: {
      facts_.listing_line = 0;
      if (!hooks_.before_open(step, v.texts.listingPath, Mode::kInput)) {
        left_unopened_ = true;
        break;
      }
      const std::int32_t record =
          hooks_.reads_ahead() ? static_cast<std::int32_t>(v.areaNumber) : 0;
      // The listing's name is published in the room that every area's takes in turn.
      listing_room_.assign(v.texts.listingPath);
      facts_.listing.emplace(std::move(listing_room_));
      v.listingEnds = {};
      v.area = scan_listing(files_, v.texts.listingPath, kListingChannel, &v.listingEnds,
                            hooks_.listing_watch(), record, &facts_.listing_line);
      listing_room_ = std::move(*facts_.listing);
      facts_.listing.reset();
      if (v.listingEnds.lone_line_feed && !v.listingEnds.carriage_return) {
        facts_.warnings.push_back(
            line_feeds_alone_warning(facts_.area, v.texts.areaDescription, v.texts.listingPath));
      }
      break;
    }
    case Step::kAreaRow:
      write_area_row(hooks_.bulletin(), v.bulletinTexts, v.areaNumber, v.texts.paddedDescription,
                     v.area.count, v.area.bytes, row_room_);
      break;
    case Step::kGrandTotals:
      add_to_grand_totals(v.grand, v.area);
      break;
    case Step::kFoot:
      write_bulletin_foot(hooks_.bulletin(), v.bulletinTexts, v.grand.count, v.grand.bytes);
      break;
    case Step::kClose:
      // The bulletin first, then the database.
      close_channels(files_, {kDatabaseChannel, kBulletinChannel});
      break;
  }
}

bool RunSteps::take(Step step) {
  left_unopened_ = false;
  const bool whole = hooks_.take(step, *this) && !left_unopened_;
  if (whole) hooks_.after(step, v_);
  return whole;
}

void RunSteps::take_all() {
  bool database_read = true;
  for (const Step step : kStepsBeforeAreas) {
    if (step == Step::kCountRecords && !database_read) continue;
    if (take(step)) continue;
    if (step == Step::kOpenConfig || step == Step::kReadConfig) return;
    if (step == Step::kOpenDatabase || step == Step::kCountRecords) database_read = false;
  }

  if (database_read) {
    // The count is taken once: records added during the run are not read. areaNumber is
    // always a whole number below 2^24, held exactly, and the step of 1 always advances it.
    v_.areaLimit = v_.areaCount;
    v_.areaNumber = static_cast<float>(kFirstArea);
    if (hooks_.reads_ahead()) {
      start_listing_read_ahead(files_, kDatabaseChannel, kFirstArea,
                               static_cast<std::int32_t>(v_.areaLimit), hooks_.listing_look());
    }
    while (!(v_.areaNumber > v_.areaLimit)) {
      facts_.area = static_cast<long>(v_.areaNumber);
      hooks_.area_begins(facts_.area, static_cast<long>(v_.areaLimit));
      for (const Step step : kStepsOfAnArea) {
        if (!take(step)) break;
      }
      hooks_.area_ends();
      v_.areaNumber = v_.areaNumber + 1.0f;
    }
    facts_.area = 0;
  }

  for (const Step step : kStepsAfterAreas) {
    if (step == Step::kFoot && !database_read) continue;
    take(step);
  }
}

void statistics_run(Run& run) {
  RunHooks hooks(run);
  RunSteps(run.files, run.facts, hooks, &run.console).take_all();
}

}  // namespace veskar
