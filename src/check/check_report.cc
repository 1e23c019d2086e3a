/*
 * Turns the findings of a board check into a report in one of three forms: a table 80 columns
 * wide, a list of problems only, or JSON. ReportWriter sends text on as the check proceeds:
 * area_done writes the head before the first area and then that area's part, and finish writes the
 * end. The configuration and database findings must therefore be complete before the first
 * area_done, and the totals and verdict before finish. The table and problems forms also collect
 * causes that areas share, which finish gives once. After a refused write nothing more is sent.
 */
#include "check/check_report.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bulletin/bulletin.h"
#include "check/warning_kinds.h"
#include "format/picture.h"
#include "run/steps.h"
#include "text/exact_decimal.h"

namespace veskar {

namespace {

// Widths are counted in characters by columns(), not in bytes, so text beyond ASCII still lines
// up.
constexpr std::size_t kWidth = 80;
constexpr char kEllipsis[] = "...";
constexpr std::size_t kIndent = 2;      // a section's facts
constexpr std::size_t kAreaIndent = 6;  // below an area's row
constexpr std::size_t kDescriptionWidth = 40;
constexpr std::size_t kLineEndsWidth = 8;

// In UTF-8 the second and later bytes of a character have the form 10xxxxxx, 0x80 to 0xBF. Masking
// the top two bits finds them, and the cast keeps a signed char from spoiling the comparison.
bool continues(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Counts the bytes that begin a character: "é", the two bytes C3 A9, is one column. A character
// that a terminal draws double width also counts as one.
std::size_t columns(const std::string& s) {
  std::size_t n = 0;
  for (const char c : s) {
    if (!continues(c)) ++n;
  }
  return n;
}

// The byte offset of the character `count` characters in.
std::size_t offset_of(const std::string& s, std::size_t count) {
  std::size_t at = 0;
  // Stopping only at a byte that begins a character keeps a cut from splitting one. In "aéb" with
  // count 2 the bytes are a, C3, A9, b: the continuation byte at 2 is passed over and the answer
  // is 3. A count at or past the end gives the size.
  for (std::size_t seen = 0; at < s.size(); ++at) {
    if (!continues(s[at])) {
      if (seen == count) return at;
      ++seen;
    }
  }
  return s.size();
}

std::string padded(const std::string& s, std::size_t width) {
  // Shortening first leaves at most `width` columns, so the unsigned subtraction below cannot wrap
  // round.
  const std::string fitted = shortened_in_the_middle(s, width);
  return fitted + std::string(width - columns(fitted), ' ');
}

// Aligns to the right but, unlike padded, cuts nothing: a figure too wide for its column comes
// back whole. The rows therefore measure their figures afterwards and take the excess from
// elsewhere.
std::string right(const std::string& s, std::size_t width) {
  const std::size_t n = columns(s);
  return n >= width ? s : std::string(width - n, ' ') + s;
}

// Words of `text` laid into lines of 80 columns, each beginning with `indent` blanks; a word
// longer than a line is shortened in the middle.
std::string wrapped(const std::string& text, std::size_t indent) {
  // The indent must stay below 80, as the subtraction is unsigned.
  const std::size_t room = kWidth - indent;
  std::string out;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    // Shortening the word to the whole room guarantees that it fits on a line by itself, so the
    // test below needs to consider only a line already begun.
    std::string word = shortened_in_the_middle(text.substr(at, end - at), room);
    // This may step one past the end of the text after the last word, which ends the loop. Two
    // blanks in a row give an empty word, so the double blank is kept inside a line.
    at = end + 1;
    // The 1 is the blank between words. With an indent of 2 the room is 78: after 70 columns a
    // word of 7 still fits, since 70 + 1 + 7 = 78, and a word of 8 begins the next line.
    if (!line.empty() && columns(line) + 1 + columns(word) > room) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The last line is still pending when the words run out. Empty text leaves none, so it yields no
  // line at all, not a blank one.
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

// "label: name -> host path", the path shortened to fit.
std::string names_line(const std::string& label, const NamedFile& f, std::size_t indent) {
  std::string line = std::string(indent, ' ') + label + f.given;
  if (!f.host_path.empty()) {
    // The 4 is the width of " -> ". With an indent of 6, no label and a name of 12 columns, 22 are
    // used and the path gets 58. When nothing is left the path gets a token 8 columns, and the cut
    // of the whole line below brings it back to 80.
    const std::size_t used = columns(line) + 4;
    line += " -> " + shortened_in_the_middle(f.host_path, used < kWidth ? kWidth - used : 8);
  }
  return shortened_in_the_middle(line, kWidth) + "\n";
}

// A number through one of the bulletin's own pictures, as the bulletin will show it.
std::string figure(const Bytes& picture, double value) {
  std::string s = pictured_number(picture, value);
  // The picture's leading blanks are dropped so that callers can align the figure to their own
  // columns or put it in JSON without them. A result of blanks alone is kept as it is.
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? s : s.substr(first);
}

std::string stop_text(const Stop& stop) {
  return stop.text;
}

// A warning's name beside it, and whether the operator accepts it.
std::string name_tag(const std::string& kind, bool accepted) {
  return " [" + kind + (accepted ? ", accepted]" : "]");
}

// The problems leave out what the operator accepts: it is no problem, and only counted.
std::string warning_lines(const std::vector<Warning>& warnings, std::size_t indent,
                          bool problems_only = false) {
  std::string out;
  for (const Warning& w : warnings) {
    if (!(problems_only && w.accepted))
      out += wrapped(w.text + name_tag(w.kind, w.accepted), indent);
  }
  return out;
}

// A warning that repeats in area after area with the same text: the listing's line ends.
bool is_shared_kind(const std::string& kind) {
  // Only these kinds go through cause_of among an area's warnings; a warning of another kind is
  // written out in full under its area.
  return kind == warning_kind::kLineFeeds || kind == warning_kind::kMixedLineEnds;
}

// A shared cause's text cut to what names it: an error up to its first ": ", a warning or what
// the check cannot know up to the next.
std::string short_of(const std::string& text) {
  // The search starts after a known prefix, or "warning: A: B" would be cut to "warning" instead
  // of "warning: A". Text with no further ": " is returned whole, because substr accepts npos as
  // the length.
  std::size_t from = 0;
  for (const std::string_view prefix : {"warning: ", "cannot know: "}) {
    if (text.starts_with(prefix)) from = prefix.size();
  }
  return text.substr(0, text.find(": ", from));
}

// The text with the area's own parts taken out: its listing's names, longest first (one holds
// another), and its number.
std::string cause_key(std::string text, const AreaCheck& a) {
  // Two areas have the same cause when their keys are equal, so everything that differs merely
  // because the area differs must go. The order matters: if a bare file name were replaced before
  // a path that ends in it, the path's directory would remain and the keys would differ. Pointers
  // are sorted to avoid copying the names.
  std::vector<const std::string*> names = {&a.host_path, &a.resolved, &a.listing};
  std::sort(names.begin(), names.end(),
            [](const std::string* x, const std::string* y) { return x->size() > y->size(); });
  const auto replace_all = [&text](const std::string& part, const std::string& by, bool number) {
    // An empty name would be found at every position, so it is skipped.
    if (part.empty()) return;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos;) {
      const std::size_t end = at + part.size();
      // A number must match whole. For area 1 the part "area 1" is also found in "area 12", but
      // the digit after it shows that another area is meant, and the text there stays.
      if (number && end < text.size() && text[end] >= '0' && text[end] <= '9') {
        at = end;
        continue;
      }
      text.replace(at, part.size(), by);
      // Moving past the replacement keeps it from being searched again, so the loop ends even if
      // the replacement were to contain the part.
      at += by.size();
    }
  };
  // The control bytes \x01 and \x02 stand in for name and number. They appear only in keys, which
  // are compared and not written to the report.
  for (const std::string* name : names) replace_all(*name, "\x01", false);
  replace_all("area " + std::to_string(a.number), "area \x02", true);
  return text;
}

std::string area_row(const AreaCheck& a) {
  const std::string number = right(std::to_string(a.number), 4);
  std::string figures;
  // An area that was not scanned has no figures to show; its row ends after the description, and
  // the trailing blanks are removed below.
  if (a.scanned) {
    figures = padded(line_end_style_text(a.line_ends), kLineEndsWidth) +
              right(figure(kAreaCountPicture, a.files), 9) +
              right(figure(kBytesPicture, a.bytes), 16);
  }
  // A figure in its overflow form, or a number past 9999, is wider than its column: the
  // description gives up the room, so that the row still fits.
  const std::size_t used = columns(number) + 2 + kDescriptionWidth + 1 + columns(figures);
  // The columns add up to exactly 80: 4 + 2 + 40 + 1 + 8 + 9 + 16. Area 12345 takes 5 columns for
  // its number, so 81 are used, 1 is over and the description is padded to 39.
  const std::size_t over = used > kWidth ? used - kWidth : 0;
  std::string out = number + "  " + padded(a.description, kDescriptionWidth - over) + " " + figures;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += "\n";
  if (!a.listing.empty()) {
    // The area keeps its listing's names in separate fields; they are gathered in the order given,
    // resolved, host path, so that names_line can lay them out like any other file.
    NamedFile listing{a.listing, a.resolved, a.host_path};
    out += names_line("", listing, kAreaIndent);
  }
  return out;
}

// Only exactly 1 takes the singular, so zero reads "0 errors".
std::string counted(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The findings in all, for the verdict's last line.
std::string in_all(const BoardCheck& check) {
  // Errors, warnings and unknowns are given even at zero, accepted warnings only when there are
  // some: "(1 error, 0 warnings, 2 things the check cannot know in all.)".
  const long accepted = accepted_count(check);
  return "(" + counted(stop_count(check), "error", "errors") + ", " +
         counted(warning_count(check), "warning", "warnings") + ", " +
         (accepted > 0 ? counted(accepted, "accepted warning", "accepted warnings") + ", " : "") +
         counted(unknown_count(check), "thing the check cannot know",
                 "things the check cannot know") +
         " in all.)";
}

// How the run would end: its first stop in the run's order, as veskar's line on standard error
// gives it, after whatever the check cannot know that comes before it.
std::string verdict(const BoardCheck& check) {
  const RunOutcome outcome = run_outcome(check);
  const long warnings = warning_count(check);
  std::string out;
  // Unknowns are tested before the stop, because a stop that lies past something unknown may not
  // be the one the run reaches. json_end tests in the same order, and the two must agree.
  if (!outcome.unknown.empty()) {
    out = outcome.stop != nullptr
              ? "Result: the run would not succeed, but the check cannot know how it ends:\n"
              : "Result: the check cannot know whether the run would succeed:\n";
    for (const std::string& why : outcome.unknown) out += wrapped(why, kIndent);
    // outcome.unknown may hold fewer reasons than were counted. With 12 in total and 5 listed, the
    // line says "and 7 more listings".
    const long unlisted = outcome.unknown_total - static_cast<long>(outcome.unknown.size());
    if (unlisted > 0) {
      out += wrapped("and " + counted(unlisted, "more listing", "more listings") +
                         " that the check cannot know, each under its area",
                     kIndent);
    }
    if (outcome.stop != nullptr) {
      out += wrapped("and past that, the run would stop with:", kIndent);
      out += wrapped("veskar: " + outcome.stop->text, kIndent);
    }
    return out + wrapped(in_all(check), kIndent);
  }
  // From here on nothing is unknown, so the first stop is certain to be how the run ends.
  if (outcome.stop != nullptr) {
    out = "Result: the run would stop at its first error:\n";
    out += wrapped("veskar: " + outcome.stop->text, kIndent);
    return out + wrapped(in_all(check), kIndent);
  }
  const long accepted = accepted_count(check);
  const std::string and_accepted =
      accepted > 0 ? counted(accepted, "accepted warning", "accepted warnings") : "";
  // The remaining cases are all a success and differ only in what is mentioned: warnings, accepted
  // warnings, both or neither. They omit the in_all line, as there are no errors or unknowns to
  // count.
  if (warnings > 0) {
    return "Result: the run would succeed, with " + counted(warnings, "warning", "warnings") +
           (accepted > 0 ? " and " + and_accepted : "") + ".\n";
  }
  if (accepted > 0) return "Result: the run would succeed, with " + and_accepted + ".\n";
  return "Result: the run would succeed.\n";
}

// --- JSON ------------------------------------------------------------------------------------

// s as a JSON string, appended to out: the runs of bytes that need no escape copied whole.
void append_quoted(std::string& out, const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // In a"b the quote at 1 causes "a" to be copied, `plain` to become 2 and \" to be written; the
  // final append then copies "b". Every path that writes an escape must move `plain` past that
  // byte, or it would be copied a second time.
  std::size_t plain = 0;  // where the bytes not yet copied begin
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const auto b = static_cast<unsigned char>(c);
    // JSON demands an escape for the quote, the backslash and bytes below 0x20; 0x7F is escaped as
    // well. Bytes from 0x80 up pass unchanged, so the output is valid UTF-8 only where the input
    // is.
    const bool escaped = c == '"' || c == '\\' || b < 0x20 || b == 0x7F;
    if (!escaped) continue;
    out.append(s, plain, i - plain);
    plain = i + 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  out.append(s, plain, s.size() - plain);
  out += '"';
}

std::string quoted(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_quoted(out, s);
  return out;
}

// A total as a JSON number, exactly its binary64 value, with the bulletin's text of it beside
// it in the field `name`_text.
std::string figure_json(const char* name, double v, const Bytes& picture) {
  // An empty result means there is no decimal to write. JSON needs some value after the colon, so
  // null takes its place, while the _text field still shows what the bulletin would.
  const std::string exact = exact_decimal(v);
  std::string out = "\"";
  out += name;
  out += "\": ";
  out += exact.empty() ? "null" : exact;
  out += ", \"";
  out += name;
  out += "_text\": ";
  append_quoted(out, figure(picture, v));
  return out;
}

// The report's address of a step: the run's "in module VESKAR10 at address SSSS:OOOO".
std::string address_of(Step step) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const std::uint16_t word : {kCodeSegment, step_offset(step)}) {
    if (!out.empty()) out += ':';
    // Shifts of 12, 8, 4 and 0 take the digits from the highest down and keep leading zeros:
    // 0x01A2 gives 01A2. The colon goes in only before the second word, when `out` is no longer
    // empty.
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(word >> shift) & 0x0F];
  }
  return out;
}

std::string boolean(bool b) {
  return b ? "true" : "false";
}

// An absent text is the bare JSON null, which a reader can tell from an empty string or from the
// quoted word.
std::string optional_text(const std::optional<std::string>& s) {
  return s ? quoted(*s) : "null";
}

std::string stop_json(const std::optional<Stop>& s) {
  if (!s) return "null";
  return "{\"number\": " + std::to_string(s->number) + ", \"text\": " + quoted(s->text) +
         ", \"step\": " + std::to_string(static_cast<int>(s->step)) +
         ", \"address\": " + quoted(address_of(s->step)) +
         ", \"area\": " + std::to_string(s->area) + "}";
}

// Takes the parts and not a Warning, because json_area writes suspicious lines in the same shape,
// and those are of another type.
void append_warning(std::string& out, const std::string& kind, long line, const std::string& text,
                    bool accepted) {
  out += "{\"kind\": ";
  append_quoted(out, kind);
  out += ", \"line\": ";
  out += std::to_string(line);
  out += ", \"text\": ";
  append_quoted(out, text);
  out += ", \"accepted\": ";
  out += boolean(accepted);
  out += '}';
}

// Gives a key with its array but no braces, to be set inside an object. The last character must
// stay the closing bracket: json_area removes it to add more entries.
std::string warnings_json(const std::vector<Warning>& warnings) {
  std::string out = "\"warnings\": [";
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    const Warning& w = warnings[i];
    if (i > 0) out += ", ";
    append_warning(out, w.kind, w.line, w.text, w.accepted);
  }
  return out + "]";
}

std::string names_json(const NamedFile& f) {
  return "\"name\": " + quoted(f.given) + ", \"resolved\": " + quoted(f.resolved) +
         ", \"host_path\": " + quoted(f.host_path);
}

}  // namespace

std::string shortened_in_the_middle(const std::string& text, std::size_t width) {
  const std::size_t n = columns(text);
  if (n <= width) return text;
  // sizeof counts the terminating zero too, so 1 is taken off to leave the three dots.
  const std::size_t ellipsis = sizeof kEllipsis - 1;
  // With no room for text beside the dots, as many dots as fit are returned; this also keeps the
  // subtraction below from wrapping.
  if (width <= ellipsis) return std::string(kEllipsis).substr(0, width);
  const std::size_t keep = width - ellipsis;
  // The head gets the odd character. Eleven characters "abcdefghijk" in width 8 leave 5 to keep, 3
  // in front and 2 behind, giving "abc...jk", which is 8 columns again.
  const std::size_t head = (keep + 1) / 2;
  const std::size_t tail = keep - head;
  return text.substr(0, offset_of(text, head)) + kEllipsis + text.substr(offset_of(text, n - tail));
}

namespace {

// --- The table --------------------------------------------------------------------------------

std::string table_head(const BoardCheck& check) {
  std::string out =
      shortened_in_the_middle("veskar-check: the board in " + check.directory, kWidth);
  out += "\n\n";

  out += names_line("Configuration: ", check.config, 0);
  if (check.config_stop) out += wrapped(stop_text(*check.config_stop), kIndent);
  if (check.config_cannot_know) {
    out += wrapped("cannot know: VESKAR.CFG is " + *check.config_cannot_know, kIndent);
  }
  // Without a readable configuration there is no title, database or bulletin to describe.
  // table_end makes the same test and then gives only the verdict.
  if (!check.config_read) return out;
  out += wrapped("16 lines; the title is \"" + check.title + "\" (" +
                     std::to_string(check.title_bytes) + " bytes, at most 80)",
                 kIndent);
  out += wrapped("line 3 \"" + check.data_dir_line + "\": " +
                     (check.data_dir_is_directory
                          ? "a directory"
                          : "no directory (no \\ at its end): joined with FAREA.DAT into one "
                            "name") +
                     "; the database is " + check.database.given +
                     (check.database.resolved.empty() ? "" : " = " + check.database.resolved),
                 kIndent);
  out += wrapped("line 4 \"" + check.bulletin_line + "\": the bulletin is " + check.bulletin.given +
                     (check.bulletin.resolved.empty() ? "" : " = " + check.bulletin.resolved),
                 kIndent);
  out += warning_lines(check.config_warnings, kIndent);

  out += "\n" + names_line("Database: ", check.database, 0);
  if (check.database_stop) out += wrapped(stop_text(*check.database_stop), kIndent);
  if (check.database_cannot_know) {
    out += wrapped("cannot know: the database is " + *check.database_cannot_know, kIndent);
  }
  // Size and record count are shown only for a database that was read; a stop or an unknown above
  // stands in their place otherwise.
  if (check.database_read) {
    out += wrapped(std::to_string(check.database_bytes) +
                       " bytes: " + std::to_string(check.records) + " records of 1280 bytes",
                   kIndent);
    out += warning_lines(check.database_warnings, kIndent);
  }
  return out;
}

std::string table_area(const AreaCheck& a, bool first, const std::string& problems) {
  std::string out;
  // The heading comes with the first area, so a board without areas has no empty table. Its widths
  // must match those in area_row.
  if (first) {
    out += "\n" + right("Area", 4) + "  " + padded("Description", kDescriptionWidth) + " " +
           padded("Ends", kLineEndsWidth) + right("Files", 9) + right("Bytes", 16) + "\n";
  }
  return out + area_row(a) + problems;
}

std::string table_end(const BoardCheck& check, bool any_area, const std::string& causes) {
  // Matches the early return in table_head: the sections left out there have no end here either.
  if (!check.config_read) return "\n" + verdict(check);
  std::string out;
  if (any_area) {
    const std::string figures = right(figure(kGrandCountPicture, check.total_files), 9) +
                                right(figure(kBytesPicture, check.total_bytes), 16);
    const std::size_t used = 4 + 2 + kDescriptionWidth + 1 + kLineEndsWidth + columns(figures);
    // The row comes to 80 columns with figures of 25. A wider total takes its room from the blanks
    // under the line ends: 3 over leaves 5 blanks. At most 8 can be given up, and the min keeps
    // the unsigned subtraction from going below zero.
    const std::size_t over = used > kWidth ? used - kWidth : 0;  // a total too wide
    out += std::string(4 + 2, ' ') + padded("Grand totals", kDescriptionWidth) + " " +
           std::string(kLineEndsWidth - std::min(over, kLineEndsWidth), ' ') + figures + "\n";
    out += warning_lines(check.totals_warnings, kAreaIndent);
  }
  out += causes;

  out += "\n" + names_line("Bulletin: ", check.bulletin, 0);
  if (check.bulletin_stop) {
    out += wrapped(stop_text(*check.bulletin_stop), kIndent);
  } else {
    out += wrapped("may be written: " + check.bulletin_how, kIndent);
  }
  if (check.bulletin_cannot_know) {
    out += wrapped("cannot know: the bulletin is " + *check.bulletin_cannot_know, kIndent);
  }
  for (const Stop& s : check.writing_stops) out += wrapped(stop_text(s), kIndent);

  return out + "\n" + verdict(check);
}

// --- The problems ------------------------------------------------------------------------------

// A heading for a part of the board, then its problems below it; nothing when it has none.
std::string part(const std::string& heading, const std::string& problems) {
  if (problems.empty()) return "";
  return shortened_in_the_middle(heading, kWidth) + "\n" + problems;
}

// Needs no test of whether the files were read, unlike table_head: a part without findings comes
// out empty and part() drops its heading too. Passing true leaves accepted warnings out, so a file
// with nothing else gets no heading.
std::string problems_head(const BoardCheck& check) {
  std::string config;
  if (check.config_stop) config += wrapped(stop_text(*check.config_stop), kIndent);
  if (check.config_cannot_know)
    config += wrapped("cannot know: VESKAR.CFG is " + *check.config_cannot_know, kIndent);
  config += warning_lines(check.config_warnings, kIndent, true);

  std::string database;
  if (check.database_stop) database += wrapped(stop_text(*check.database_stop), kIndent);
  if (check.database_cannot_know) {
    database += wrapped("cannot know: the database is " + *check.database_cannot_know, kIndent);
  }
  database += warning_lines(check.database_warnings, kIndent, true);
  return part("Configuration: " + check.config.given, config) +
         part("Database: " + check.database.given, database);
}

std::string area_heading(long number, const std::string& listing) {
  return "Area " + std::to_string(number) + ": " + listing;
}

// The verdict is added unconditionally, so a board without a single problem still yields a report
// that states its result.
std::string problems_end(const BoardCheck& check, const std::string& causes) {
  std::string bulletin;
  if (check.bulletin_stop) bulletin += wrapped(stop_text(*check.bulletin_stop), kIndent);
  if (check.bulletin_cannot_know)
    bulletin += wrapped("cannot know: the bulletin is " + *check.bulletin_cannot_know, kIndent);
  for (const Stop& s : check.writing_stops) bulletin += wrapped(stop_text(s), kIndent);
  return causes + part("Grand totals", warning_lines(check.totals_warnings, kAreaIndent, true)) +
         part("Bulletin: " + check.bulletin.given, bulletin) + verdict(check);
}

// --- The JSON ----------------------------------------------------------------------------------

std::string json_head(const BoardCheck& check) {
  // Opens the outer object and the areas array and leaves both open; the text becomes valid JSON
  // only once json_end has closed them.
  std::string out = "{\n";
  out += "  \"directory\": " + quoted(check.directory) + ",\n";
  out += "  \"configuration\": {" + names_json(check.config) +
         ", \"error\": " + stop_json(check.config_stop) +
         ", \"cannot_know\": " + optional_text(check.config_cannot_know) +
         ", \"read\": " + boolean(check.config_read);
  // The fields taken from the configuration's lines are left out, not null, when it was not read.
  // A reader should look at "read" first.
  if (check.config_read) {
    out += ", \"title\": " + quoted(check.title) +
           ", \"title_bytes\": " + std::to_string(check.title_bytes) +
           ", \"line_3\": " + quoted(check.data_dir_line) +
           ", \"line_3_names_a_directory\": " + boolean(check.data_dir_is_directory) +
           ", \"line_4\": " + quoted(check.bulletin_line);
  }
  out += ", " + warnings_json(check.config_warnings) + "},\n";
  out += "  \"database\": {" + names_json(check.database) +
         ", \"error\": " + stop_json(check.database_stop) +
         ", \"cannot_know\": " + optional_text(check.database_cannot_know) +
         ", \"read\": " + boolean(check.database_read) +
         ", \"bytes\": " + std::to_string(check.database_bytes) +
         ", \"records\": " + std::to_string(check.records) +
         ", \"partial_record_bytes\": " + std::to_string(check.partial_record_bytes) + ", " +
         warnings_json(check.database_warnings) + "},\n";
  return out + "  \"areas\": [";
}

// Appended piece by piece into one string: a big board has many areas.
std::string json_area(const AreaCheck& a, bool first) {
  // The comma is written before each area but the first, because when an area is written it is not
  // yet known whether another follows.
  std::string out = first ? "\n" : ",\n";
  out.reserve(1024);
  out += "    {\"number\": ";
  out += std::to_string(a.number);
  out += ", \"description\": ";
  append_quoted(out, a.description);
  out += ", \"name\": ";
  append_quoted(out, a.listing);
  out += ", \"resolved\": ";
  append_quoted(out, a.resolved);
  out += ", \"host_path\": ";
  append_quoted(out, a.host_path);
  out += ", \"error\": ";
  out += stop_json(a.stop);
  out += ", \"cannot_know\": ";
  out += optional_text(a.cannot_know);
  out += ", \"scanned\": ";
  out += boolean(a.scanned);
  out += ", \"line_ends\": ";
  append_quoted(out, line_end_style_text(a.line_ends));
  out += ", ";
  out += figure_json("files", a.files, kAreaCountPicture);
  out += ", ";
  out += figure_json("bytes", a.bytes, kBytesPicture);
  out += ", \"suspicious_total\": ";
  out += std::to_string(a.suspicious_total);
  // Every warning of the area, the suspicious lines kept among them too.
  out += ", ";
  out += warnings_json(a.warnings);
  // Removes the closing bracket that warnings_json added, so the suspicious lines can join the
  // same array; it is put back after the loop.
  out.pop_back();
  for (std::size_t j = 0; j < a.suspicious.size(); ++j) {
    const SuspiciousLine& s = a.suspicious[j];
    // A comma is needed before the first suspicious line too if the area has warnings, but not if
    // the array is still empty.
    if (j > 0 || !a.warnings.empty()) out += ", ";
    append_warning(out, s.kind, s.number, "line " + std::to_string(s.number) + ": " + s.why,
                   s.accepted);
  }
  out += "], \"suspicious\": [";
  // The same lines are given again in an array of their own, with only the line number and the
  // reason. It can be shorter than suspicious_total, since it holds just the lines that were kept.
  for (std::size_t j = 0; j < a.suspicious.size(); ++j) {
    out += j == 0 ? "{\"line\": " : ", {\"line\": ";
    out += std::to_string(a.suspicious[j].number);
    out += ", \"why\": ";
    append_quoted(out, a.suspicious[j].why);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string json_end(const BoardCheck& check, bool any_area) {
  // Closes the array opened by json_head; with no areas it closes on the same line, as "[],".
  std::string out = any_area ? "\n  ],\n" : "],\n";
  out += "  \"totals\": {" + warnings_json(check.totals_warnings) + ", " +
         figure_json("files", check.total_files, kGrandCountPicture) + ", " +
         figure_json("bytes", check.total_bytes, kBytesPicture) + "},\n";
  out += "  \"bulletin\": {" + names_json(check.bulletin) +
         ", \"error\": " + stop_json(check.bulletin_stop) +
         ", \"cannot_know\": " + optional_text(check.bulletin_cannot_know) +
         ", \"may_be_written\": " + boolean(check.config_read && !check.bulletin_stop) +
         ", \"how\": " + quoted(check.bulletin_how) + ", \"writing_errors\": [";
  for (std::size_t i = 0; i < check.writing_stops.size(); ++i) {
    out += (i == 0 ? "" : ", ") + stop_json(check.writing_stops[i]);
  }
  out += "]},\n";
  out += "  \"status\": " + std::to_string(check_status(check)) + ",\n";
  out += "  \"errors\": " + std::to_string(stop_count(check)) + ",\n";
  out += "  \"warnings\": " + std::to_string(warning_count(check)) + ",\n";
  out += "  \"accepted_warnings\": " + std::to_string(accepted_count(check)) + ",\n";
  out += "  \"cannot_know\": " + std::to_string(unknown_count(check)) + ",\n";
  const RunOutcome outcome = run_outcome(check);
  out += "  \"run\": {\"outcome\": ";
  out += !outcome.unknown.empty()  ? "\"unknown\""
         : outcome.stop != nullptr ? "\"stop\""
                                   : "\"success\"";
  // stop_json takes an optional, while the outcome holds a pointer that may be null, so the stop
  // is copied into one. It can be present beside the outcome "unknown": it is then the stop that
  // lies past the unknowns.
  out += ", \"stop\": " +
         stop_json(outcome.stop != nullptr ? std::optional<Stop>(*outcome.stop) : std::nullopt) +
         ", \"unknown\": [";
  for (std::size_t i = 0; i < outcome.unknown.size(); ++i)
    out += (i == 0 ? "" : ", ") + quoted(outcome.unknown[i]);
  out += "], \"unknown_total\": " + std::to_string(outcome.unknown_total) + "}\n}\n";
  return out;
}

}  // namespace

// A refusal is remembered: later text is dropped and every later call returns false. Empty text is
// not passed on, but the answer still tells whether an earlier write failed.
bool ReportWriter::put(const std::string& text) {
  if (!refused_ && !text.empty()) refused_ = !out_.put(text);
  return !refused_;
}

void ReportWriter::head(const BoardCheck& check) {
  // Both area_done and finish call this, so a board without areas gets its head as well, and the
  // flag lets only the first call write. A failed write here shows in the result of the caller's
  // next put.
  if (head_written_) return;
  head_written_ = true;
  switch (form_) {
    case ReportForm::kTable:
      put(table_head(check));
      break;
    case ReportForm::kProblems:
      put(problems_head(check));
      break;
    case ReportForm::kJson:
      put(json_head(check));
      break;
  }
}

ReportWriter::Cause* ReportWriter::cause_of(const std::string& text, const AreaCheck& area) {
  // Looks up the finding by its key and counts this area under it, so it must be called once per
  // finding. The pointer it returns is meant for use at once, before another call adds to causes_.
  std::string key = cause_key(text, area);
  for (Cause& c : causes_) {
    if (c.key != key) continue;
    ++c.areas;
    // The list of area numbers is limited, but the count above goes on, so the report can say how
    // many more there are.
    if (c.shown.size() < kCauseAreasShown) c.shown.push_back(area.number);
    return &c;
  }
  // When the store is full a new cause is not kept, and null tells the caller to write it in full
  // under its area. Causes already kept are still found and counted.
  if (causes_.size() == kCausesKept) return nullptr;
  // The text is kept as the first area has it, with its real names; the key with its placeholders
  // serves only for comparison.
  causes_.push_back({std::move(key), text, area.number, area.listing, 1, {area.number}});
  return &causes_.back();
}

// What is wrong with an area, each on its own lines: what the check cannot know, the warnings,
// the suspicious lines and the stop. A cause that areas share is kept to be given once: in the
// table, said in full where it is first met and short where again; in the problems, only at
// the end.
std::string ReportWriter::area_problems(const AreaCheck& a) {
  // Besides making the text this records causes in causes_, so a second call for the same area
  // would count it twice.
  std::string out;
  const bool problems_only = form_ == ReportForm::kProblems;
  // The tag is part of what is compared, so an accepted warning and the same one not accepted
  // remain separate causes.
  const auto shared = [&](const std::string& text, const std::string& tag) {
    const Cause* cause = cause_of(text + tag, a);
    if (cause == nullptr) {
      out += wrapped(text + tag, kAreaIndent);
    } else if (form_ == ReportForm::kTable) {
      // A count of 1 means cause_of has just added it, so this is the first place it is met. Later
      // areas get a line such as "warning: A [kind]: as area 3".
      out += wrapped(cause->areas == 1
                         ? text + tag
                         : short_of(text) + tag + ": as area " + std::to_string(cause->first_area),
                     kAreaIndent);
    }
  };
  if (a.cannot_know) shared("cannot know: the listing is " + *a.cannot_know, "");
  for (const Warning& w : a.warnings) {
    if (problems_only && w.accepted) continue;
    if (is_shared_kind(w.kind)) {
      shared(w.text, name_tag(w.kind, w.accepted));
    } else {
      out += wrapped(w.text + name_tag(w.kind, w.accepted), kAreaIndent);
    }
  }
  long accepted_shown = 0;
  for (const SuspiciousLine& s : a.suspicious) {
    accepted_shown += s.accepted ? 1 : 0;
    if (problems_only && s.accepted) continue;
    out += wrapped("line " + std::to_string(s.number) + ": " + s.why + name_tag(s.kind, s.accepted),
                   kAreaIndent);
  }
  long unshown = a.suspicious_total - static_cast<long>(a.suspicious.size());
  // The remainder must not count accepted lines that this form leaves out. With 50 lines in total
  // and 20 kept, 30 are unshown; if 12 are accepted, 5 of them among those kept, the other 7 are
  // taken off and 23 remain.
  if (problems_only) unshown -= a.suspicious_accepted - accepted_shown;
  if (unshown > 0) {
    out += wrapped("and " + std::to_string(unshown) + " more suspicious lines", kAreaIndent);
  }
  if (a.stop) shared(stop_text(*a.stop), "");
  return out;
}

// The causes that areas share, each once: in the table those of more than one area, after the
// grand totals; in the problems every one, an area's own under its heading.
std::string ReportWriter::causes_given_once() const {
  std::string out;
  for (const Cause& c : causes_) {
    // In the table a cause met in one area has already been given in full under it. In the
    // problems form area_problems wrote nothing for it, so leaving it out here would lose it.
    if (c.areas == 1) {
      if (form_ == ReportForm::kProblems)
        out += part(area_heading(c.first_area, c.first_listing), wrapped(c.text, kAreaIndent));
      continue;
    }
    std::string which;
    for (const long n : c.shown) which += (which.empty() ? "" : ", ") + std::to_string(n);
    // With 9 areas of which 3 are listed, the heading begins "9 areas (1, 2, 5 and 6 more)".
    const long more = c.areas - static_cast<long>(c.shown.size());
    if (more > 0) which += " and " + std::to_string(more) + " more";
    out += shortened_in_the_middle(std::to_string(c.areas) + " areas (" + which + "), as area " +
                                       std::to_string(c.first_area) + ": " + c.first_listing,
                                   kWidth) +
           "\n" + wrapped(c.text, kAreaIndent);
  }
  // The title is set in front afterwards, since only now is it known whether any cause was shared.
  if (form_ == ReportForm::kTable && !out.empty())
    out = "\nThe same in several areas, given once:\n" + out;
  return out;
}

bool ReportWriter::area_done(const BoardCheck& check, const AreaCheck& area) {
  head(check);
  // Counted in every form, even when the area prints nothing, because finish uses the count to
  // tell whether there were areas.
  const bool first = areas_written_++ == 0;
  switch (form_) {
    case ReportForm::kTable:
      return put(table_area(area, first, area_problems(area)));
    case ReportForm::kProblems: {
      // Most areas have nothing to show, and no heading is made for them.
      const std::string problems = area_problems(area);
      return put(problems.empty() ? "" : part(area_heading(area.number, area.listing), problems));
    }
    case ReportForm::kJson:
      return put(json_area(area, first));
  }
  // Reached only if form_ matches none of the cases; it writes nothing and returns whether writing
  // still works.
  return put("");
}

// Must come after the last area_done, because the shared causes and their counts are complete only
// then, and in JSON this closes what the head opened. The result is false if this or any earlier
// write was refused.
bool ReportWriter::finish(const BoardCheck& check) {
  head(check);
  switch (form_) {
    case ReportForm::kTable:
      return put(table_end(check, areas_written_ > 0, causes_given_once()));
    case ReportForm::kProblems:
      return put(problems_end(check, causes_given_once()));
    case ReportForm::kJson:
      return put(json_end(check, areas_written_ > 0));
  }
  return put("");
}

}  // namespace veskar
