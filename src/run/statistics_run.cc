#include "run/statistics_run.h"

#include <cstdint>
#include <vector>

#include "areas/area_record.h"
#include "areas/listing_scan.h"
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
class ChannelSink : public LineSink {
 public:
  ChannelSink(Files& files, int channel) : files_(files), channel_(channel) {}
  void write(const Bytes& part, bool endLine) override {
    text_write(files_, channel_, part, endLine);
  }

 private:
  Files& files_;
  int channel_;
};

// The values that pass between the steps. areaCount, areaNumber and centreColumn are single
// precision, as the run has always counted; the tallies are binary64, so that totals are
// exact (listing_scan.h).
struct RunValues {
  explicit RunValues(Files& files) : bulletin(files, kBulletinChannel) {}

  ConfigLines config;
  BulletinTexts bulletinTexts;
  ChannelSink bulletin;
  AreaRecord record = {};
  float areaCount = 0;
  float centreColumn = 0;
  float areaLimit = 0;
  float areaNumber = 0;
  AreaTexts texts;
  AreaTally area;
  GrandTally grand;
};

// A configuration saved by an editor that writes UTF-8 gives a bulletin of garbled letters and
// a normal end: the operator is told, at the end, with the other warnings.
void warn_of_utf8_lines(const ConfigLines& config, RunFacts& facts) {
  std::vector<int> lines;
  for (int i = 0; i < kConfigLineCount; ++i) {
    if (reads_as_utf8(config.line[i])) lines.push_back(i + 1);
  }
  if (!lines.empty()) facts.warnings.push_back(utf8_configuration_warning(lines));
}

// One step of the run (run/run_plan.h gives their order), announced before it acts.
void take(Run& run, Step step, RunValues& v) {
  RunFacts& facts = run.facts;
  Files& files = run.files;
  run.enter_step(step);
  switch (step) {
    case Step::kStartUp:
    case Step::kEnd:
      break;
    case Step::kBanner:
      show_banner(run.console);
      break;
    case Step::kOpenConfig:
      open_channel(files, kConfigFileName, kConfigChannel, Mode::kInput);
      break;
    case Step::kReadConfig:
      v.config = read_config_lines(files, kConfigChannel, &facts.config_lines_read);
      facts.data_dir_line = v.config.areaDataDir();
      facts.bulletin_line = v.config.bulletinBase();
      warn_of_utf8_lines(v.config, facts);
      break;
    case Step::kCloseConfig:
      close_channels(files, {kConfigChannel});
      v.bulletinTexts = bulletin_texts(v.config);
      break;
    case Step::kOpenDatabase:
      // The database is only read: opening it for writing would fail on a read-only board
      // for no gain, and creating a missing one would hide a wrong line 3 behind an empty
      // bulletin.
      open_records_read_only(files, database_name(v.config), kDatabaseChannel, kRecordLength);
      break;
    case Step::kCountRecords:
      v.areaCount = count_records(file_length(files, kDatabaseChannel));
      break;
    case Step::kOpenBulletin:
      open_channel(files, bulletin_name(v.config), kBulletinChannel, Mode::kOutput);
      break;
    case Step::kCentreColumn:
      v.centreColumn = centre_column(v.config.titleText());
      break;
    case Step::kHeadLines:
      write_bulletin_head(v.bulletin, v.bulletinTexts, v.centreColumn);
      break;
    case Step::kReadRecord:
      read_record(files, kDatabaseChannel, static_cast<std::int32_t>(v.areaNumber), v.record,
                  kRecordLength);
      break;
    case Step::kAreaTexts:
      take_area_texts(v.record, v.texts);
      break;
    case Step::kListingScan: {
      LineEnds line_ends;
      facts.listing = v.texts.listingPath;
      facts.listing_line = 0;
      v.area = scan_listing(files, v.texts.listingPath, kListingChannel, &line_ends, nullptr,
                            static_cast<std::int32_t>(v.areaNumber), &facts.listing_line);
      facts.listing.reset();
      if (line_ends.lone_line_feed && !line_ends.carriage_return) {
        facts.warnings.push_back(
            line_feeds_alone_warning(facts.area, v.texts.areaDescription, v.texts.listingPath));
      }
      break;
    }
    case Step::kAreaRow:
      write_area_row(v.bulletin, v.bulletinTexts, v.areaNumber, v.texts.paddedDescription,
                     v.area.count, v.area.bytes);
      break;
    case Step::kGrandTotals:
      add_to_grand_totals(v.grand, v.area);
      break;
    case Step::kFoot:
      write_bulletin_foot(v.bulletin, v.bulletinTexts, v.grand.count, v.grand.bytes);
      break;
    case Step::kClose:
      // The bulletin first, then the database.
      close_channels(files, {kDatabaseChannel, kBulletinChannel});
      break;
  }
}

}  // namespace

BulletinTexts bulletin_texts(const ConfigLines& c) {
  return {c.titleText(),   c.leadText(),    c.titlePrefix(),      c.headingPrefix(),
          c.rulePrefix(),  c.labelPrefix(), c.areaNumberPrefix(), c.descriptionPrefix(),
          c.countPrefix(), c.bytesPrefix(), c.totalCountPrefix(), c.totalBytesPrefix()};
}

void statistics_run(Run& run) {
  RunValues v(run.files);
  RunFacts& facts = run.facts;
  for (const Step step : kStepsBeforeAreas) take(run, step, v);

  // The count is taken once: records added during the run are not read. areaNumber is always
  // a whole number below 2^24, held exactly, and the step of 1 always advances it.
  v.areaLimit = v.areaCount;
  v.areaNumber = static_cast<float>(kFirstArea);
  start_listing_read_ahead(run.files, kDatabaseChannel, kFirstArea,
                           static_cast<std::int32_t>(v.areaLimit));
  while (!(v.areaNumber > v.areaLimit)) {
    facts.area = static_cast<long>(v.areaNumber);
    for (const Step step : kStepsOfAnArea) take(run, step, v);
    v.areaNumber = v.areaNumber + 1.0f;
  }

  facts.area = 0;
  for (const Step step : kStepsAfterAreas) take(run, step, v);
}

}  // namespace veskar
