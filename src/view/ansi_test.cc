#include "view/ansi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace veskar::view {
namespace {

// ---------------------------------------------------------------------------------------
// An ANSI display file read back as a DOS terminal shows it, written here from the rules of
// the form and sharing nothing with the writer: SGR sequences of the parameters 0, 1, 5,
// 30-37 and 40-47; CR LF, which ends a row; a cell put in the 80th column ends its row at
// once (the terminal's wrap); Ctrl-Z ends the text, and what follows it is the SAUCE record.
// Anything else that a writer might send (another control, another parameter, an empty one,
// a cell before the first reset) is a fault.

// ANSI's colour numbers (red-first) as the board's (blue-first); the map is its own inverse.
constexpr std::array<int, 8> kBoardColourOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

struct Attributes {
  int fore = 7;  // ANSI numbers, 0-7
  int back = 0;
  bool bold = false;
  bool blink = false;
  bool operator==(const Attributes&) const = default;
  std::uint8_t board_colour() const {
    return static_cast<std::uint8_t>((kBoardColourOfAnsi[back] | (blink ? 8 : 0)) << 4 |
                                     kBoardColourOfAnsi[fore] | (bold ? 8 : 0));
  }
};

Attributes attributes_of(std::uint8_t board_colour) {
  Attributes a;
  a.fore = kBoardColourOfAnsi[board_colour & 7];
  a.bold = (board_colour & 0x08) != 0;
  a.back = kBoardColourOfAnsi[(board_colour >> 4) & 7];
  a.blink = (board_colour & 0x80) != 0;
  return a;
}

// One parameter's effect; false for one that is not allowed.
bool apply(int parameter, Attributes& a) {
  if (parameter == 0) {
    a = Attributes{};
  } else if (parameter == 1) {
    a.bold = true;
  } else if (parameter == 5) {
    a.blink = true;
  } else if (parameter >= 30 && parameter <= 37) {
    a.fore = parameter - 30;
  } else if (parameter >= 40 && parameter <= 47) {
    a.back = parameter - 40;
  } else {
    return false;
  }
  return true;
}

// The parameters of one whole sequence "ESC[...m"; nothing when it is not one of the form.
std::optional<std::vector<int>> parameters_of(std::string_view sequence) {
  if (sequence.size() < 4 || sequence.substr(0, 2) != "\x1b[" || sequence.back() != 'm') {
    return std::nullopt;
  }
  std::vector<int> parameters;
  std::string_view rest = sequence.substr(2, sequence.size() - 3);
  for (;;) {
    std::size_t end = rest.find(';');
    std::string_view digits = rest.substr(0, end);
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    parameters.push_back(value);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return parameters;
}

struct ReadBack {
  std::vector<Row> rows;
  std::string sauce;        // the bytes after Ctrl-Z
  std::string fault;        // empty when the file keeps to the form
  bool ends_reset = false;  // the last bytes before Ctrl-Z are a reset
};

ReadBack read_back(std::string_view file) {
  ReadBack got;
  std::optional<Attributes> in_force;  // not known before the first reset
  Row row;
  std::size_t at = 0;
  auto fault = [&](const std::string& what) {
    got.fault = what + " at byte " + std::to_string(at);
    return got;
  };
  for (; at < file.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(file[at]);
    if (byte == 0x1a) break;
    if (byte == 0x1b) {
      std::size_t end = file.find('m', at);
      if (end == std::string_view::npos) return fault("an unended sequence");
      std::string_view sequence = file.substr(at, end + 1 - at);
      auto parameters = parameters_of(sequence);
      if (!parameters) return fault("not an SGR sequence");
      if (!in_force && (*parameters)[0] != 0) return fault("a sequence from an unknown state");
      Attributes a = in_force.value_or(Attributes{});
      for (int p : *parameters) {
        if (!apply(p, a)) return fault("parameter " + std::to_string(p));
      }
      in_force = a;
      got.ends_reset = sequence == "\x1b[0m";
      at = end;
      continue;
    }
    got.ends_reset = false;
    if (byte == '\r') {
      if (at + 1 == file.size() || file[at + 1] != '\n') return fault("a CR without LF");
      got.rows.push_back(row);
      row.clear();
      ++at;
      continue;
    }
    if (byte < 0x20 || byte == 0x7f) return fault("control byte " + std::to_string(byte));
    if (!in_force) return fault("a cell before the first reset");
    row.push_back(Cell{byte, in_force->board_colour()});
    if (row.size() == 80) {
      got.rows.push_back(row);
      row.clear();
    }
  }
  if (at == file.size()) return fault("no Ctrl-Z");
  if (!row.empty()) got.rows.push_back(row);
  got.sauce = std::string(file.substr(at + 1));
  return got;
}

// What the writer makes of a whole file, with its reset and Ctrl-Z.
std::string ansi_of(std::string_view file) {
  AnsiWriter writer;
  std::string out;
  writer.write(read_screen(file), out);
  writer.finish(out);
  return out;
}

// The cells that the ANSI file must give: the @X reading's, controls through the stand-ins.
std::vector<Row> expected_cells(std::string_view file) {
  std::vector<Row> rows = read_screen(file);
  for (Row& row : rows) {
    for (Cell& cell : row) cell.byte = stand_in(cell.byte);
  }
  return rows;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void expect_same_cells(std::string_view file, const std::string& name) {
  const std::string ansi = ansi_of(file);
  const ReadBack got = read_back(ansi);
  ASSERT_EQ(got.fault, "") << name;
  EXPECT_TRUE(got.ends_reset) << name;
  EXPECT_EQ(got.sauce, "") << name;
  const std::vector<Row> expected = expected_cells(file);
  ASSERT_EQ(got.rows.size(), expected.size()) << name;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got.rows[i], expected[i]) << name << ", row " << i;
  }
}

TEST(ViewAnsi, BulletinsReadBackAsTheirCells) {
  const std::string source = VESKAR_SOURCE_DIR;
  for (const char* name : {"/examples/board/EXPECTED.BBS", "/src/view/testdata/backgrounds.bbs",
                           "/src/view/testdata/accents.bbs"}) {
    expect_same_cells(read_file(source + name), name);
  }
  // Boards of the generator: the bulletin it works out is the one that the run writes.
  for (const char* arguments :
       {"--areas 40 --lines 30 --seed 3", "--areas 7 --lines 200 --seed 11"}) {
    testing::TemporaryDirectory board("veskar-ansi");
    const std::string command = "python3 " + source + "/tools/make_board.py synthetic " +
                                arguments + " " + board.path() + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    expect_same_cells(board.read("EXPECTED.BBS"), arguments);
  }
}

TEST(ViewAnsi, RowEndsAndWidths) {
  const std::string w80(80, 'w');
  struct Case {
    std::string file;
    std::string body;  // the ANSI file up to its reset
  } cases[] = {
      {"", ""},
      {"ab", "\x1b[0mab\r\n"},
      {"ab\r\n\r\ncd\n", "\x1b[0mab\r\n\r\ncd\r\n"},
      // A full row is ended by the terminal's wrap, so a blank row after it is one CR LF.
      {w80 + "\r\n", "\x1b[0m" + w80},
      {w80 + "\r\n\r\nx", "\x1b[0m" + w80 + "\r\nx\r\n"},
      {std::string(79, 'w') + "\r\nx", "\x1b[0m" + std::string(79, 'w') + "\r\nx\r\n"},
      {w80 + "xy\r\n", "\x1b[0m" + w80 + "xy\r\n"},
      {w80 + w80, "\x1b[0m" + w80 + w80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ansi_of(c.file), c.body + "\x1b[0m\x1a") << c.file;
    expect_same_cells(c.file, c.file);
  }
}

TEST(ViewAnsi, NoByteReachesTheCallerAsAControl) {
  // Every byte value, Ctrl-Z last since it ends the file, in colours that change.
  std::string every;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 0x1a) continue;
    if (byte % 16 == 0) every += "@X" + std::string(1, "0123456789ABCDEF"[byte / 16]) + "E";
    every += static_cast<char>(byte);
  }
  every += "\x1a";
  const std::string ansi = ansi_of(every);
  const std::string text = ansi.substr(0, ansi.find('\x1a'));
  ASSERT_EQ(text.size() + 1, ansi.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte >= 0x20 && byte != 0x7f) continue;
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    } else {
      EXPECT_TRUE(byte == 0x1b && i + 1 < text.size() && text[i + 1] == '[')
          << "control byte " << int{byte} << " at " << i;
    }
  }
  expect_same_cells(every, "every byte");
  for (int byte = 0; byte < 256; ++byte) {
    const std::uint8_t shown = stand_in(static_cast<std::uint8_t>(byte));
    if (byte >= 0x20 && byte != 0x7f) {
      EXPECT_EQ(shown, byte);
    } else {
      EXPECT_TRUE(shown >= 0x20 && shown != 0x7f) << byte;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The colour changes.

TEST(ViewAnsi, TransitionsThatMatter) {
  struct Case {
    int from;
    std::uint8_t to;
    const char* sequence;
  } cases[] = {
      {0x07, 0x07, ""},
      {kColourUnknown, 0x07, "\x1b[0m"},  // the terminal's own state is never trusted
      {kColourUnknown, 0x1E, "\x1b[0;1;33;44m"},
      {0x07, 0x0F, "\x1b[1m"},       // bold on
      {0x0F, 0x07, "\x1b[0m"},       // bold off: only the reset does it
      {0x0F, 0x06, "\x1b[0;33m"},    // bold off, the board's brown is ANSI's yellow
      {0x4F, 0x47, "\x1b[0;41m"},    // bold off, the background set again
      {0x07, 0x87, "\x1b[5m"},       // blink on: a bright background
      {0x87, 0x07, "\x1b[0m"},       // blink off
      {0x8F, 0x0E, "\x1b[0;1;33m"},  // blink off, bold kept by setting it again
      {0x9F, 0x17, "\x1b[0;44m"},    // both off
      {0x07, 0x01, "\x1b[34m"},      // foreground only: the board's blue is ANSI's 4
      {0x0F, 0x0E, "\x1b[33m"},      // foreground only, bold kept
      {0x07, 0x47, "\x1b[41m"},      // background only: the board's red is ANSI's 1
      {0x47, 0x07, "\x1b[0m"},       // to black on light grey: "0" is shorter than "40"
      {0x41, 0x01, "\x1b[40m"},      // to black, where the reset would need the colour
      {0x07, 0x10, "\x1b[30;44m"},   // both
      {0x0F, 0x1E, "\x1b[33;44m"},   // both, bold kept
      {0x1E, 0x9E, "\x1b[5m"},       // blink on alone
      {0x07, 0xFF, "\x1b[1;5;47m"},  // bright white on bright white
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colour_change(c.from, c.to), c.sequence) << c.from << " to " << int{c.to};
  }
}

// The shortest length of a sequence from every state to every other, by a search over all
// sequences of the allowed parameters: a sequence of n parameters is "ESC[", the parameters,
// n - 1 separators and "m", so each parameter costs its digits and one byte, on top of 2.
std::vector<std::array<int, 256>> shortest_lengths(bool from_reset) {
  std::vector<int> allowed = {0, 1, 5};
  for (int n = 30; n <= 37; ++n) allowed.push_back(n);
  for (int n = 40; n <= 47; ++n) allowed.push_back(n);
  std::vector<std::array<int, 256>> lengths(256);
  for (int from = 0; from < 256; ++from) {
    std::array<int, 256>& cost = lengths[static_cast<std::size_t>(from)];
    cost.fill(1 << 20);
    using Step = std::pair<int, int>;  // cost so far, state
    std::priority_queue<Step, std::vector<Step>, std::greater<>> queue;
    if (from_reset) {
      // A sequence from a state not known must begin with 0: start after it.
      cost[0x07] = 2 + 2;
      queue.push({cost[0x07], 0x07});
    } else {
      cost[static_cast<std::size_t>(from)] = 2;
      queue.push({2, from});
    }
    while (!queue.empty()) {
      auto [so_far, state] = queue.top();
      queue.pop();
      if (so_far > cost[static_cast<std::size_t>(state)]) continue;
      for (int parameter : allowed) {
        Attributes a = attributes_of(static_cast<std::uint8_t>(state));
        apply(parameter, a);
        const int next = a.board_colour();
        const int step = (parameter < 10 ? 1 : 2) + 1;
        if (so_far + step < cost[static_cast<std::size_t>(next)]) {
          cost[static_cast<std::size_t>(next)] = so_far + step;
          queue.push({so_far + step, next});
        }
      }
    }
  }
  return lengths;
}

TEST(ViewAnsi, EveryChangeIsTheShortestThatReachesItsColour) {
  const auto lengths = shortest_lengths(false);
  const auto from_unknown = shortest_lengths(true)[0];
  for (int from = kColourUnknown; from < 256; ++from) {
    for (int to = 0; to < 256; ++to) {
      const std::string sequence = colour_change(from, static_cast<std::uint8_t>(to));
      if (from == to) {
        EXPECT_EQ(sequence, "");
        continue;
      }
      const auto parameters = parameters_of(sequence);
      ASSERT_TRUE(parameters) << from << " to " << to << ": " << sequence.substr(1);
      Attributes a =
          from == kColourUnknown ? Attributes{} : attributes_of(static_cast<std::uint8_t>(from));
      if (from == kColourUnknown) {
        EXPECT_EQ((*parameters)[0], 0);
      }
      for (int p : *parameters) {
        ASSERT_TRUE(apply(p, a)) << p;
      }
      EXPECT_EQ(a.board_colour(), to) << from << " to " << to << ": " << sequence.substr(1);
      const int shortest =
          from == kColourUnknown
              ? from_unknown[static_cast<std::size_t>(to)]
              : lengths[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
      EXPECT_EQ(static_cast<int>(sequence.size()), shortest)
          << from << " to " << to << ": " << sequence.substr(1);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The SAUCE record.

std::uint64_t number_at(const std::string& record, std::size_t offset, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes; i-- > 0;) {
    value = value << 8 | static_cast<std::uint8_t>(record[offset + i]);
  }
  return value;
}

TEST(ViewAnsi, SauceFieldsAtTheirOffsets) {
  // 2026-12-24 18:30:00 UTC
  const std::string record = sauce_record({"BULLETIN.BBS", 1798137000, 1821, 23});
  ASSERT_EQ(record.size(), kSauceLength);
  EXPECT_EQ(record.substr(0, 5), "SAUCE");
  EXPECT_EQ(record.substr(5, 2), "00");
  EXPECT_EQ(record.substr(7, 35), "BULLETIN.BBS" + std::string(23, ' '));
  EXPECT_EQ(record.substr(42, 20), std::string(20, ' '));  // author
  EXPECT_EQ(record.substr(62, 20), std::string(20, ' '));  // group
  EXPECT_EQ(record.substr(82, 8), "20261224");
  EXPECT_EQ(number_at(record, 90, 4), 1821u);
  EXPECT_EQ(number_at(record, 94, 1), 1u);  // character
  EXPECT_EQ(number_at(record, 95, 1), 1u);  // ANSI
  EXPECT_EQ(number_at(record, 96, 2), 80u);
  EXPECT_EQ(number_at(record, 98, 2), 23u);
  EXPECT_EQ(number_at(record, 100, 4), 0u);
  EXPECT_EQ(number_at(record, 104, 1), 0u);  // no comment lines
  // Blink is a bright background; the letter spacing asks for the VGA's cells, 9 pixels.
  EXPECT_EQ(number_at(record, 105, 1), 0b00101u);
  EXPECT_EQ(record.substr(106, 22), std::string("IBM VGA") + std::string(15, '\0'));
  // Cells 8 pixels wide: only the letter spacing differs.
  std::string narrow =
      sauce_record({"BULLETIN.BBS", 1798137000, 1821, 23, LetterSpacing::kEightPixels});
  ASSERT_EQ(narrow.size(), kSauceLength);
  EXPECT_EQ(number_at(narrow, 105, 1), 0b00011u);
  narrow[105] = record[105];
  EXPECT_EQ(narrow, record);
  // Figures too large for their fields: the largest value, not the low bytes.
  const std::string large = sauce_record({"", 0, std::uint64_t{1} << 32, 65536});
  EXPECT_EQ(number_at(large, 90, 4), 0xFFFFFFFFu);
  EXPECT_EQ(number_at(large, 98, 2), 0xFFFFu);
  EXPECT_EQ(number_at(sauce_record({"", 0, 0xFFFFFFFF, 65535}), 98, 2), 65535u);
}

TEST(ViewAnsi, SauceTitleAndDate) {
  CodePage437 glyphs;
  struct Title {
    std::string name;
    std::string title;
  } titles[] = {
      {"BULLETIN.BBS", "BULLETIN.BBS"},
      {"/srv/board/text/NEWS.BBS", "NEWS.BBS"},
      {"caf\u00e9 \u2550\u2557.bbs", "caf\x82 \xcd\xbb.bbs"},  // code page 437 has them
      {"\u20ac\U0001F600x.bbs", "??x.bbs"},                    // one '?' a character
      {"a\x1b]b\x07.bbs", "a?]b?.bbs"},                        // controls are not titles
      {"\xe9\xff\xc3.bbs", "???.bbs"},                         // not UTF-8
      {"\u263a.bbs", "?.bbs"},                                 // the glyph of a control byte
      {std::string(34, 'n') + "\u00e9\u00e9", std::string(34, 'n') + "\x82"},
      {std::string(40, 'n'), std::string(35, 'n')},
  };
  for (const Title& t : titles) EXPECT_EQ(sauce_title(t.name, glyphs), t.title) << t.name;
  struct Date {
    std::int64_t seconds;
    const char* date;
  } dates[] = {
      {0, "19700101"},
      {-1, "19691231"},
      {951782399, "20000228"},  // 23:59:59, and the leap day a second later
      {951782400, "20000229"},
      {253402300799, "99991231"},
      {253402300800, "99991231"},  // past what CCYYMMDD holds
      {-62167219201, "00000101"},
  };
  for (const Date& d : dates) EXPECT_EQ(sauce_date(d.seconds), d.date) << d.seconds;
}

TEST(ViewAnsi, WriterFiguresForTheRecord) {
  AnsiWriter writer;
  std::string out;
  const std::string file = "@X1Eab\r\n" + std::string(80, 'w') + "\r\n\r\n";
  writer.write(read_screen(file), out);
  writer.finish(out);
  EXPECT_EQ(writer.rows(), 3u);
  EXPECT_EQ(writer.size(), out.size() - 1);  // all but Ctrl-Z
  EXPECT_EQ(out.back(), '\x1a');
}

}  // namespace
}  // namespace veskar::view
