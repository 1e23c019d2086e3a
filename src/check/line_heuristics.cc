#include "check/line_heuristics.h"

#include <utility>

#include "text/bytes.h"
#include "text/display.h"

namespace veskar {

namespace {

bool is_blank(const Bytes& s) {
  return s.find_first_not_of(' ') == Bytes::npos;
}

// Called on a field that is not all blanks.
bool plain_whole_number(const Bytes& field) {
  const std::size_t first = field.find_first_not_of(' ');
  const std::size_t last = field.find_last_not_of(' ');
  for (std::size_t i = first; i <= last; ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A field whose text begins as a number does: a digit, or a sign or a period before one.
bool starts_a_number(const Bytes& field) {
  std::size_t at = field.find_first_not_of(' ');
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) ++at;
  if (at < field.size() && field[at] == '.') ++at;
  return at < field.size() && is_digit(field[at]);
}

}  // namespace

std::vector<std::string> line_suspicions(std::string_view text) {
  std::vector<std::string> why;
  if (text.size() < static_cast<std::size_t>(kNameColumns)) {
    why.emplace_back(text.empty() ? "an empty line, which counts as a file"
                                  : "shorter than 12 bytes, which counts as a file");
  }
  const std::size_t size_last = kSizeColumnFirst - 1 + kSizeColumnWidth - 1;  // column 24
  if (text.size() > size_last + 1 && text[size_last] != ' ' && text[size_last + 1] != ' ') {
    why.emplace_back("the size column touches the text after it (column 25)");
  }
  // A heading's words that run over the size column add nothing and are no size; a size
  // that is read but is not plain digits very likely is not read as meant.
  // The size column as mid takes it, copied alone: a line is looked at where it lies.
  const std::size_t size_first = kSizeColumnFirst - 1;
  const Bytes size(size_first < text.size() ? text.substr(size_first, kSizeColumnWidth) : "");
  if (!is_blank(size) && starts_a_number(size) && !plain_whole_number(size)) {
    why.push_back("the size column is not a plain whole number: \"" + shown_name(size) + "\"");
  }
  return why;
}

void SuspiciousLines::line(std::string_view line) {
  ++number_;
  for (std::string& why : line_suspicions(line)) {
    ++count_;
    if (shown_.size() < kSuspiciousShown) shown_.push_back({number_, std::move(why)});
  }
}

}  // namespace veskar
