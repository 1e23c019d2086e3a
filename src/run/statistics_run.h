// The statistics run: one pass from the banner to the closed bulletin.
//
// Reads VESKAR.CFG (channel 1), opens FAREA.DAT read-only (channel 1) and counts its records,
// opens the bulletin (channel 2) and writes its head, then for each record reads the area's
// texts, scans its listing (channel 3), writes its row and adds its totals to the grand
// totals; then the foot, and the close of channels 2 and 1, which commits the bulletin.
// The channels, the names and the order of the steps are the run's plan (run/run_plan.h), which
// veskar-check follows too. Each step is announced with enter_step before it runs, so an error
// raised anywhere inside it is reported at that step. Raises every error of the steps; catches
// none.
#pragma once

#include "bulletin/bulletin.h"
#include "config/config.h"

namespace veskar {

struct Run;  // run/run.h

void statistics_run(Run& run);

// The texts of the bulletin's lines, taken from the configuration as the run takes them.
BulletinTexts bulletin_texts(const ConfigLines& config);

}  // namespace veskar
