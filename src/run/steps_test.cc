/*
 * Holds the step addresses and the code segment to literal numbers, so the test does not follow a
 * change in the header.
 */
#include "run/steps.h"

#include <gtest/gtest.h>

namespace veskar {
namespace {

// The addresses that operators see in reports: written out, so that a renumbered step fails.
TEST(StepOffset, EachStepKeepsItsAddress) {
  struct Row {
    Step step;
    std::uint16_t offset;
  };
  // The offsets rise by 0x20 from 0x0040 to 0x0260. A step is checked only if it has a row here,
  // so a new step needs one too.
  const Row rows[] = {
      {Step::kStartUp, 0x0040},      {Step::kBanner, 0x0060},       {Step::kOpenConfig, 0x0080},
      {Step::kReadConfig, 0x00A0},   {Step::kCloseConfig, 0x00C0},  {Step::kOpenDatabase, 0x00E0},
      {Step::kCountRecords, 0x0100}, {Step::kOpenBulletin, 0x0120}, {Step::kCentreColumn, 0x0140},
      {Step::kHeadLines, 0x0160},    {Step::kReadRecord, 0x0180},   {Step::kAreaTexts, 0x01A0},
      {Step::kListingScan, 0x01C0},  {Step::kAreaRow, 0x01E0},      {Step::kGrandTotals, 0x0200},
      {Step::kFoot, 0x0220},         {Step::kClose, 0x0240},        {Step::kEnd, 0x0260},
  };
  for (const Row& row : rows) EXPECT_EQ(step_offset(row.step), row.offset);
  EXPECT_EQ(kCodeSegment, 0x1A3F);
}

}  // namespace
}  // namespace veskar
