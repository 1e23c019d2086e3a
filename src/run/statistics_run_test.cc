#include "run/statistics_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "areas/area_record.h"
#include "base/error.h"
#include "files/channels.h"
#include "files/fake_host.h"
#include "files/files_state.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

const char* step_name(Step step) {
  switch (step) {
    case Step::kBanner:
      return "Banner";
    case Step::kOpenConfig:
      return "OpenConfig";
    case Step::kReadConfig:
      return "ReadConfig";
    case Step::kCloseConfig:
      return "CloseConfig";
    case Step::kOpenDatabase:
      return "OpenDatabase";
    case Step::kCountRecords:
      return "CountRecords";
    case Step::kOpenBulletin:
      return "OpenBulletin";
    case Step::kCentreColumn:
      return "CentreColumn";
    case Step::kHeadLines:
      return "HeadLines";
    case Step::kReadRecord:
      return "ReadRecord";
    case Step::kAreaTexts:
      return "AreaTexts";
    case Step::kListingScan:
      return "ListingScan";
    case Step::kAreaRow:
      return "AreaRow";
    case Step::kGrandTotals:
      return "GrandTotals";
    case Step::kFoot:
      return "Foot";
    case Step::kClose:
      return "Close";
    case Step::kStartUp:
    case Step::kEnd:
      break;
  }
  return "End";
}

// Hooks that write down each step as it is taken, with "!" after one that does not go to its
// end (the mark taken off by after), catch every error as the check does, and leave unopened
// the file of one chosen step (of one chosen area, for the listing).
class Recorder final : public StepHooks {
 public:
  Recorder(Files& files, Step unopened, long in_area)
      : files_(files), unopened_(unopened), in_area_(in_area) {}

  bool take(Step step, RunSteps& steps) override {
    log += step_name(step);
    log += "! ";
    try {
      if (step != Step::kBanner) steps.work(step);
    } catch (const Error&) {
      if (step == Step::kListingScan) close_channels(files_, {3});
      return false;
    }
    return true;
  }
  bool before_open(Step step, const Bytes&, Mode) override {
    return step != unopened_ || (step == Step::kListingScan && area_ != in_area_);
  }
  void after(Step, const RunValues&) override { log.replace(log.size() - 2, 2, " "); }
  void area_begins(long number, long areas) override {
    area_ = number;
    log += "| " + std::to_string(number) + "/" + std::to_string(areas) + ": ";
  }
  void area_ends() override { log += "; "; }
  LineSink& bulletin() override { return sink_; }
  LineWatch* listing_watch() override { return &watch_; }
  bool reads_ahead() override { return false; }
  LineLookOf listing_look() override { return nullptr; }

  std::string log;
  long lines_watched() const { return watch_.lines; }
  long bulletin_lines() const { return sink_.lines; }

 private:
  struct Watch final : LineWatch {
    void line(std::string_view) override { ++lines; }
    void noted(const LineNotes&) override {}
    long lines = 0;
  };
  struct Sink final : LineSink {
    void write(const Bytes&, bool end_line) override { lines += end_line ? 1 : 0; }
    long lines = 0;
  };
  Files& files_;
  Step unopened_;
  long in_area_;
  long area_ = 0;
  Watch watch_;
  Sink sink_;
};

std::string record(const std::string& description, const std::string& listing) {
  std::string r(kRecordLength, '\0');
  std::memcpy(r.data() + kDescriptionOffset, description.data(), description.size());
  std::memcpy(r.data() + kPathOffset, listing.data(), listing.size());
  return r;
}

// A listing line: the name in columns 1-12, the size right-aligned in columns 14-24.
std::string entry(const std::string& name, const std::string& size) {
  return name + std::string(13 - name.size(), ' ') + std::string(11 - size.size(), ' ') + size +
         "\r\n";
}

// A board of three areas, the second without its listing.
void write_board(const testing::ScratchDir& dir, int config_lines) {
  std::string config;
  const char* const lines[] = {"Board", "Sysop", "", "BULLETIN"};
  for (int i = 0; i < config_lines; ++i) config += std::string(i < 4 ? lines[i] : "@X07") + "\r\n";
  dir.write("VESKAR.CFG", config);
  dir.write("FAREA.DAT",
            record("One", "A.LST") + record("Two", "NONE.LST") + record("Three", "C.LST"));
  dir.write("A.LST", entry("A.ZIP", "100") + entry("B.ZIP", "200"));
  dir.write("C.LST", entry("C.ZIP", "300"));
}

// A step that does not go to its end leaves out the steps that need what it makes, and only
// those: the listing that the second area lacks ends that area alone.
TEST(RunStepsTest, AStepThatDoesNotGoToItsEndLeavesOutWhatNeedsIt) {
  const std::string head =
      "Banner OpenConfig ReadConfig CloseConfig OpenDatabase CountRecords OpenBulletin "
      "CentreColumn HeadLines ";
  const std::string areas =
      "| 1/3: ReadRecord AreaTexts ListingScan AreaRow GrandTotals ; "
      "| 2/3: ReadRecord AreaTexts ListingScan! ; "
      "| 3/3: ReadRecord AreaTexts ListingScan AreaRow GrandTotals ; ";
  const struct {
    const char* note;
    Step unopened;
    long in_area;
    int config_lines;
    std::string log;
  } rows[] = {
      {"every file opened", Step::kStartUp, 0, 16, head + areas + "Foot Close End "},
      {"the configuration left unopened", Step::kOpenConfig, 0, 16, "Banner OpenConfig! "},
      {"the configuration short of lines", Step::kStartUp, 0, 3, "Banner OpenConfig ReadConfig! "},
      {"the database left unopened: no count, no areas, no foot", Step::kOpenDatabase, 0, 16,
       "Banner OpenConfig ReadConfig CloseConfig OpenDatabase! OpenBulletin CentreColumn "
       "HeadLines Close End "},
      {"the bulletin left unopened", Step::kOpenBulletin, 0, 16, head + areas + "Foot Close End "},
      {"the first listing left unopened", Step::kListingScan, 1, 16,
       head + "| 1/3: ReadRecord AreaTexts ListingScan! ; "
              "| 2/3: ReadRecord AreaTexts ListingScan! ; "
              "| 3/3: ReadRecord AreaTexts ListingScan AreaRow GrandTotals ; Foot Close End "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    testing::ScratchDir dir;
    write_board(dir, row.config_lines);
    Files files(posix_host());
    Recorder hooks(files, row.unopened, row.in_area);
    RunFacts facts;
    RunSteps steps(files, facts, hooks);
    steps.take_all();
    close_all(files);
    EXPECT_EQ(hooks.log, row.log);
  }
}

// The hooks' watch sees every line of every listing scanned, the hooks' sink takes every line
// of the bulletin, and the values hold the run's totals.
TEST(RunStepsTest, TheWatchSeesEveryListingLineAndTheSinkEveryBulletinLine) {
  testing::ScratchDir dir;
  write_board(dir, 16);
  Files files(posix_host());
  Recorder hooks(files, Step::kStartUp, 0);
  RunFacts facts;
  RunSteps steps(files, facts, hooks);
  steps.take_all();
  close_all(files);
  EXPECT_EQ(hooks.lines_watched(), 3);
  EXPECT_EQ(steps.values().grand.count, 3);
  EXPECT_EQ(steps.values().grand.bytes, 600);
  // The head's seven lines, the rows of the two areas that were scanned, and the foot's four.
  EXPECT_EQ(hooks.bulletin_lines(), 7 + 2 + 4);
  EXPECT_FALSE(facts.listing.has_value());
  EXPECT_EQ(facts.area, 0);
}

}  // namespace
}  // namespace veskar
