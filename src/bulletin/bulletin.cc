#include "bulletin/bulletin.h"

#include <cstdint>
#include <new>
#include <optional>
#include <string_view>

#include "base/colour_code.h"
#include "base/error.h"
#include "format/picture.h"

namespace veskar {

namespace {

constexpr std::uint8_t kDoubleRule = 205;  // code page 437 double horizontal line
constexpr std::uint8_t kSingleRule = 196;  // code page 437 single horizontal line
constexpr std::int16_t kRuleLength = 69;   // columns 6-74

const Bytes kLeadCode = "@X0F";
const Bytes kHeading = "Files Database Statistics";
const Bytes kLabelsLine5Left = "     File  Area";
const Bytes kLabelsLine5Right = "File          Total";
const Bytes kLabelsLine6Left = "     Area  Description";
const Bytes kLabelsLine6Right = "Count          Bytes";
const Bytes kGrandTotals = "GRAND TOTALS";
// The closing line: dark grey, then the program and its maker with the support board's
// number.
const Bytes kClosingCode = "@X08";
const Bytes kClosingText = "Veskar v1.0 - Morvane Software ";
const Bytes kClosingPhone = "(555)555-0142";

// The four pictures, parsed once for the run (their fields never change).
struct BulletinFields {
  PictureField areaNumber = picture_field(kAreaNumberPicture);
  PictureField areaCount = picture_field(kAreaCountPicture);
  PictureField grandCount = picture_field(kGrandCountPicture);
  PictureField bytes = picture_field(kBytesPicture);
};
const BulletinFields& fields() {
  static const BulletinFields parsed;
  return parsed;
}

void line(LineSink& sink, const Bytes& bytes) {
  sink.write(bytes, true);
}
void part(LineSink& sink, const Bytes& bytes) {
  sink.write(bytes, false);
}

// Blanks, the rule prefix, then the rule (lines 4, the rule after the rows, closing rule).
void rule_after_blanks(LineSink& sink, const Bytes& rulePrefix, std::uint8_t rule) {
  line(sink, join(join(blank_string(5), rulePrefix), repeated_byte(kRuleLength, rule)));
}

// The bulletin as the board shows it: its lines, split where the screen starts a new line
// (each line end, and a line feed alone that a text of the configuration holds: its reader
// ends a line at a CR, never at a line feed alone).
class ShownLines final : public LineSink {
 public:
  void write(const Bytes& part, bool endLine) override {
    for (char c : part) {
      if (c == '\n') {
        lines_.emplace_back();
      } else {
        lines_.back() += c;
      }
    }
    if (endLine) lines_.emplace_back();
  }
  // The last line is the empty one after the last line end.
  std::vector<Bytes> lines() && {
    lines_.pop_back();
    return std::move(lines_);
  }

 private:
  std::vector<Bytes> lines_ = std::vector<Bytes>(1);
};

std::vector<Bytes> shown_lines(const BulletinTexts& texts, float centreColumn) {
  ShownLines sink;
  write_bulletin_head(sink, texts, centreColumn);
  write_area_row(sink, texts, 1, blank_string(40), 0, 0);
  write_bulletin_foot(sink, texts, 0, 0);
  return std::move(sink).lines();
}

// For each line, whether the colour in force at its end has a background other than black and
// the next line shows something before a code of its own.
std::vector<bool> background_runs_on(const std::vector<Bytes>& lines) {
  std::vector<bool> runs_on(lines.size(), false);
  std::uint8_t colour = 0x07;  // the screen's own, light grey on black, until the first code
  for (std::size_t k = 0; k < lines.size(); ++k) {
    colour = last_colour_code(lines[k]).value_or(colour);
    runs_on[k] = (colour >> 4) != 0 && k + 1 < lines.size() && !lines[k + 1].empty() &&
                 !colour_code(lines[k + 1]);
  }
  return runs_on;
}

}  // namespace

std::vector<ColourRunOn> colour_runs_on(const BulletinTexts& texts, float centreColumn) {
  const std::vector<Bytes> lines = shown_lines(texts, centreColumn);
  const std::vector<bool> runs_on = background_runs_on(lines);
  std::vector<ColourRunOn> found;
  for (Bytes BulletinTexts::*text : kBulletinTextFields) {
    if (!leaves_background(texts.*text)) continue;
    const std::uint8_t colour = *last_colour_code(texts.*text);
    // Black behind the same foreground.
    const Bytes reset = colour_code_text(colour & 0x0F);
    // The bulletin with reset at the end of one text, and its line ends that run on.
    const auto with_reset = [&](Bytes BulletinTexts::*at) {
      BulletinTexts changed = texts;
      changed.*at += reset;
      return shown_lines(changed, centreColumn);
    };
    const std::vector<Bytes> reset_here = with_reset(text);
    const std::vector<bool> still = background_runs_on(reset_here);
    std::size_t k = 0;
    while (k < lines.size() && !(runs_on[k] && !still[k])) ++k;
    if (k == lines.size()) continue;
    // The text that ends line k: a reset at its end is the line's last bytes and stops it.
    Bytes BulletinTexts::*line_end = nullptr;
    const auto ends_line = [&](const std::vector<Bytes>& changed) {
      return changed[k] == lines[k] + reset && !background_runs_on(changed)[k];
    };
    if (ends_line(reset_here)) {
      line_end = text;
    } else {
      for (Bytes BulletinTexts::*other : kBulletinTextFields) {
        if (other != text && ends_line(with_reset(other))) {
          line_end = other;
          break;
        }
      }
    }
    found.push_back({text, colour, line_end});
  }
  return found;
}

float centre_column(const Bytes& titleText) {
  const auto indent = static_cast<std::int16_t>(79 - length(titleText));
  return static_cast<float>(indent / 2);  // C++ division truncates toward zero
}

void write_bulletin_head(LineSink& sink, const BulletinTexts& texts, float centreColumn) {
  line(sink, join(kLeadCode, texts.leadText));
  // centreColumn is a whole number, so converting it back is exact; a negative indent is
  // refused by the blank string with error 5, after line 1 has been written.
  const auto indent = static_cast<std::int16_t>(centreColumn);
  line(sink, join(join(blank_string(indent), texts.titlePrefix), texts.titleText));
  line(sink, join(join(blank_string(27), texts.headingPrefix), kHeading));
  rule_after_blanks(sink, texts.rulePrefix, kDoubleRule);
  line(sink,
       join(join(join(texts.labelPrefix, kLabelsLine5Left), blank_string(40)), kLabelsLine5Right));
  line(sink, join(join(kLabelsLine6Left, blank_string(32)), kLabelsLine6Right));
  // Line 7 puts the prefix in front of its blanks, unlike the other rules.
  line(sink,
       join(join(texts.rulePrefix, blank_string(5)), repeated_byte(kRuleLength, kSingleRule)));
}

void write_area_row(LineSink& sink, const BulletinTexts& texts, float areaNumber,
                    const Bytes& paddedDescription, double count, double bytes) {
  Bytes row;
  write_area_row(sink, texts, areaNumber, paddedDescription, count, bytes, row);
}

void write_area_row(LineSink& sink, const BulletinTexts& texts, float areaNumber,
                    const Bytes& paddedDescription, double count, double bytes, Bytes& row) {
  const BulletinFields& f = fields();
  row.clear();
  // The row's parts are made one after another, as they would be written one by one: a part
  // that cannot be made stops the row with the parts before it written.
  const auto stop = [&](ErrorCode code) {
    if (!row.empty()) part(sink, row);
    raise(code);
  };
  const auto add = [&](std::string_view text) {
    try {
      row.append(text);
    } catch (const std::bad_alloc&) {
      stop(ErrorCode::kOutOfStringSpace);
    }
  };
  const auto add_number = [&](const PictureField& field, double value) {
    try {
      if (!append_pictured_number(row, field, value)) stop(ErrorCode::kIllegalFunctionCall);
    } catch (const std::bad_alloc&) {
      stop(ErrorCode::kOutOfStringSpace);
    }
  };
  // The parts that join blanks, a prefix and the description keep a join's limit.
  if (!within_string_limit(5 + texts.areaNumberPrefix.size()))
    stop(ErrorCode::kIllegalFunctionCall);
  add("     ");
  add(texts.areaNumberPrefix);
  add_number(f.areaNumber, areaNumber);
  if (!within_string_limit(2 + texts.descriptionPrefix.size() + paddedDescription.size()))
    stop(ErrorCode::kIllegalFunctionCall);
  add("  ");
  add(texts.descriptionPrefix);
  add(paddedDescription);
  add(texts.countPrefix);
  add_number(f.areaCount, count);
  add(texts.bytesPrefix);
  add_number(f.bytes, bytes);
  line(sink, row);
}

void write_bulletin_foot(LineSink& sink, const BulletinTexts& texts, double count, double bytes) {
  rule_after_blanks(sink, texts.rulePrefix, kSingleRule);
  part(sink, join(join(join(blank_string(11), texts.labelPrefix), kGrandTotals), blank_string(25)));
  part(sink, texts.totalCountPrefix);
  part(sink, pictured_number(fields().grandCount, count));
  part(sink, texts.totalBytesPrefix);
  line(sink, pictured_number(fields().bytes, bytes));
  rule_after_blanks(sink, texts.rulePrefix, kDoubleRule);
  line(sink, join(join(join(kClosingCode, blank_string(18)), kClosingText), kClosingPhone));
}

}  // namespace veskar
