// The steps of the run, and the location that the error report gives for each.
//
// The run announces each of its steps with Run::enter_step (run/run.h); nothing else changes
// the step, so an error raised inside any service (a string join, a disk write) is reported at
// the step of the run that called it, and the same step always gives the same location. The
// error stop reads the step when it catches the error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/bytes.h"

namespace veskar {

// The steps of the run, in run order. The numbers are part of the report's location, so a
// step keeps its number once it has one: add new steps at the end.
enum class Step : std::uint16_t {
  kStartUp = 0,
  kBanner = 1,
  kOpenConfig = 2,
  kReadConfig = 3,
  kCloseConfig = 4,
  kOpenDatabase = 5,
  kCountRecords = 6,
  kOpenBulletin = 7,
  kCentreColumn = 8,
  kHeadLines = 9,
  kReadRecord = 10,
  kAreaTexts = 11,
  kListingScan = 12,
  kAreaRow = 13,
  kGrandTotals = 14,
  kFoot = 15,
  kClose = 16,
  kEnd = 17,
};

// What the run has learnt that its lines on standard error need: the area of the area loop
// (0 outside it), the lines of the configuration read so far and lines 3 and 4 once read, the
// listing being scanned and the line of it that the full rules last tallied, and the warnings
// of a run that may end normally with a result the operator very likely did not mean (UTF-8
// text, shown safely already). The run publishes them as it goes; the error stop reads them.
struct RunFacts {
  long area = 0;
  int config_lines_read = 0;
  std::optional<Bytes> data_dir_line;
  std::optional<Bytes> bulletin_line;
  std::optional<Bytes> listing;
  std::size_t listing_line = 0;
  std::vector<std::string> warnings;
};

// The location that the error report prints for a step: a segment and an offset, four hex
// digits each. The segment is the module's own; the offset spaces the steps 0x20 apart, the
// way the code of the run's steps follows one another.
constexpr std::uint16_t kCodeSegment = 0x1A3F;
constexpr std::uint16_t step_offset(Step step) {
  return static_cast<std::uint16_t>(0x0040 + 0x20 * static_cast<std::uint16_t>(step));
}

}  // namespace veskar
