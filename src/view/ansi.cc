#include "view/ansi.h"

#include <chrono>
#include <limits>
#include <map>

#include "view/shown.h"

namespace veskar::view {
namespace {

// The stand-ins of the controls 0-31, by byte: the glyph that the board's screen shows for
// each, then the byte written for it. A glyph that code page 437 also has among its
// printable bytes is written as that byte; the rest as the nearest in shape.
constexpr std::array<std::uint8_t, 32> kControlStandIns = {
    0x20,  // 00 blank       space
    0x6F,  // 01 ☺           o
    0x4F,  // 02 ☻           O
    0x2A,  // 03 ♥           *
    0x2A,  // 04 ♦           *
    0x2A,  // 05 ♣           *
    0x2A,  // 06 ♠           *
    0xF9,  // 07 •           ∙
    0xDB,  // 08 ◘           █
    0xF8,  // 09 ○           °
    0xDB,  // 0A ◙           █
    0xE5,  // 0B ♂           σ
    0x2B,  // 0C ♀           +
    0x64,  // 0D ♪           d
    0x64,  // 0E ♫           d
    0x2A,  // 0F ☼           *
    0x3E,  // 10 ►           >
    0x3C,  // 11 ◄           <
    0x7C,  // 12 ↕           |
    0x21,  // 13 ‼           !
    0x50,  // 14 ¶           P
    0x53,  // 15 §           S
    0xDC,  // 16 ▬           ▄
    0x7C,  // 17 ↨           |
    0x5E,  // 18 ↑           ^
    0x76,  // 19 ↓           v
    0x3E,  // 1A →           >
    0x3C,  // 1B ←           <
    0xC0,  // 1C ∟           └
    0x2D,  // 1D ↔           -
    0x5E,  // 1E ▲           ^
    0x76,  // 1F ▼           v
};
constexpr std::uint8_t kDeleteStandIn = 0xEF;  // 7F ⌂, a house: ∩

// ANSI numbers its eight colours red-first (1 red, 4 blue); the board numbers them blue-first.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kReset = 0;
constexpr int kBold = 1;
constexpr int kBlink = 5;
constexpr int kForegroundBase = 30;
constexpr int kBackgroundBase = 40;
constexpr std::uint8_t kBright = 0x08;       // of a colour number
constexpr std::uint8_t kResetColour = 0x07;  // what the reset gives: light grey on black

bool bold(std::uint8_t colour) {
  return (foreground(colour) & kBright) != 0;
}
bool blink(std::uint8_t colour) {
  return (background(colour) & kBright) != 0;
}
int foreground_parameter(std::uint8_t colour) {
  return kForegroundBase + kAnsiColour[foreground(colour) & 7];
}
int background_parameter(std::uint8_t colour) {
  return kBackgroundBase + kAnsiColour[background(colour) & 7];
}

// The parameters that change from to to after whatever came before them in the sequence.
std::vector<int> differences(std::uint8_t from, std::uint8_t to) {
  std::vector<int> parameters;
  if (bold(to) && !bold(from)) parameters.push_back(kBold);
  if (blink(to) && !blink(from)) parameters.push_back(kBlink);
  if (foreground_parameter(to) != foreground_parameter(from)) {
    parameters.push_back(foreground_parameter(to));
  }
  if (background_parameter(to) != background_parameter(from)) {
    parameters.push_back(background_parameter(to));
  }
  return parameters;
}

// "ESC[", the parameters with ';' between them, "m".
std::string sequence(const std::vector<int>& parameters) {
  std::string out = "\x1b[";
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i != 0) out += ';';
    out += std::to_string(parameters[i]);
  }
  return out + "m";
}

void put_text(std::string_view text, std::size_t width, std::string& out) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  out += field;
}

// Little-endian, the field's largest value for a figure that does not fit.
void put_number(std::uint64_t value, int bytes, std::string& out) {
  const std::uint64_t largest = (std::uint64_t{1} << (8 * bytes)) - 1;
  if (value > largest) value = largest;
  for (int i = 0; i < bytes; ++i, value >>= 8) out += static_cast<char>(value & 0xff);
}

constexpr std::uint64_t kSauceWidth = kScreenColumns;
constexpr int kDataTypeCharacter = 1;
constexpr int kFileTypeAnsi = 1;
constexpr int kNonBlinkMode = 0x01;  // the flags' bit 0: blink is a bright background
// The flags' bits 1-2, the letter spacing: 01 a cell 8 pixels wide, 10 a cell 9 pixels wide.
constexpr int kEightPixelSpacing = 0x01 << 1;
constexpr int kNinePixelSpacing = 0x02 << 1;
// The font that SAUCE names for the VGA's own, code page 437 in 8 by 16 pixels; the letter
// spacing tells whether its cells are 8 or 9 pixels wide.
constexpr std::string_view kFontName = "IBM VGA";
constexpr std::size_t kFontNameLength = 22;

}  // namespace

std::uint8_t stand_in(std::uint8_t byte) {
  if (byte < kControlStandIns.size()) return kControlStandIns[byte];
  return byte == 0x7F ? kDeleteStandIn : byte;
}

std::string colour_change(int from, std::uint8_t to) {
  if (from == to) return "";
  // A reset first: the only way to turn bold or blink off, and to leave a state not known.
  std::vector<int> after_reset = differences(kResetColour, to);
  after_reset.insert(after_reset.begin(), kReset);
  if (from == kColourUnknown) return sequence(after_reset);
  auto was = static_cast<std::uint8_t>(from);
  if ((bold(was) && !bold(to)) || (blink(was) && !blink(to))) return sequence(after_reset);
  std::string direct = sequence(differences(was, to));
  std::string reset = sequence(after_reset);
  return reset.size() < direct.size() ? reset : direct;
}

void AnsiWriter::write(const std::vector<Row>& rows, std::string& out) {
  const std::size_t before = out.size();
  for (const Row& row : rows) {
    for (const Cell& cell : row) {
      if (cell.colour != in_force_) {
        out += colour_change(in_force_, cell.colour);
        in_force_ = cell.colour;
      }
      out += static_cast<char>(stand_in(cell.byte));
    }
    // The terminal's wrap ends a full row: a line end after it would leave a blank row.
    if (row.size() < kScreenColumns) out += "\r\n";
    ++rows_;
  }
  size_ += out.size() - before;
}

void AnsiWriter::finish(std::string& out) {
  out += "\x1b[0m";
  size_ += 4;
  out += kEndOfFile;
  in_force_ = kResetColour;
}

std::string sauce_record(const SauceFigures& figures) {
  std::string out = "SAUCE00";
  put_text(figures.title, kSauceTitleLength, out);
  put_text("", 20, out);  // author
  put_text("", 20, out);  // group
  out += sauce_date(figures.modified);
  put_number(figures.size, 4, out);
  put_number(kDataTypeCharacter, 1, out);
  put_number(kFileTypeAnsi, 1, out);
  put_number(kSauceWidth, 2, out);
  put_number(figures.rows, 2, out);
  put_number(0, 2, out);  // unused
  put_number(0, 2, out);  // unused
  put_number(0, 1, out);  // comment lines
  const int spacing =
      figures.spacing == LetterSpacing::kNinePixels ? kNinePixelSpacing : kEightPixelSpacing;
  put_number(kNonBlinkMode | spacing, 1, out);
  out += kFontName;
  out.append(kFontNameLength - kFontName.size(), '\0');
  return out;
}

std::string sauce_title(std::string_view file_name, const CodePage437& glyphs) {
  // Each printable byte's character, which UTF-8 keeps apart: no one is a prefix of another.
  std::map<std::string, char, std::less<>> bytes;
  for (int byte = 0x20; byte < 0x100; ++byte) {
    if (byte != 0x7F) bytes.emplace(glyphs.utf8(static_cast<std::uint8_t>(byte)), byte);
  }
  std::string title;
  std::string_view name = base_name(file_name);
  while (!name.empty() && title.size() < kSauceTitleLength) {
    std::size_t length = character_length(name);
    if (length == 0) length = 1;
    auto found = bytes.find(name.substr(0, length));
    title += found == bytes.end() ? '?' : found->second;
    name.remove_prefix(length);
  }
  return title;
}

std::string sauce_date(std::int64_t seconds) {
  // From 0000-01-01 to 9999-12-31, the dates that CCYYMMDD can hold.
  constexpr std::int64_t kFirst = -62167219200;
  constexpr std::int64_t kLast = 253402300799;
  seconds = seconds < kFirst ? kFirst : seconds > kLast ? kLast : seconds;
  const auto day = std::chrono::floor<std::chrono::days>(
      std::chrono::sys_seconds{std::chrono::seconds{seconds}});
  const std::chrono::year_month_day date{day};
  const unsigned fields[] = {static_cast<unsigned>(static_cast<int>(date.year())),
                             static_cast<unsigned>(date.month()),
                             static_cast<unsigned>(date.day())};
  const std::size_t widths[] = {4, 2, 2};
  std::string out;
  for (int i = 0; i < 3; ++i) {
    std::string digits = std::to_string(fields[i]);
    out += std::string(widths[i] - digits.size(), '0') + digits;
  }
  return out;
}

}  // namespace veskar::view
