/*
 * Reads the operator's accepted warnings into entries of a kind and its area ranges, and answers
 * whether a given warning is among them. An entry without ranges stands for the whole board, so
 * add refuses an empty area list rather than storing it. Entries add up: a warning is accepted as
 * soon as one of them covers it.
 */
#include "check/acceptance.h"

#include <algorithm>

#include "check/warning_kinds.h"

namespace veskar {

namespace {

// An area number: 1 to 9 digits, which hold every number that a database can give.
constexpr std::size_t kMostDigits = 9;

// Nine digits at most keep n within 999,999,999, which a 32-bit long holds. Zero is refused,
// leading zeros are not: "007" reads as 7.
bool read_number(std::string_view text, long* value) {
  if (text.empty() || text.size() > kMostDigits) return false;
  long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *value = n;
  return n > 0;
}

}  // namespace

bool AcceptedWarnings::add(std::string_view given, std::string* why_not) {
  const std::size_t colon = given.find(':');
  Entry entry;
  entry.kind = std::string(given.substr(0, colon));
  if (std::find(warning_kind::kAll.begin(), warning_kind::kAll.end(), entry.kind) ==
      warning_kind::kAll.end()) {
    std::string names;
    for (const std::string_view name : warning_kind::kAll) {
      names += names.empty() ? "" : ", ";
      names += name;
    }
    *why_not = "no warning is named \"" + entry.kind + "\" (the names: " + names + ")";
    return false;
  }
  if (colon != std::string_view::npos) {
    std::string_view areas = given.substr(colon + 1);
    for (;;) {
      const std::size_t comma = areas.find(',');
      const std::string_view range = areas.substr(0, comma);
      const std::size_t dash = range.find('-');
      long first = 0;
      long last = 0;
      // A single number is read twice, so "3" becomes the range 3 to 3. In "-3" the part before
      // the dash is empty and fails.
      const bool read = dash == std::string_view::npos
                            ? read_number(range, &first) && read_number(range, &last)
                            : read_number(range.substr(0, dash), &first) &&
                                  read_number(range.substr(dash + 1), &last) && first <= last;
      if (!read) {
        *why_not =
            "the areas of " + std::string(given) + " are not numbers from 1 and ranges (3,7,10-20)";
        return false;
      }
      entry.areas.emplace_back(first, last);
      if (comma == std::string_view::npos) break;
      // After "3," this leaves an empty text, which the next turn refuses.
      areas.remove_prefix(comma + 1);
    }
  }
  // Reached only when the whole argument has been read, so a refused one leaves the entries as
  // they were.
  entries_.push_back(std::move(entry));
  return true;
}

bool AcceptedWarnings::accepts(std::string_view kind, long area) const {
  for (const Entry& e : entries_) {
    if (e.kind != kind) continue;
    if (e.areas.empty()) return true;
    // Area 0 falls in no range, since read_number takes nothing below 1.
    for (const auto& [first, last] : e.areas) {
      if (area >= first && area <= last) return true;
    }
  }
  return false;
}

}  // namespace veskar
