// The kinds of warning that the operator knows of and accepts, for the whole board or for given
// areas (veskar-check's --accept): an accepted warning is still shown, marked so, and does not
// make the check's status 1. Nothing here raises.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskar {

class AcceptedWarnings {
 public:
  // One --accept: NAME, a kind of check/warning_kinds.h, for the whole board; or NAME:AREAS
  // for those areas alone, AREAS numbers and ranges joined by commas ("3,7,10-20"). false,
  // with why_not, for a name that no warning has or areas that do not read so.
  bool add(std::string_view given, std::string* why_not);

  // Whether a warning of `kind` is accepted in `area`; area 0 is outside the areas (the
  // configuration, the database, the grand totals), which only a NAME for the whole board
  // reaches.
  bool accepts(std::string_view kind, long area) const;

 private:
  struct Entry {
    std::string kind;
    std::vector<std::pair<long, long>> areas;  // first and last of each range; none: all
  };
  std::vector<Entry> entries_;
};

}  // namespace veskar
