#include "areas/listing_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string_view>

#include "files/fake_host.h"
#include "files/files_state.h"
#include "tests/expect_error.h"
#include "tests/support/scratch_dir.h"
#include "text/parse_number.h"

namespace veskar {
namespace {

// A listing entry: the name in columns 1-12, a blank, the size right-aligned in 14-24.
Bytes entry(const Bytes& name, const Bytes& size) {
  return name + Bytes(12 - name.size(), ' ') + ' ' + Bytes(11 - size.size(), ' ') + size;
}

struct LineRow {
  Bytes line;
  double count;
  double bytes;
  // Whether tally_line_quietly, the tally that a worker thread makes, takes it: it takes the
  // plain forms (digits, blanks among them, up to a letter or a separator) and nothing else,
  // and gets exactly tally_line's sums for what it takes.
  bool quiet;
};

// One listing line each, blanks visible: columns 1-12 name, 13 unread, 14-24 size. The full
// tally starts from nothing; the quiet one from a tally under way, which a line that it does
// not take leaves as it was.
TEST(TallyLine, Table) {
  const LineRow rows[] = {
      {"GAME.ZIP          202574 01-15-26 A game", 1, 202574, true},
      {"                             | continued description", 0, 0, true},
      {"", 1, 0, true},
      {"README", 1, 0, true},
      {"            ", 0, 0, true},  // 12 blanks, the whole line
      {"                    1000 more text", 0, 1000, true},
      {"GAME.ZIP       1,234,567", 1, 1, true},  // the comma ends the number
      {"NEWS.TXT            512K", 1, 512, true},
      {"GAME.ZIP        1234 12-01-95", 1, 123412, true},  // a date after the size: they join
      {"GAME.ZIP      1234    ", 1, 1234, true},
      {"\tGAME.ZIP         202574", 1, 202574, true},  // a tab among the first 12 bytes counts
      {"FILE.TXT       123", 1, 123, true},            // the line ends after column 18
      {"--- Uploads ---", 1, 0, false},         // columns 14-15 hold "--": the full parse's to read
      {"--- Files of area 1 ---", 1, 0, true},  // its size columns start with a letter
      {"GAME.ZIP    9     202574", 1, 202574, true},  // column 13 is never read
      {"GAME.ZIP           -1000", 1, -1000, false},
      {"GAME.ZIP           12.5", 1, 12.5, false},
      {"BIG.ZIP            1E308", 1, 1e308, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE('"' + r.line + '"');
    AreaTally t;
    tally_line(r.line, t);
    EXPECT_EQ(t.count, r.count);
    EXPECT_EQ(t.bytes, r.bytes);
    AreaTally full{3, 1000};
    AreaTally quiet = full;
    EXPECT_EQ(tally_line_quietly(r.line, quiet), r.quiet);
    if (r.quiet) {
      tally_line(r.line, full);
      EXPECT_EQ(quiet.count, full.count);
      EXPECT_EQ(quiet.bytes, full.bytes);
    } else {
      EXPECT_EQ(quiet.count, 3);
      EXPECT_EQ(quiet.bytes, 1000);
    }
  }
  AreaTally huge{0, std::numeric_limits<double>::infinity()};
  EXPECT_FALSE(tally_line_quietly(entry("A", "1"), huge));  // where tally_line would raise 6
}

// One byte put at every place of a line of blanks, with and without a size ending at column 24:
// a byte among the first 12 makes the line count, column 13 is never read, and a byte in 14-24
// is read with the rest of the size column, as its full reading reads it. Lines long enough to
// hold both columns are read sixteen bytes at a time, so each place is checked in them as well
// as in the shorter lines.
TEST(TallyLine, EachByteAtEachPlace) {
  for (const std::size_t length : {23, 24, 25, 40}) {
    for (const bool sized : {false, true}) {
      for (const char b : {'A', '7', '-', '\t'}) {
        for (std::size_t at = 0; at < length; ++at) {
          Bytes line(length, ' ');
          if (sized && length >= 24) line[23] = '1';
          line[at] = b;
          SCOPED_TRACE('"' + line + '"');
          AreaTally t;
          tally_line(line, t);
          EXPECT_EQ(t.count, at < 12 ? 1 : 0);
          const std::string_view column = std::string_view(line).substr(13, 11);
          const bool blank = column.find_first_not_of(' ') == std::string_view::npos;
          EXPECT_EQ(t.bytes, blank ? 0 : parse_size_column(column));
          AreaTally quiet{2, 5};
          if (tally_line_quietly(line, quiet)) {
            EXPECT_EQ(quiet.count, 2 + t.count);
            EXPECT_EQ(quiet.bytes, 5 + t.bytes);
          }
        }
      }
    }
  }
}

TEST(TallyLine, TotalsAreExactAbove2To24) {
  // Sums that single precision would round: the tallies are binary64.
  AreaTally t;
  for (const char* size : {"16000000", "777216", "1", "1", "1"}) tally_line(entry("A", size), t);
  EXPECT_EQ(t.bytes, 16777219);
  AreaTally u;
  tally_line(entry("A", "1000000000"), u);
  tally_line(entry("B", "100"), u);
  EXPECT_EQ(u.bytes, 1000000100);
}

TEST(TallyLine, CountsPast2To24) {
  // Single precision would stop at 16,777,216; the count goes on.
  AreaTally t{16777219, 0};
  tally_line("README.TXT", t);
  EXPECT_EQ(t.count, 16777220);
}

TEST(TallyLine, OverflowOnlyBeyondBinary64) {
  AreaTally t;
  for (int i = 0; i < 4; ++i) tally_line(entry("BIG.ZIP", "1E38"), t);
  EXPECT_EQ(t.bytes, 4e38);
  AreaTally u;
  tally_line(entry("BIG.ZIP", "1E308"), u);
  EXPECT_RAISES(tally_line(entry("BIG.ZIP", "1E308"), u), 6);
}

// A listing of `count` entries of 10 bytes, with `odd` put in as line `at` (from 1).
Bytes listing_with(int count, int at, const Bytes& odd) {
  Bytes text;
  for (int i = 1; i <= count; ++i) text += (i == at ? odd : entry("A.ZIP", "10")) + "\r\n";
  return text;
}

// Scans the listing as the run does, on channel 3, with its line number noted.
AreaTally scan(const Bytes& bytes, std::size_t* line_number) {
  Files files(posix_host());
  testing::ScratchDir dir;
  dir.write("A.LST", bytes);
  try {
    return scan_listing(files, "A.LST", 3, nullptr, nullptr, 0, line_number);
  } catch (const Error&) {
    abandon_all(files);
    throw;
  }
}

// A size's error carries no context: the scan notes the line it tallies, so that the error
// stop can name it; the lines read 256 at a time are counted across blocks.
TEST(ScanListing, NotesTheLineOfASizeError) {
  const struct {
    int count;
    int at;
    Bytes odd;
    int error;
  } rows[] = {
      {3, 1, entry("A.ZIP", "3.5%"), 13},
      {300, 256, entry("A.ZIP", "40000%"), 13},  // the last line of the first block
      {300, 257, entry("A.ZIP", "40000%"), 13},  // the first of the second
      {300, 299, entry("A.ZIP", "1E400"), 6},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.at);
    std::size_t line = 0;
    EXPECT_RAISES(scan(listing_with(r.count, r.at, r.odd), &line), r.error);
    EXPECT_EQ(line, static_cast<std::size_t>(r.at));
  }
  // Two sizes that pass the range together: the second line is where.
  std::size_t line = 0;
  EXPECT_RAISES(scan(entry("A", "1E308") + "\r\n" + entry("B", "1E308") + "\r\n", &line), 6);
  EXPECT_EQ(line, 2u);
}

// Lines of the common forms and of the others sum as tally_line sums them one by one, and the
// line noted at the end is the last.
TEST(ScanListing, SumsAsTallyLineDoes) {
  const Bytes lines[] = {entry("A", "202574"),
                         "            ",
                         entry("B", "1,234,567"),
                         entry("C", "-1000"),
                         "README",
                         entry("D", "&H100"),
                         entry("E", "1E3"),
                         "",
                         entry("F", "12.5")};
  Bytes text;
  AreaTally expected;
  for (const Bytes& line : lines) {
    text += line + "\r\n";
    tally_line(line, expected);
  }
  std::size_t line = 0;
  const AreaTally got = scan(text, &line);
  EXPECT_EQ(got.count, expected.count);
  EXPECT_EQ(got.bytes, expected.bytes);
  EXPECT_EQ(line, 9u);
}

// A watch that looks at nothing: with it, the scan reads its lines through read_lines.
class NoWatch final : public LineWatch {
 public:
  void line(std::string_view) override {}
  void noted(const LineNotes&) override {}
};

struct Scanned {
  AreaTally tally;
  LineEnds ends;
  std::size_t line = 0;
  int error = 0;
};

Scanned scan_with(const Bytes& bytes, LineWatch* watch) {
  Files files(posix_host());
  testing::ScratchDir dir;
  dir.write("A.LST", bytes);
  Scanned s;
  try {
    s.tally = scan_listing(files, "A.LST", 3, &s.ends, watch, 0, &s.line);
  } catch (const Error& e) {
    abandon_all(files);
    s.error = static_cast<int>(e.code);
  }
  return s;
}

// The scan finds the plain lines in the channel's block itself, where the board check's watch
// takes them from the channel's list of views: both read every listing alike, whatever its
// line ends, wherever a line stands against the blocks that the file is read in, and wherever
// a line that is not plain or that raises stands among the plain ones.
TEST(ScanListing, WithAndWithoutAWatchAlike) {
  std::mt19937_64 random(24);
  // Some 190 KiB of entries of every width, so that lines and line ends fall across the blocks
  // at many places.
  Bytes entries;
  while (entries.size() < 190 * 1024) {
    const Bytes size = std::to_string(random() % 100000000);
    Bytes name = "F";
    name += std::to_string(random() % 1000000);
    name += ".ZIP";
    entries += entry(name, size);
    entries += Bytes(random() % 40, 'd');
    entries += random() % 8 == 0 ? "\r" : "\r\n";
  }
  const auto with = [&](std::size_t at, const Bytes& odd) {
    Bytes text = entries;
    text.insert(at, odd);
    return text;
  };
  const Bytes texts[] = {
      entries,
      with(70000, "\n"),                          // a lone LF
      with(65535, std::string("\0", 1)),          // a NUL at a block's end
      with(100000, "\x1A rest"),                  // the end of the data
      with(65536, entry("A", "1E400") + "\r\n"),  // error 6 after plain lines
      with(131071, entry("A", "40000%") + "\r\n"),
      with(3000, "  more lines   " + Bytes(20, ' ') + "-5\r\n"),  // the full parse
      with(5000, Bytes(32766, 'x') + "\r\n"),                     // the longest line read
      with(5000, Bytes(32767, 'x') + "\r\n"),                     // one byte more: error 5
      "A\r\nB\r",
      "",
  };
  for (const Bytes& text : texts) {
    SCOPED_TRACE(text.size());
    NoWatch watch;
    const Scanned plain = scan_with(text, nullptr);
    const Scanned watched = scan_with(text, &watch);
    EXPECT_EQ(plain.error, watched.error);
    EXPECT_EQ(plain.tally.count, watched.tally.count);
    EXPECT_EQ(plain.tally.bytes, watched.tally.bytes);
    EXPECT_EQ(plain.ends.carriage_return, watched.ends.carriage_return);
    EXPECT_EQ(plain.ends.lone_line_feed, watched.ends.lone_line_feed);
    EXPECT_EQ(plain.line, watched.line);
  }
}

TEST(AddToGrandTotals, SumsBothAndChecksRange) {
  GrandTally g;
  add_to_grand_totals(g, AreaTally{12, 3456789});
  add_to_grand_totals(g, AreaTally{1024, 12582912});
  EXPECT_EQ(g.count, 1036);
  EXPECT_EQ(g.bytes, 16039701);
  GrandTally big{0, 1.5e308};
  EXPECT_RAISES(add_to_grand_totals(big, AreaTally{0, 1.5e308}), 6);
}

}  // namespace
}  // namespace veskar
