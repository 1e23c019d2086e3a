// The bulletin: the display file that the board shows its callers.
//
// Written to a line sink in three steps: the seven head lines, one row per area, and the foot
// (rule, totals line, closing rule, closing line). The sink ends every line (CR LF in a
// file); every prefix of the configuration is written byte for byte at its place; every
// number goes through its picture, and a number too wide for it pushes the rest of its line
// right. A bulletin of n areas has n + 11 lines. Each part goes to the sink as soon as it is built,
// so a part that cannot be built stops the bulletin after everything before it. Errors: 5 when the
// title is 81 bytes or longer (a negative indent) or a joined line would pass 32767 bytes, 14, and
// those the sink raises.
#pragma once

#include "text/bytes.h"

namespace veskar {

// The bulletin's name: bulletinBase joined directly with this.
inline const Bytes kBulletinExtension = ".BBS";

// Pictures of the bulletin's numbers; their widths give the column map (row: number in 6-9,
// count in 52-59, bytes in 60-74; totals: count in 49-59, bytes in 60-74). veskar-check
// shows its figures through the same ones.
inline const Bytes kAreaNumberPicture = "####";
inline const Bytes kAreaCountPicture = "####,###";
inline const Bytes kGrandCountPicture = "###,###,###";
inline const Bytes kBytesPicture = "###,###,###,###";

// Where the bulletin's text goes: a part of a line, or the last part with the line end after
// it. The sink writes the part before it returns and raises its own errors.
class LineSink {
 public:
  virtual void write(const Bytes& part, bool endLine) = 0;

 protected:
  ~LineSink() = default;
};

// The texts of the configuration that the bulletin shows, each written as it stands.
struct BulletinTexts {
  Bytes titleText;
  Bytes leadText;
  Bytes titlePrefix;
  Bytes headingPrefix;
  Bytes rulePrefix;
  Bytes labelPrefix;
  Bytes areaNumberPrefix;
  Bytes descriptionPrefix;
  Bytes countPrefix;
  Bytes bytesPrefix;
  Bytes totalCountPrefix;
  Bytes totalBytesPrefix;
};

// The title's indent: (79 - L) / 2 in 16-bit arithmetic, truncated toward zero, where L is
// the length of titleText. Negative for titles of 81 bytes or more.
float centre_column(const Bytes& titleText);

void write_bulletin_head(LineSink& sink, const BulletinTexts& texts, float centreColumn);

// One area's row: its number, its description padded to its width, its file count and bytes.
void write_area_row(LineSink& sink, const BulletinTexts& texts, float areaNumber,
                    const Bytes& paddedDescription, double count, double bytes);

// The foot with the grand totals of every area's count and bytes.
void write_bulletin_foot(LineSink& sink, const BulletinTexts& texts, double count, double bytes);

}  // namespace veskar
