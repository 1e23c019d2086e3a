// The plan of the statistics run, decided before it acts: which channel holds which file,
// the names of the database and the bulletin made from the configuration, and the order of
// the steps.
//
// The run's steps (run/statistics_run.h) are taken in this order on these channels under these
// names, by the run and by veskar-check (check/board_check.h) alike, so that the check judges
// the run that is made and no other. Plain data and two names: nothing here opens, reads or
// writes. The names raise what join raises (5 for a name longer than the longest string).
#pragma once

#include <array>
#include <cstdint>

#include "config/config.h"
#include "run/steps.h"
#include "text/bytes.h"

namespace veskar {

// The run's channels. The database takes the configuration's channel once that is closed.
inline constexpr int kConfigChannel = 1;
inline constexpr int kDatabaseChannel = 1;
inline constexpr int kBulletinChannel = 2;
inline constexpr int kListingChannel = 3;

// The areas are the database's records from the first to the last counted when it was opened;
// an area's number is its record's.
inline constexpr std::int32_t kFirstArea = 1;

// Line 3 put in front of FAREA.DAT.
Bytes database_name(const ConfigLines& config);
// Line 4 put in front of .BBS.
Bytes bulletin_name(const ConfigLines& config);

// The run's steps in order: those before the areas, those of each area, those after them.
// Every step after kStartUp is in one of the three, once.
inline constexpr std::array kStepsBeforeAreas = {
    Step::kBanner,       Step::kOpenConfig,   Step::kReadConfig,
    Step::kCloseConfig,  Step::kOpenDatabase, Step::kCountRecords,
    Step::kOpenBulletin, Step::kCentreColumn, Step::kHeadLines,
};
inline constexpr std::array kStepsOfAnArea = {
    Step::kReadRecord, Step::kAreaTexts, Step::kListingScan, Step::kAreaRow, Step::kGrandTotals,
};
inline constexpr std::array kStepsAfterAreas = {Step::kFoot, Step::kClose, Step::kEnd};

}  // namespace veskar
