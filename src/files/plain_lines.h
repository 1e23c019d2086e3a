// The lines of a listing read away from its channel, for the read-ahead's workers: PlainLines
// takes a file's bytes, fed block by block, and hands each line to a tally as the channel would
// hand it out, while every line is plain; otherwise it says no, and the file is the channel's to
// read, from its start. Nothing here raises; nothing but the tally sees the lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskar {

// The two running totals that a tally keeps of a listing's lines.
using ListingTotals = std::array<double, 2>;

// Adds the lines to the totals in turn, or says false at the first line where the listing
// scan's own tally of it could raise (the totals then stand for nothing). The lines come a
// batch at a time: the tally of a line costs less than a call for it.
// Called from the read-ahead's workers, several at once.
using LineTallyOf =
    std::function<bool(std::span<const std::string_view> lines, ListingTotals& totals)>;

// What a look at a listing's lines (LineLookOf) found, kept for the run's thread to take with the
// listing's totals in place of the lines: a few notes whole, each with the number of its line,
// and how many notes of each kind it made in all, kept whole or not. A kind is a name of the
// looker's own, a string that lives for the process.
struct LineNote {
  std::size_t line = 0;  // from 1
  const char* kind = "";
  std::string text;
};
struct LineNotes {
  std::vector<LineNote> kept;
  std::vector<std::pair<const char*, long>> counted;  // by kind, in the order first met
  void clear() {
    kept.clear();
    counted.clear();
  }
};

// Looks at the lines, the first of which is line number first_line of its listing, and adds to
// notes what it finds; the lines come in order, a batch at a time, all of a listing's lines once.
// False: the listing is left to the run's own read. It must not raise but std::bad_alloc.
// Called from the read-ahead's workers, several at once.
using LineLookOf = std::function<bool(std::span<const std::string_view> lines,
                                      std::size_t first_line, LineNotes& notes)>;

// An input channel (files/channels.h) cuts a file's lines by rules of its own for CR, LF, NUL
// and Ctrl-Z. Most listings need only the first of them: every line ends with a CR, a CR LF or
// the end of the data. At the first byte that would need another rule (a NUL, a lone LF, a
// Ctrl-Z), at a line longer than the channel reads (files/text_scan.h: fits_in_line), and where
// the tally cannot take a line without an error, PlainLines stops and says no. The lines reach
// the tally in the order the channel would give them.
class PlainLines {
 public:
  explicit PlainLines(LineTallyOf tally_of) : tally_of_(std::move(tally_of)) {}

  // The next bytes of the file. False: the file is not of plain lines, or the tally refused.
  bool feed(const std::uint8_t* bytes, std::size_t count);
  // The end of the file: the line that it ends, if any. False as for feed.
  bool finish();

  const ListingTotals& totals() const { return totals_; }
  // Whether a CR has ended a line: what the channel's line_ends_seen would say.
  bool carriage_return_seen() const { return carriage_return_; }

 private:
  bool take(std::string_view line);
  bool take(std::span<const std::string_view> lines);
  bool refuse() {
    stopped_ = true;
    return false;
  }

  LineTallyOf tally_of_;
  ListingTotals totals_ = {};
  std::string carry_;  // the start of a line that the last block ended in
  // The last byte fed was a CR that ended a line: an LF that comes next is part of that end.
  bool after_return_ = false;
  bool carriage_return_ = false;
  bool stopped_ = false;
};

}  // namespace veskar
