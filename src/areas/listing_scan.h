// The listing scan: one area's file count and byte total from its listing file, read by the
// run's loop of lines, or taken from the read-ahead (files/read_ahead.h) when it has tallied the
// listing already. The tallies are binary64, so every whole-number total below 2^53 is exact; a
// stored sum that is not finite is error 6 "Overflow". Other errors: those of opening and reading
// the listing (52, 53, 64, 68, 70, 75, 76, 5, 14, device failures) and of the size parse (6, 13).
#pragma once

#include <cstdint>
#include <string_view>

#include "files/channels.h"
#include "files/plain_lines.h"
#include "text/bytes.h"
#include "text/line_columns.h"

namespace veskar {

struct AreaTally {
  double count = 0;
  double bytes = 0;
};

using GrandTally = AreaTally;

// Adds one listing line to the tally: 1 to the count unless its first 12 bytes are 12 blanks, and
// the number in its columns 14-24 (parsed as a size column) to the bytes unless those 11 bytes are
// all blanks. Column 13 and everything from column 25 on are never looked at.
void tally_line(std::string_view listingLine, AreaTally& tally);

// The same for a thread that must not raise: false, with the tally as it was, where tally_line
// could raise, or where the size column is of a form that only the full parse reads
// (text/parse_number.h: size_column_without_error); otherwise exactly tally_line's sums.
bool tally_line_quietly(std::string_view listingLine, AreaTally& tally);

// Shown each line as the scan reads it, before it is tallied (the board check); or, for a
// listing that the read-ahead has read with a look at its lines (start_listing_read_ahead's
// look_of), what that look noted, in place of the lines.
class LineWatch {
 public:
  virtual void line(std::string_view listingLine) = 0;
  virtual void noted(const LineNotes& notes) = 0;

 protected:
  ~LineWatch() = default;
};

// Opens listingPath on the channel for input, tallies every line up to the end of the data,
// closes the channel. line_ends, when given, receives the line ends that the reads met; watch,
// when given, sees every line.
// record, when not 0, is the area's record number in the database, for a run that reads its
// listings ahead (start_listing_read_ahead): the read-ahead's totals and line ends are taken when
// it has them (with a watch, only those of a listing whose lines it looked at, and the watch is
// given the look's notes), and otherwise the listing is opened through the directory of the
// last one (files/channels.h: OpenFrom::kListingDirectory).
// line_number, when given, holds the number (from 1) of the line being tallied whenever its
// tally could raise, and of the last line read whenever a read could: a size error (6, 13) is
// raised with no context, and its line is then the one set.
AreaTally scan_listing(Files& files, const Bytes& listingPath, int channel,
                       LineEnds* line_ends = nullptr, LineWatch* watch = nullptr,
                       std::int32_t record = 0, std::size_t* line_number = nullptr);

// Starts reading ahead the listings of records first to last of the database open on
// database_channel (files/read_ahead.h: ListingReadAhead::start), with this scan's tally and,
// when given, a look at the lines for the scan's watch; the run's observable behaviour stays as
// it is.
void start_listing_read_ahead(Files& files, int database_channel, std::int32_t first,
                              std::int32_t last, LineLookOf look_of = nullptr);

// GrandTally count += area count, then bytes += area bytes.
void add_to_grand_totals(GrandTally& grand, const AreaTally& area);

}  // namespace veskar
