#include "areas/listing_scan.h"

#include <cmath>

#include "base/error.h"
#include "files/channels.h"
#include "text/parse_number.h"

namespace veskar {

namespace {

// A tally is stored in binary64; a sum beyond its range cannot be shown and is an error.
double stored_sum(double total, double addend) {
  const double sum = total + addend;
  if (!std::isfinite(sum)) raise(ErrorCode::kOverflow);
  return sum;
}

}  // namespace

void tally_line(const Bytes& listingLine, AreaTally& tally) {
  // Made once: they are compared with every line of every listing.
  static const Bytes kBlankName = blank_string(kNameColumns);
  static const Bytes kBlankSize = blank_string(kSizeColumnWidth);
  // A line shorter than 12 bytes, an empty one included, never equals 12 blanks: it counts.
  if (!equal(left(listingLine, kNameColumns), kBlankName)) {
    tally.count = stored_sum(tally.count, 1);
  }
  const Bytes size = mid(listingLine, kSizeColumnFirst, kSizeColumnWidth);
  if (!equal(size, kBlankSize)) {
    tally.bytes = stored_sum(tally.bytes, parse_number(size));
  }
}

AreaTally scan_listing(const Bytes& listingPath, int channel, LineEnds* line_ends,
                       LineWatch* watch) {
  AreaTally tally;
  open_channel(listingPath, channel, Mode::kInput);
  // The end-of-file test comes before every read, so an empty listing reads nothing.
  if (watch == nullptr) {
    while (!end_of_file(channel)) tally_line(read_line(channel), tally);
  } else {
    while (!end_of_file(channel)) {
      const Bytes line = read_line(channel);
      watch->line(line);
      tally_line(line, tally);
    }
  }
  if (line_ends != nullptr) *line_ends = line_ends_seen(channel);
  close_channels({channel});
  return tally;
}

void add_to_grand_totals(GrandTally& grand, const AreaTally& area) {
  grand.count = stored_sum(grand.count, area.count);
  grand.bytes = stored_sum(grand.bytes, area.bytes);
}

}  // namespace veskar
