#include "areas/listing_scan.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "areas/area_record.h"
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

// The listing path of a raw record, without raising: no value for a record whose path field
// holds no NUL (the run's own read of it raises).
std::optional<Bytes> listing_path_of_record(const std::uint8_t* record, int length) {
  if (length < kRecordLength) return std::nullopt;
  const auto* field = reinterpret_cast<const char*>(record + kPathOffset);
  const void* nul = std::memchr(field, 0, kPathField);
  if (nul == nullptr) return std::nullopt;
  return Bytes(field, static_cast<std::size_t>(static_cast<const char*>(nul) - field));
}

}  // namespace

void tally_line(std::string_view listingLine, AreaTally& tally) {
  static constexpr char kBlanks[] = "            ";  // as long as the longer column
  static_assert(sizeof kBlanks - 1 >= kNameColumns && sizeof kBlanks - 1 >= kSizeColumnWidth);
  // A line shorter than 12 bytes, an empty one included, never equals 12 blanks: it counts.
  // The compares are of fixed lengths, which the compiler does without a call.
  const char* bytes = listingLine.data();
  if (listingLine.size() < kNameColumns || std::memcmp(bytes, kBlanks, kNameColumns) != 0) {
    tally.count = stored_sum(tally.count, 1);
  }
  // The size column is what the line holds of columns 14-24: nothing when it ends before 14.
  // Only a whole column can be 11 blanks.
  constexpr std::size_t kSizeStart = kSizeColumnFirst - 1;
  const std::string_view size = listingLine.size() < kSizeStart
                                    ? std::string_view()
                                    : listingLine.substr(kSizeStart, kSizeColumnWidth);
  if (size.size() != kSizeColumnWidth || std::memcmp(size.data(), kBlanks, kSizeColumnWidth) != 0) {
    tally.bytes = stored_sum(tally.bytes, parse_size_column(size));
  }
}

AreaTally scan_listing(const Bytes& listingPath, int channel, LineEnds* line_ends, LineWatch* watch,
                       std::int32_t record) {
  AreaTally tally;
  if (record > 0) {
    open_listing(listingPath, channel, record);
  } else {
    open_channel(listingPath, channel, Mode::kInput);
  }
  // The end-of-file test comes before every read, so an empty listing reads nothing. The lines
  // come a block's worth at a time, each dealt with before the next are read, as they would be
  // one by one.
  constexpr std::size_t kLinesAtOnce = 256;
  std::array<std::string_view, kLinesAtOnce> lines;
  for (std::size_t count; (count = read_line_views(channel, lines)) != 0;) {
    for (const std::string_view line : std::span(lines).first(count)) {
      if (watch != nullptr) watch->line(line);
      tally_line(line, tally);
    }
  }
  if (line_ends != nullptr) *line_ends = line_ends_seen(channel);
  close_channels({channel});
  return tally;
}

void start_listing_read_ahead(int database_channel, std::int32_t first, std::int32_t last) {
  start_read_ahead(database_channel, first, last, listing_path_of_record);
}

void add_to_grand_totals(GrandTally& grand, const AreaTally& area) {
  grand.count = stored_sum(grand.count, area.count);
  grand.bytes = stored_sum(grand.bytes, area.bytes);
}

}  // namespace veskar
