#include "areas/listing_scan.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "areas/area_record.h"
#include "base/error.h"
#include "files/channels.h"
#include "files/text_scan.h"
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

namespace {

// What a listing line gives the tally: whether it counts, and the size column when it is not
// all blanks.
struct LineColumns {
  bool counts;
  bool sized;
  std::string_view size;
};

LineColumns columns_of(std::string_view listingLine) {
  static constexpr char kBlanks[] = "            ";  // as long as the longer column
  static_assert(sizeof kBlanks - 1 >= kNameColumns && sizeof kBlanks - 1 >= kSizeColumnWidth);
  LineColumns c;
  // A line shorter than 12 bytes, an empty one included, never equals 12 blanks: it counts.
  // The compares are of fixed lengths, which the compiler does without a call.
  const char* bytes = listingLine.data();
  c.counts = listingLine.size() < kNameColumns || std::memcmp(bytes, kBlanks, kNameColumns) != 0;
  // The size column is what the line holds of columns 14-24: nothing when it ends before 14.
  // Only a whole column can be 11 blanks.
  constexpr std::size_t kSizeStart = kSizeColumnFirst - 1;
  c.size = listingLine.size() < kSizeStart ? std::string_view()
                                           : listingLine.substr(kSizeStart, kSizeColumnWidth);
  c.sized = c.size.size() != kSizeColumnWidth ||
            std::memcmp(c.size.data(), kBlanks, kSizeColumnWidth) != 0;
  return c;
}

#if defined(__SSE2__)
// A line that holds the whole of both columns, most of a listing's lines, read with two loads
// and no compare of its own for either column: bytes 0-15 for the name, bytes 8-23 for the size
// column, which fill that load's lanes 5-15.
constexpr std::size_t kBothColumns = kSizeColumnFirst - 1 + kSizeColumnWidth;

struct WholeColumns {
  bool counts;
  std::int64_t size;  // common_size_lanes
};

WholeColumns whole_columns_of(const char* bytes) {
  static_assert(kNameColumns <= 16 && kBothColumns >= 16);
  __m128i name;
  __m128i size;
  std::memcpy(&name, bytes, sizeof name);
  std::memcpy(&size, bytes + kBothColumns - sizeof size, sizeof size);
  constexpr unsigned kNameLanes = (1U << kNameColumns) - 1;
  const auto blank_lanes =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(name, _mm_set1_epi8(' '))));
  return {(blank_lanes & kNameLanes) != kNameLanes, common_size_lanes(size)};
}
#endif

// tally_line for a finite tally, where the line can raise no error: a line that holds both
// columns whole, its size column blank or of the common form. A finite sum plus 1 or plus a
// whole number of at most 11 digits (below 2^53) is finite, so it needs no test. False, with
// the tally as it was, for any other line, which tally_line then takes.
bool tally_common_line(std::string_view listingLine, AreaTally& tally) {
#if defined(__SSE2__)
  if (listingLine.size() < kBothColumns) return false;
  const WholeColumns w = whole_columns_of(listingLine.data());
  if (w.size == kOtherSizeColumn) return false;
  if (w.counts) tally.count += 1;
  if (w.size >= 0) tally.bytes += static_cast<double>(w.size);
  return true;
#else
  static_cast<void>(listingLine);
  static_cast<void>(tally);
  return false;
#endif
}

// The read-ahead's tally (files/plain_lines.h): the totals are the count and the bytes.
bool tally_totals_quietly(std::string_view listingLine, ListingTotals& totals) {
  AreaTally tally{totals[0], totals[1]};
  if (!tally_line_quietly(listingLine, tally)) return false;
  totals = {tally.count, tally.bytes};
  return true;
}

}  // namespace

void tally_line(std::string_view listingLine, AreaTally& tally) {
#if defined(__SSE2__)
  if (listingLine.size() >= kBothColumns) {
    const WholeColumns w = whole_columns_of(listingLine.data());
    if (w.counts) tally.count = stored_sum(tally.count, 1);
    if (w.size >= 0) {
      tally.bytes = stored_sum(tally.bytes, static_cast<double>(w.size));
    } else if (w.size == kOtherSizeColumn) {
      const std::string_view size = listingLine.substr(kSizeColumnFirst - 1, kSizeColumnWidth);
      tally.bytes = stored_sum(tally.bytes, parse_size_column(size));
    }
    return;
  }
#endif
  const LineColumns c = columns_of(listingLine);
  if (c.counts) tally.count = stored_sum(tally.count, 1);
  if (c.sized) tally.bytes = stored_sum(tally.bytes, parse_size_column(c.size));
}

bool tally_line_quietly(std::string_view listingLine, AreaTally& tally) {
  AreaTally next = tally;
#if defined(__SSE2__)
  if (listingLine.size() >= kBothColumns) {
    const WholeColumns w = whole_columns_of(listingLine.data());
    if (w.counts) next.count = tally.count + 1;
    if (w.size >= 0) {
      next.bytes = tally.bytes + static_cast<double>(w.size);
    } else if (w.size == kOtherSizeColumn) {
      double size = 0;
      const std::string_view column = listingLine.substr(kSizeColumnFirst - 1, kSizeColumnWidth);
      if (!size_column_without_error(column, &size)) return false;
      next.bytes = tally.bytes + size;
    }
    if (!std::isfinite(next.count) || !std::isfinite(next.bytes)) return false;
    tally = next;
    return true;
  }
#endif
  const LineColumns c = columns_of(listingLine);
  if (c.counts) next.count = tally.count + 1;
  double size = 0;
  if (c.sized) {
    if (!size_column_without_error(c.size, &size)) return false;
    next.bytes = tally.bytes + size;
  }
  if (!std::isfinite(next.count) || !std::isfinite(next.bytes)) return false;
  tally = next;
  return true;
}

AreaTally scan_listing(Files& files, const Bytes& listingPath, int channel, LineEnds* line_ends,
                       LineWatch* watch, std::int32_t record, std::size_t* line_number) {
  if (record > 0 && watch == nullptr) {
    // A listing that the read-ahead has tallied already, line by line as below.
    if (const std::optional<TalliedListing> ahead =
            take_tallied_listing(files, listingPath, channel, record)) {
      if (line_ends != nullptr) *line_ends = ahead->ends;
      return {ahead->totals[0], ahead->totals[1]};
    }
  }
  AreaTally tally;
  if (record > 0) {
    open_listing(files, listingPath, channel, record);
  } else {
    open_channel(files, listingPath, channel, Mode::kInput);
  }
  // The end-of-file test comes before every read, so an empty listing reads nothing.
  if (watch == nullptr) {
    // Each read's line, then the plain lines after it in the block, each tallied where it
    // stands, before the next read, as they would be one by one. The tally is finite here, as
    // every sum stored in it has been. Only a line that could raise needs its number in place
    // before it is tallied; the last line's number is in place after the block, for an error of
    // the reads that follow.
    std::size_t lines = 0;
    const auto tally_next = [&](std::string_view line) {
      ++lines;
      if (tally_common_line(line, tally)) return;
      if (line_number != nullptr) *line_number = lines;
      tally_line(line, tally);
    };
    while (!end_of_file(files, channel)) {
      tally_next(read_line_view(files, channel));
      const TextAfterRead text = text_after_read(files, channel);
      if (text.from != text.to) {
        const std::size_t lines_before = lines;
        const std::uint8_t* next =
            take_plain_run(text.from, text.to, text.sub_ends_data, text.longest,
                           [&](const std::uint8_t* start, std::size_t length) {
                             tally_next({reinterpret_cast<const char*>(start), length});
                             return true;
                           });
        if (lines != lines_before) plain_lines_taken(files, channel, next);
      }
      if (line_number != nullptr) *line_number = lines;
    }
  } else {
    // The lines come a block's worth at a time, each dealt with before the next are read, as
    // they would be one by one.
    constexpr std::size_t kLinesAtOnce = 256;
    std::array<std::string_view, kLinesAtOnce> lines;
    std::size_t lines_before = 0;  // the lines of the blocks before this one
    for (std::size_t count; (count = read_line_views(files, channel, lines)) != 0;
         lines_before += count) {
      for (std::size_t i = 0; i < count; ++i) {
        const std::string_view line = lines[i];
        watch->line(line);
        // A size's error carries no context: the line's number is where the error stop finds
        // it.
        if (line_number != nullptr) *line_number = lines_before + i + 1;
        tally_line(line, tally);
      }
    }
  }
  if (line_ends != nullptr) *line_ends = line_ends_seen(files, channel);
  close_channels(files, {channel});
  return tally;
}

void start_listing_read_ahead(Files& files, int database_channel, std::int32_t first,
                              std::int32_t last) {
  start_read_ahead(files, database_channel, first, last, listing_path_of_record,
                   tally_totals_quietly);
}

void add_to_grand_totals(GrandTally& grand, const AreaTally& area) {
  grand.count = stored_sum(grand.count, area.count);
  grand.bytes = stored_sum(grand.bytes, area.bytes);
}

}  // namespace veskar
