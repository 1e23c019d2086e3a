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

#include <array>
#include <cstdint>
#include <vector>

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

// Every text of BulletinTexts, in its order.
inline constexpr std::array<Bytes BulletinTexts::*, 12> kBulletinTextFields = {
    &BulletinTexts::titleText,        &BulletinTexts::leadText,
    &BulletinTexts::titlePrefix,      &BulletinTexts::headingPrefix,
    &BulletinTexts::rulePrefix,       &BulletinTexts::labelPrefix,
    &BulletinTexts::areaNumberPrefix, &BulletinTexts::descriptionPrefix,
    &BulletinTexts::countPrefix,      &BulletinTexts::bytesPrefix,
    &BulletinTexts::totalCountPrefix, &BulletinTexts::totalBytesPrefix,
};

// The title's indent: (79 - L) / 2 in 16-bit arithmetic, truncated toward zero, where L is
// the length of titleText. Negative for titles of 81 bytes or more.
float centre_column(const Bytes& titleText);

void write_bulletin_head(LineSink& sink, const BulletinTexts& texts, float centreColumn);

// One area's row: its number, its description padded to its width, its file count and bytes.
void write_area_row(LineSink& sink, const BulletinTexts& texts, float areaNumber,
                    const Bytes& paddedDescription, double count, double bytes);
// The same, the row put together in `row` (its bytes replaced, its room kept for the next row)
// and given to the sink in one write: the run writes a row an area.
void write_area_row(LineSink& sink, const BulletinTexts& texts, float areaNumber,
                    const Bytes& paddedDescription, double count, double bytes, Bytes& row);

// The foot with the grand totals of every area's count and bytes.
void write_bulletin_foot(LineSink& sink, const BulletinTexts& texts, double count, double bytes);

// A text whose colour code leaves a background other than black in force where a line of the
// bulletin ends, so that the next line's first columns (its leading blanks) show in that
// background on the caller's screen: the board's colour holds across line ends.
struct ColourRunOn {
  Bytes BulletinTexts::*text;
  std::uint8_t colour;  // the colour it leaves in force, background << 4 | foreground
  // The text that ends that line of the bulletin, so that a code at its end sets the background
  // back with nothing else on the screen changed: text itself, a text after it, or nullptr
  // when the line ends in the bulletin's own bytes (a rule, a heading, a number).
  Bytes BulletinTexts::*line_end;
};

// Each text whose background runs on, in the order of kBulletinTextFields, found by writing the
// bulletin (head, one area's row, foot) through the writer above as the board shows it (colour
// codes: base/colour_code.h): a text runs on where adding a code that sets the background back
// to black at its end keeps the next line from starting in a background. A text with no code of
// its own, through which another's colour passes, is not the one that runs on. Raises what
// writing the bulletin raises, such as 5 for a title of 81 bytes or more.
std::vector<ColourRunOn> colour_runs_on(const BulletinTexts& texts, float centreColumn);

}  // namespace veskar
