// The bulletin: the display file that the board shows its callers.
//
// Written on an output channel in three steps: the seven head lines, one row per area, and
// the foot (rule, totals line, closing rule, closing line). Every line ends with CR LF; every
// prefix of the configuration is written byte for byte at its place; every number goes
// through its picture, and a number too wide for it pushes the rest of its line right.
// A bulletin of n areas has n + 11 lines. Errors: 5 when the title is 81 bytes or longer
// (a negative indent) or a joined line would pass 32767 bytes, 14, and those of writing the
// channel (61, device failures).
#pragma once

#include "areas/listing_scan.h"
#include "config/config.h"
#include "text/bytes.h"

namespace veskar {

// The bulletin's name: bulletinBase joined directly with this.
inline const Bytes kBulletinExtension = ".BBS";

// The title's indent: (79 - L) / 2 in 16-bit arithmetic, truncated toward zero, where L is
// the length of titleText. Negative for titles of 81 bytes or more.
float centre_column(const Bytes& titleText);

void write_bulletin_head(int channel, const ConfigLines& config, float centreColumn);

void write_area_row(int channel, const ConfigLines& config, float areaNumber,
                    const Bytes& paddedDescription, const AreaTally& tally);

void write_bulletin_foot(int channel, const ConfigLines& config, const GrandTally& grand);

}  // namespace veskar
