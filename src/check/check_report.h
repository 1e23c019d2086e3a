// The two forms of veskar-check's report.
//
// report_table gives the report for a person: sections for the configuration, the database,
// the areas (one row each, then their listing's names and problems) and the bulletin, then
// the verdict; every line fits 80 columns, long host paths shortened in the middle with "..."
// and long reasons wrapped. report_json gives the same facts as one JSON document, paths whole,
// for scripts. report_problems is the table's problems alone, each below the part of the board
// that it belongs to, and the verdict (--quiet). All are UTF-8, from text already shown safely
// (text/display.h). Pure.
#pragma once

#include <string>

#include "check/board_check.h"

namespace veskar {

std::string report_table(const BoardCheck& check);
std::string report_json(const BoardCheck& check);
std::string report_problems(const BoardCheck& check);

// The text shortened to `width` columns (one for each UTF-8 character) by cutting out its
// middle, which becomes "...". Text that fits is given back as it is.
std::string shortened_in_the_middle(const std::string& text, std::size_t width);

}  // namespace veskar
