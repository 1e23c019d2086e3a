// The short, stable names of veskar-check's kinds of warning: shown beside each warning, in the
// JSON's "kind", and what --accept takes.
#pragma once

#include <array>
#include <string_view>

namespace veskar::warning_kind {

// The configuration.
inline constexpr char kUtf8[] = "utf8";  // a line that reads as UTF-8
// a background colour that runs on into the next line's leading blanks
inline constexpr char kColourRunsOn[] = "colour_runs_on";
// The database.
inline constexpr char kPartialRecord[] = "partial_record";  // a trailing part that the run drops
inline constexpr char kManyAreas[] = "many_areas";  // more than 9,999: too wide for the column
// An area.
inline constexpr char kLineFeeds[] = "line_feeds";  // line feeds alone: read as one line
inline constexpr char kMixedLineEnds[] = "mixed_line_ends";
inline constexpr char kCaseTwins[] = "case_twins";
inline constexpr char kOverflow[] = "overflow";  // a count or total too wide for its column
// An area's listing lines.
inline constexpr char kShortLine[] = "short_line";
inline constexpr char kTouchesColumn25[] = "touches_column_25";
inline constexpr char kNotPlain[] = "not_plain";
inline constexpr char kAddsWithoutSize[] = "adds_without_size";

inline constexpr std::array<std::string_view, 12> kAll = {
    kUtf8,      kColourRunsOn, kPartialRecord, kManyAreas,       kLineFeeds, kMixedLineEnds,
    kCaseTwins, kOverflow,     kShortLine,     kTouchesColumn25, kNotPlain,  kAddsWithoutSize};

}  // namespace veskar::warning_kind
