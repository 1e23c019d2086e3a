#include "areas/listing_scan.h"

#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include "areas/area_record.h"
#include "base/error.h"
#include "files/channels.h"
#include "files/files_state.h"
#include "files/read_ahead.h"
#include "files/text_scan.h"
#include "text/line_columns.h"
#include "text/parse_number.h"

namespace veskar {

namespace {

// A tally is stored in binary64; a sum beyond its range cannot be shown and is an error.
double stored_sum(double total, double addend) {
  const double sum = total + addend;
  if (!std::isfinite(sum)) raise(ErrorCode::kOverflow);
  return sum;
}

// The listing path of a raw record, without raising: no value for a record too short or whose
// path field holds no NUL (the run's own read of it raises).
std::optional<Bytes> listing_path_of_record(const std::uint8_t* record, int length) {
  if (length < kRecordLength) return std::nullopt;
  const std::optional<std::string_view> path = listing_path_of(record);
  if (!path) return std::nullopt;
  return Bytes(*path);
}

// tally_line of a line whose columns are c.
void tally_columns(std::string_view listingLine, const LineColumns& c, AreaTally& tally) {
  if (c.counts) tally.count = stored_sum(tally.count, 1);
  switch (c.size.kind) {
    case SizeColumn::Kind::kBlank:
      break;
    case SizeColumn::Kind::kValue:
      tally.bytes = stored_sum(tally.bytes, static_cast<double>(c.size.value));
      break;
    case SizeColumn::Kind::kOther:
      tally.bytes = stored_sum(tally.bytes, parse_size_column(size_field_of(listingLine)));
      break;
  }
}

// The read-ahead's tally (files/plain_lines.h): the totals are the count and the bytes.
bool tally_totals_quietly(std::span<const std::string_view> lines, ListingTotals& totals) {
  AreaTally tally{totals[0], totals[1]};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The totals are finite, as every sum stored in them has been (tally_line_quietly).
    i += add_common_lines(lines.subspan(i), tally.count, tally.bytes);
    if (i == lines.size()) break;
    if (!tally_line_quietly(lines[i], tally)) return false;
  }
  totals = {tally.count, tally.bytes};
  return true;
}

}  // namespace

void tally_line(std::string_view listingLine, AreaTally& tally) {
  tally_columns(listingLine, classify_line(listingLine), tally);
}

bool tally_line_quietly(std::string_view listingLine, AreaTally& tally) {
  const LineColumns c = classify_line(listingLine);
  AreaTally next = tally;
  if (c.counts) next.count = tally.count + 1;
  if (c.size.kind == SizeColumn::Kind::kValue) {
    next.bytes = tally.bytes + static_cast<double>(c.size.value);
  } else if (c.size.kind == SizeColumn::Kind::kOther) {
    double size = 0;
    if (!size_column_without_error(size_field_of(listingLine), &size)) return false;
    next.bytes = tally.bytes + size;
  }
  if (!std::isfinite(next.count) || !std::isfinite(next.bytes)) return false;
  tally = next;
  return true;
}

AreaTally scan_listing(Files& files, const Bytes& listingPath, int channel, LineEnds* line_ends,
                       LineWatch* watch, std::int32_t record, std::size_t* line_number) {
  if (record > 0) {
    // A listing that the read-ahead has tallied already, line by line as below, and looked at
    // for the watch.
    if (const std::optional<TalliedListing> ahead =
            files.read_ahead.totals_of(record, listingPath, channel, watch != nullptr)) {
      if (watch != nullptr) watch->noted(*ahead->notes);
      if (line_ends != nullptr) *line_ends = ahead->ends;
      return {ahead->totals[0], ahead->totals[1]};
    }
  }
  AreaTally tally;
  open_channel(files, listingPath, channel, Mode::kInput, kRecordLengthNotGiven,
               record > 0 ? OpenFrom::kListingDirectory : OpenFrom::kHostPath);
  // The lines come a block's worth at a time, each dealt with before the next are read, as
  // they would be one by one; the end-of-file test comes before every read, so an empty listing
  // reads nothing. The tally is finite here, as every sum stored in it has been, so the common
  // lines are added with no test (add_common_lines); the watch sees each line before it is
  // tallied. Only a line that could raise needs its number in place before it is tallied (a
  // size's error carries no context: the line's number is where the error stop finds it); the
  // last line's number is in place after the block, for an error of the reads that follow.
  constexpr std::size_t kLinesAtOnce = 256;
  LineRoom<kLinesAtOnce> room;
  const std::span<std::string_view> lines = room.lines();
  std::size_t lines_before = 0;  // the lines of the blocks before this one
  for (std::size_t count; (count = read_lines(files, channel, lines)) != 0; lines_before += count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (watch != nullptr) {
        watch->line(lines[i]);
        if (add_common_lines({&lines[i], 1}, tally.count, tally.bytes) == 1) continue;
      } else {
        i += add_common_lines(lines.subspan(i, count - i), tally.count, tally.bytes);
        if (i == count) break;
      }
      // A line that could raise.
      if (line_number != nullptr) *line_number = lines_before + i + 1;
      tally_line(lines[i], tally);
    }
    if (line_number != nullptr) *line_number = lines_before + count;
  }
  if (line_ends != nullptr) *line_ends = line_ends_seen(files, channel);
  close_channels(files, {channel});
  return tally;
}

void start_listing_read_ahead(Files& files, int database_channel, std::int32_t first,
                              std::int32_t last, LineLookOf look_of) {
  files.read_ahead.start(database_channel, first, last, listing_path_of_record,
                         tally_totals_quietly, std::move(look_of));
}

void add_to_grand_totals(GrandTally& grand, const AreaTally& area) {
  grand.count = stored_sum(grand.count, area.count);
  grand.bytes = stored_sum(grand.bytes, area.bytes);
}

}  // namespace veskar
