#include "check/line_heuristics.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "check/warning_kinds.h"
#include "text/display.h"
#include "text/exact_decimal.h"
#include "text/line_columns.h"
#include "text/parse_number.h"

namespace veskar {

namespace {

// Offsets in a line, from 0: where the size columns begin (column 14) and end (before column
// 25), and where the name's columns end (before column 13).
constexpr std::size_t kSizeStart = kSizeColumnFirst - 1;
constexpr std::size_t kSizeEnd = kSizeStart + kSizeColumnWidth;
constexpr std::size_t kNameEnd = kNameColumns;

// What parts a line's words for a reader: a blank, a tab, and the line feed or carriage return
// that a listing saved with other line ends leaves inside a line.
bool is_gap(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A byte of a file's name as a board lists it: a letter, a digit, the punctuation that a DOS
// name may hold, or one of code page 437's accented letters and symbols (128-175, 224-254). The
// box-drawing and block bytes (176-223) frame headings, and no name is made of them.
bool is_name_byte(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || is_digit(c)) return true;
  if (b >= 128) return b <= 175 || (b >= 224 && b <= 254);
  for (const char p : std::string_view("!#$%&'()-@^_`{}~")) {
    if (c == p) return true;
  }
  return false;
}

// The end of the word that begins at `at`.
std::size_t word_end(std::string_view s, std::size_t at) {
  while (at < s.size() && !is_gap(s[at])) ++at;
  return at;
}

std::size_t gap_end(std::string_view s, std::size_t at) {
  while (at < s.size() && is_gap(s[at])) ++at;
  return at;
}

// Name bytes, and at most `points` points among them.
bool is_name(std::string_view word, int points) {
  for (const char c : word) {
    if (c == '.' ? --points < 0 : !is_name_byte(c)) return false;
  }
  return !word.empty();
}

// Whether what stands before a line's size, in its name's 12 columns, is what a reader takes
// for a file's name: nothing (a size with no name, as a continuation line can carry), one name
// of up to 12 bytes, or a name and its extension apart, as DOS's own listing writes them (up to
// 8 bytes, blanks, up to 3). Words that are no name, or more of them, make a heading, a rule,
// a frame's line or a summary.
bool shows_a_name(std::string_view before) {
  const std::size_t at = gap_end(before, 0);
  if (at == before.size()) return true;
  const std::size_t first_end = word_end(before, at);
  if (first_end > kNameEnd) return false;
  const std::string_view first = before.substr(at, first_end - at);
  const std::size_t second = gap_end(before, first_end);
  if (second == before.size()) return is_name(first, 1);
  const std::size_t second_end = word_end(before, second);
  if (gap_end(before, second_end) != before.size() || second_end > kNameEnd) return false;
  const std::string_view extension = before.substr(second, second_end - second);
  return first.size() <= 8 && extension.size() <= 3 && is_name(first, 0) && is_name(extension, 0);
}

// A word that a reader takes for a number: a digit, after a sign, a point, or the & of a
// hexadecimal or octal form (&H, &O) where there is one.
bool starts_a_number(std::string_view word) {
  std::size_t at = 0;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
  if (at < word.size() && word[at] == '&') {
    ++at;
    if (at < word.size() &&
        (word[at] == 'H' || word[at] == 'h' || word[at] == 'O' || word[at] == 'o'))
      ++at;
  } else if (at < word.size() && word[at] == '.') {
    ++at;
  }
  return at < word.size() && is_digit(word[at]);
}

// Whether a word is plain digits whose value is `read`. Past 15 digits a whole number is no
// longer sure to be exact in binary64; no size column holds so many.
bool is_plain_size(std::string_view word, double read) {
  constexpr std::size_t kMostDigits = 15;
  if (word.size() > kMostDigits) return false;
  std::int64_t value = 0;
  for (const char c : word) {
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return static_cast<double>(value) == read;
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether a word is `name` in any case, or, with `ending`, begins with it and goes on with
// letters and the marks of a plural ("file(s)", "Bytes,").
bool is_word(std::string_view word, std::string_view name, bool ending = false) {
  if (word.size() < name.size() || (!ending && word.size() != name.size())) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!is_ascii_letter(word[i]) || (word[i] | 0x20) != name[i]) return false;
  }
  for (const char c : word.substr(name.size())) {
    if (!is_ascii_letter(c) && std::string_view("(),.:").find(c) == std::string_view::npos)
      return false;
  }
  return true;
}

// A word after a number that makes it other than a file's size in bytes: a unit, which a
// reader multiplies by, or what a summary's figure counts.
bool is_unit(std::string_view word) {
  for (const std::string_view unit : {"k", "kb", "m", "mb", "g", "gb"}) {
    if (is_word(word, unit)) return true;
  }
  return false;
}

bool is_counted(std::string_view word) {
  return is_word(word, "byte", true) || is_word(word, "file", true);
}

std::string touches() {
  return "the size column touches the text after it (column 25)";
}

std::string not_plain(std::string_view size) {
  return "the size column is not a plain whole number: \"" + shown_name(size) + "\"";
}

std::string adds_without_size(std::string_view size, double read) {
  const std::string bytes = read == 1 ? " byte" : " bytes";
  return "the size column adds " + exact_decimal(read) + bytes +
         " to a line that shows no size: \"" + shown_name(size) + "\"";
}

}  // namespace

std::vector<Suspicion> suspicions_of(std::string_view line) {
  namespace kind = warning_kind;
  std::vector<Suspicion> why;
  if (line.size() < kNameEnd) {
    why.push_back({kind::kShortLine, line.empty()
                                         ? "an empty line, which counts as a file"
                                         : "shorter than 12 bytes, which counts as a file"});
  }
  // What the run adds, by its own reading of the columns. A line that adds nothing shows the
  // bulletin nothing to differ from, whatever its words; a line whose reading stops the run is
  // the area's error, with its number.
  const std::string_view size = size_field_of(line);
  const SizeColumn column = classify_line(line).size;
  double read = 0;
  switch (column.kind) {
    case SizeColumn::Kind::kBlank:
      return why;
    case SizeColumn::Kind::kValue:
      read = static_cast<double>(column.value);
      break;
    case SizeColumn::Kind::kOther:
      if (!parse_size_column_quietly(size, &read)) return why;
      break;
  }
  if (read == 0) return why;
  // The word that the run's number begins in, which a reader takes for the line's size where
  // a name stands before it, and for part of a heading or a note where none does.
  const std::size_t first = kSizeStart + gap_end(size, 0);  // within the columns: read is not 0
  std::size_t begin = first;
  while (begin > 0 && !is_gap(line[begin - 1])) --begin;
  const std::size_t end = word_end(line, first);
  const std::string_view word = line.substr(begin, end - begin);
  const std::size_t next = gap_end(line, end);
  const std::string_view after = line.substr(next, word_end(line, next) - next);
  // With no name before it, a number is a size only where it ends in column 24, as the size of
  // an entry whose name is left out; elsewhere it belongs to a continuation's or a note's text.
  const std::string_view before = line.substr(0, begin);
  const bool nameless = gap_end(before, 0) == before.size();
  if (!shows_a_name(before) || !starts_a_number(word) || (nameless && end != kSizeEnd) ||
      is_counted(after)) {
    why.push_back({kind::kAddsWithoutSize, adds_without_size(size, read)});
    return why;
  }
  // A size that goes on past column 24 is read only up to there; one that ends inside the
  // columns is read as a reader reads it only as plain digits that are the whole of what the
  // run reads (`1234 12-01-95` is read on into the date, `1,024` only up to the comma).
  if (end > kSizeEnd) {
    why.push_back({kind::kTouchesColumn25, touches()});
    if (!is_plain_size(line.substr(first, kSizeEnd - first), read))
      why.push_back({kind::kNotPlain, not_plain(size)});
  } else if (!is_plain_size(word, read) || is_unit(after)) {
    why.push_back({kind::kNotPlain, not_plain(size)});
  }
  return why;
}

std::vector<std::string> line_suspicions(std::string_view line) {
  std::vector<std::string> texts;
  for (Suspicion& s : suspicions_of(line)) texts.push_back(std::move(s.why));
  return texts;
}

bool note_suspicions(std::span<const std::string_view> lines, std::size_t first_line,
                     LineNotes& notes) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (Suspicion& s : suspicions_of(lines[i])) {
      if (notes.kept.size() < kSuspiciousShown)
        notes.kept.push_back({first_line + i, s.kind, std::move(s.why)});
      auto counted = std::find_if(notes.counted.begin(), notes.counted.end(),
                                  [&](const auto& c) { return c.first == s.kind; });
      if (counted == notes.counted.end()) counted = notes.counted.insert(counted, {s.kind, 0});
      ++counted->second;
    }
  }
  return true;
}

void SuspiciousLines::line(std::string_view line) {
  ++number_;
  for (Suspicion& s : suspicions_of(line)) {
    ++count_;
    const bool accepted = accepts(s.kind);
    if (accepted) ++accepted_;
    if (shown_.size() < kSuspiciousShown)
      shown_.push_back({number_, std::move(s.why), s.kind, accepted});
  }
}

// The findings kept whole are the first ones in the lines' order, as line() would keep them,
// and the counts are all of them.
void SuspiciousLines::noted(const LineNotes& notes) {
  for (const LineNote& n : notes.kept) {
    if (shown_.size() < kSuspiciousShown)
      shown_.push_back({static_cast<long>(n.line), n.text, n.kind, accepts(n.kind)});
  }
  for (const auto& [kind, count] : notes.counted) {
    count_ += count;
    if (accepts(kind)) accepted_ += count;
  }
}

}  // namespace veskar
