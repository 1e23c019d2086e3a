#include "run/statistics_run.h"

#include <cstdint>

#include "areas/area_record.h"
#include "areas/listing_scan.h"
#include "bulletin/bulletin.h"
#include "config/config.h"
#include "console/banner.h"
#include "files/channels.h"
#include "run/diagnostic.h"
#include "run/steps.h"

namespace veskar {

namespace {

// The three channels of the run.
constexpr int kConfigChannel = 1;
constexpr int kDatabaseChannel = 1;  // free again once the configuration is read
constexpr int kBulletinChannel = 2;
constexpr int kListingChannel = 3;

// The values that pass between the steps. areaCount, areaNumber and centreColumn are single
// precision, as the run has always counted; the tallies are binary64, so that totals are
// exact (listing_scan.h).
struct RunValues {
  ConfigLines config;
  BulletinTexts bulletinTexts;
  AreaRecord record = {};
  float areaCount = 0;
  float centreColumn = 0;
  float areaLimit = 0;
  float areaNumber = 0;
  AreaTexts texts;
  AreaTally area;
  GrandTally grand;
};

// The bulletin's lines go to its channel as they are made.
class ChannelSink : public LineSink {
 public:
  explicit ChannelSink(int channel) : channel_(channel) {}
  void write(const Bytes& part, bool endLine) override { text_write(channel_, part, endLine); }

 private:
  int channel_;
};

}  // namespace

BulletinTexts bulletin_texts(const ConfigLines& c) {
  return {c.titleText(),   c.leadText(),    c.titlePrefix(),      c.headingPrefix(),
          c.rulePrefix(),  c.labelPrefix(), c.areaNumberPrefix(), c.descriptionPrefix(),
          c.countPrefix(), c.bytesPrefix(), c.totalCountPrefix(), c.totalBytesPrefix()};
}

void statistics_run() {
  RunValues v;
  ChannelSink bulletin(kBulletinChannel);
  RunFacts& facts = run_facts();

  enter_step(Step::kBanner);
  show_banner();

  enter_step(Step::kOpenConfig);
  open_channel(kConfigFileName, kConfigChannel, Mode::kInput);
  enter_step(Step::kReadConfig);
  v.config = read_config_lines(kConfigChannel);
  facts.data_dir_line = v.config.areaDataDir();
  facts.bulletin_line = v.config.bulletinBase();
  enter_step(Step::kCloseConfig);
  close_channels({kConfigChannel});
  v.bulletinTexts = bulletin_texts(v.config);

  // The database is only read: opening it for writing would fail on a read-only board for no
  // gain, and creating a missing one would hide a wrong line 3 behind an empty bulletin.
  enter_step(Step::kOpenDatabase);
  open_records_read_only(join(v.config.areaDataDir(), kDatabaseFileName), kDatabaseChannel,
                         kRecordLength);
  enter_step(Step::kCountRecords);
  v.areaCount = count_records(file_length(kDatabaseChannel));

  enter_step(Step::kOpenBulletin);
  open_channel(join(v.config.bulletinBase(), kBulletinExtension), kBulletinChannel, Mode::kOutput);
  enter_step(Step::kCentreColumn);
  v.centreColumn = centre_column(v.config.titleText());
  enter_step(Step::kHeadLines);
  write_bulletin_head(bulletin, v.bulletinTexts, v.centreColumn);

  // The count is taken once: records added during the run are not read. areaNumber is always
  // a whole number below 2^24, held exactly, and the step of 1 always advances it.
  v.areaLimit = v.areaCount;
  v.areaNumber = 1.0f;
  start_listing_read_ahead(kDatabaseChannel, 1, static_cast<std::int32_t>(v.areaLimit));
  while (!(v.areaNumber > v.areaLimit)) {
    facts.area = static_cast<long>(v.areaNumber);
    enter_step(Step::kReadRecord);
    read_record(kDatabaseChannel, static_cast<std::int32_t>(v.areaNumber), v.record, kRecordLength);
    enter_step(Step::kAreaTexts);
    take_area_texts(v.record, v.texts);
    enter_step(Step::kListingScan);
    LineEnds line_ends;
    v.area = scan_listing(v.texts.listingPath, kListingChannel, &line_ends, nullptr,
                          static_cast<std::int32_t>(v.areaNumber));
    if (line_ends.lone_line_feed && !line_ends.carriage_return) {
      facts.warnings.push_back(
          line_feeds_alone_warning(facts.area, v.texts.areaDescription, v.texts.listingPath));
    }
    enter_step(Step::kAreaRow);
    write_area_row(bulletin, v.bulletinTexts, v.areaNumber, v.texts.paddedDescription, v.area.count,
                   v.area.bytes);
    enter_step(Step::kGrandTotals);
    add_to_grand_totals(v.grand, v.area);
    v.areaNumber = v.areaNumber + 1.0f;
  }

  facts.area = 0;
  enter_step(Step::kFoot);
  write_bulletin_foot(bulletin, v.bulletinTexts, v.grand.count, v.grand.bytes);

  // The bulletin first, then the database.
  enter_step(Step::kClose);
  close_channels({kDatabaseChannel, kBulletinChannel});
  enter_step(Step::kEnd);
}

}  // namespace veskar
