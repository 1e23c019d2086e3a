// The statistics run: one pass from the banner to the closed bulletin, its steps in the order
// and on the channels of the run's plan (run/run_plan.h). Each step is written once, in
// RunSteps, which the run (statistics_run) and veskar-check both drive through hooks of their
// own. statistics_run raises every error of the steps and catches none.
#pragma once

#include <cstdint>

#include "areas/area_record.h"
#include "areas/listing_scan.h"
#include "bulletin/bulletin.h"
#include "config/config.h"
#include "files/channels.h"
#include "files/plain_lines.h"
#include "run/steps.h"
#include "text/bytes.h"

namespace veskar {

struct Console;  // console/screen.h
struct Run;      // run/run.h

// Reads VESKAR.CFG (channel 1), opens FAREA.DAT read-only (channel 1) and counts its records,
// opens the bulletin (channel 2) and writes its head, then for each record reads the area's
// texts, scans its listing (channel 3), writes its row and adds its totals to the grand totals;
// then the foot, and the close of channels 2 and 1, which commits the bulletin. Its hooks
// announce each step with enter_step before it acts (so an error raised anywhere inside it is
// reported at that step), open every file, write the bulletin to its channel and read the
// listings ahead.
void statistics_run(Run& run);

// The texts of the bulletin's lines, taken from the configuration as the run takes them.
BulletinTexts bulletin_texts(const ConfigLines& config);
// The configuration's line, from 1, that a text of the bulletin is taken from.
int config_line_of(Bytes BulletinTexts::*text);

// The values that pass between the steps. areaCount, areaNumber and centreColumn are single
// precision: the bulletin's area numbers and its centring are worked out in it; the tallies
// are binary64, so that totals are exact (listing_scan.h).
struct RunValues {
  ConfigLines config;
  BulletinTexts bulletinTexts;
  std::int32_t databaseLength = 0;
  AreaRecord record = {};
  float areaCount = 0;
  float centreColumn = 0;
  float areaLimit = 0;
  float areaNumber = 0;
  AreaTexts texts;
  AreaTally area;
  LineEnds listingEnds;
  GrandTally grand;
};

class RunSteps;

// What a driver of the steps decides: the run's open every file and read the listings ahead;
// the check's look at a file instead of opening it, watch every listing line, catch a step's
// error and go on, and keep the bulletin's lines. Every method is called on the thread that runs
// the steps.
class StepHooks {
 public:
  // Takes one step by calling steps.work(step), or not at all: true when the step went to its
  // end. The run announces the step and lets its error go on up; the check catches it and
  // notes it.
  virtual bool take(Step step, RunSteps& steps) = 0;
  // Called inside a step before it opens `name` in `mode`: true to open it; false to leave it
  // unopened (an input left so ends the steps that need what it holds). May raise, as the
  // step's error.
  virtual bool before_open(Step step, const Bytes& name, Mode mode) = 0;
  // After a step that went to its end, with the values that it left.
  virtual void after(Step step, const RunValues& values) = 0;
  // Before and after the steps of each area, numbered from kFirstArea to `areas`.
  virtual void area_begins(long number, long areas) = 0;
  virtual void area_ends() = 0;
  // Where the bulletin's lines go.
  virtual LineSink& bulletin() = 0;
  // Shown every line of every listing; nullptr for none.
  virtual LineWatch* listing_watch() = 0;
  // Whether the listings are read ahead of the area loop (areas/listing_scan.h).
  virtual bool reads_ahead() = 0;
  // The look that the read-ahead takes at each listing's lines for the watch, whose notes the
  // watch is given in place of the lines (areas/listing_scan.h); empty for none, and then a
  // listing that is watched is read by the steps themselves.
  virtual LineLookOf listing_look() = 0;

 protected:
  ~StepHooks() = default;
};

// The run's steps in their plan's order, each driven through the hooks. A step that does not
// go to its end leaves out the steps that need what it makes: the configuration not opened
// or not read ends them all, and the database not opened or not measured leaves out the
// record count, the areas and the foot; the rest of an area is left out after one of its
// steps. facts receives what the run publishes for its error stop and its warnings.
class RunSteps {
 public:
  // console: where the banner is shown; nullptr for a driver that never takes that step.
  RunSteps(Files& files, RunFacts& facts, StepHooks& hooks, Console* console = nullptr)
      : files_(files), facts_(facts), hooks_(hooks), console_(console) {}

  void take_all();
  // The work of one step alone, for StepHooks::take.
  void work(Step step);
  const RunValues& values() const { return v_; }

 private:
  bool take(Step step);

  Files& files_;
  RunFacts& facts_;
  StepHooks& hooks_;
  Console* console_;
  RunValues v_;
  bool left_unopened_ = false;
  // The room of what each area makes anew: the listing's name that facts_ holds during its scan,
  // and the area's row of the bulletin.
  Bytes listing_room_;
  Bytes row_room_;
};

}  // namespace veskar
