/*
 * Builds the text of error and warning lines from facts already gathered, and does no input or
 * output itself. diagnostic_line joins the parts in a fixed order: number and message, step,
 * names, host path, reason, hint. The words for the step come from doing, the cause from reason
 * and the advice from hint; where reason or hint gives an empty string, its separator is dropped
 * too. Advice has two tiers: a text from sole_hint stands alone, and otherwise hint collects what
 * applies. The warnings go through warning_line and share only the prefix with the errors.
 */
#include "run/diagnostic.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/path_parts.h"
#include "files/commit_lock.h"
#include "files/drives.h"
#include "files/names.h"
#include "text/display.h"

namespace veskar {

namespace {

constexpr char kPrefix[] = "veskar: ";

std::string area_text(long area) {
  return "area " + std::to_string(area);
}

// What the run was doing, in words.
std::string doing(const Error& error, const StopFacts& facts) {
  // Made before the switch because several cases use it. The steps outside the area loop leave it
  // out, so their area 0 is not shown.
  const std::string area = area_text(facts.area);
  switch (facts.step) {
    case Step::kStartUp:
      return "starting";
    case Step::kBanner:
      return "showing the banner";
    case Step::kOpenConfig:
      return "opening VESKAR.CFG";
    case Step::kReadConfig:
      return "reading VESKAR.CFG";
    case Step::kCloseConfig:
      return "closing VESKAR.CFG";
    case Step::kOpenDatabase:
      return "opening FAREA.DAT";
    case Step::kCountRecords:
      return "measuring FAREA.DAT";
    case Step::kOpenBulletin:
      return "opening the bulletin";
    case Step::kCentreColumn:
      return "centring the title";
    case Step::kHeadLines:
      return "writing the bulletin's head lines";
    case Step::kReadRecord:
      return "reading the record of " + area + " from FAREA.DAT";
    case Step::kAreaTexts:
      return "taking the description and listing name of " + area;
    // One step covers the whole life of a listing, so the operation that failed picks the words.
    // An error of another operation, such as an overflow in a sum, falls to the default.
    case Step::kListingScan:
      switch (error.context.operation) {
        case Operation::kOpen:
          return "opening the listing of " + area;
        case Operation::kResolve:
          return "resolving the listing name of " + area;
        case Operation::kClose:
          return "closing the listing of " + area;
        case Operation::kParse:
          return "reading a size in the listing of " + area;
        case Operation::kRead:
          return "reading the listing of " + area;
        default:
          if (facts.listing_line > 0) {
            return "adding up line " + std::to_string(facts.listing_line) + " of the listing of " +
                   area;
          }
          return "adding up the listing of " + area;
      }
    case Step::kAreaRow:
      return "writing the row of " + area;
    case Step::kGrandTotals:
      return "adding " + area + " to the grand totals";
    case Step::kFoot:
      return "writing the bulletin's foot";
    case Step::kClose:
      return "closing the bulletin and FAREA.DAT";
    case Step::kEnd:
      return "committing the bulletin";
  }
  // The switch has no default, so a compiler that warns about enumerators can point out a step
  // without words. This return serves a value that no case names.
  return "running";
}

// Takes the letter the context recorded, else the one before the colon of the resolved name, else
// of the given name: "e:A.LST" gives E. A name without a drive gives '?', and a character before
// the colon that is no letter comes back as it is, so the result need not be A to Z.
char drive_letter(const ErrorContext& c) {
  if (c.drive != 0) return c.drive;
  const std::string& name = c.resolved_name.empty() ? c.given_name : c.resolved_name;
  if (name.size() >= 2 && name[1] == ':') {
    const char d = name[0];
    if (d >= 'a' && d <= 'z') return static_cast<char>(d - 'a' + 'A');
    return d;
  }
  return '?';
}

// The process that held the bulletin's lock, where the host named it.
std::string holder_text(const LockHolder& holder) {
  // No process id means the holder is unknown. The empty text lets reason append the result
  // without a test.
  if (holder.pid <= 0) return {};
  std::string text = "; the lock is held by process " + std::to_string(holder.pid);
  // The command name is text from the host, so it is escaped before it is shown.
  if (!holder.command.empty()) text += " (" + shown_host_path(holder.command) + ")";
  if (holder.parent) {
    text +=
        ", the run's own parent: a lock of the bulletin itself, held while veskar runs, keeps "
        "every run waiting, so lock another file instead (the board's directory, or a lock "
        "file)";
  }
  return text;
}

// A cause takes precedence over errno: a held commit lock that carries EWOULDBLOCK is explained as
// a lock, not by strerror. Only kNone goes on to errno, and with errno 0 as well the result is
// empty.
std::string reason(const ErrorContext& c) {
  switch (c.cause) {
    case Cause::kNoSuchDrive: {
      const char d = drive_letter(c);
      // drive_letter may have found no letter. Without this test the advice could name a variable
      // such as VESKAR_DRIVE_?.
      if (d < 'A' || d > 'Z') return "no such drive";
      return std::string("drive ") + d + ": is not mapped (set VESKAR_DRIVE_" + d + ")";
    }
    case Cause::kDriveNotADirectory: {
      const char d = drive_letter(c);
      return std::string("VESKAR_DRIVE_") + d + " is set, but not to an existing directory";
    }
    case Cause::kNameTooLong:
      return "the resolved name is longer than " + std::to_string(kMaxResolvedName) + " bytes";
    case Cause::kCommitLockHeld:
      return "another run of the board was still committing the bulletin after " +
             std::to_string(kCommitWaitSeconds) + " seconds; the bulletin is as that run left it" +
             holder_text(c.lock_holder);
    case Cause::kNoWorkingDirectory:
      return "the working directory is gone";
    case Cause::kNone:
      break;
  }
  if (c.host_errno != 0) return std::strerror(c.host_errno);
  return {};
}

std::string lines_text(int count) {
  return std::to_string(count) + (count == 1 ? " line" : " lines");
}

// Whether the name is written from the root of its drive (C:\BBS, \BBS), so that the drive's
// root, and not a current directory, is what it lands under.
bool from_the_root(const std::string& name) {
  // Skips a drive prefix, so "C:\BBS" is tested at index 2 and "\BBS" at index 0. "C:BBS" is
  // false, as it depends on that drive's current directory. The length test keeps "" and "C:" from
  // being read past their end.
  const std::size_t at = name.size() >= 2 && name[1] == ':' ? 2 : 0;
  return at < name.size() && (name[at] == '\\' || name[at] == '/');
}

// Whether line 4's own form makes the bulletin's name bad: ".BBS" is put after its last
// component, which must then be a whole name part, with no period of its own.
bool bad_bulletin_base(const Bytes& line) {
  // Only the last component is judged, so a period in a directory name does no harm. In
  // "C:\BBS.DIR\BULLETINS" the last separator is at index 10, start is 11 and size is 9, one more
  // than the 8 allowed. A line that ends in a separator leaves size 0, which is bad too.
  const std::size_t separator = line.find_last_of("\\/:");
  const std::size_t start = separator == Bytes::npos ? 0 : separator + 1;
  const std::size_t size = line.size() - start;
  return size == 0 || size > kNamePartLength || line.find('.', start) != Bytes::npos;
}

// A user as the hints name one: by name, with the number, where it has a name.
std::string user_text(std::uint32_t uid, const std::optional<std::string>& name) {
  // Gives "nobody (uid 65534)" when there is a name and "uid 1000" when there is none.
  const std::string number = "uid " + std::to_string(uid);
  return name ? shown_host_path(*name) + " (" + number + ")" : number;
}

// A directory's mode as ls shows it, with its permission bits in octal: drwxr-xr-x (0755).
std::string mode_text(std::uint32_t mode) {
  static constexpr char kLetters[] = "rwxrwxrwx";
  std::string text = "d";
  // The mask moves from the owner's read bit down to the others' execute bit, in the order of
  // kLetters. Mode 040570 gives r-xrwx---; the file type bits are not looked at, as the leading d
  // is fixed.
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400u >> bit)) != 0 ? kLetters[bit] : '-';
  std::string octal;
  // Shifts of 9, 6, 3 and 0 give exactly four digits. The first holds the set-id and sticky bits,
  // which the letters leave out: 041777 ends as drwxrwxrwx (1777).
  for (int shift = 9; shift >= 0; shift -= 3)
    octal += static_cast<char>('0' + ((mode >> shift) & 7u));
  return text + " (" + octal + ")";
}

// Where VESKAR.CFG is, near the directory that the run looked for it in: the board's
// directory, which the run must be started in.
std::string nearby_configs_text(const std::vector<std::string>& paths) {
  // Caps the length of the line: of five paths three are named, followed by "and 2 more". An empty
  // list gives an empty text, so the caller can append the result as it is.
  constexpr std::size_t kShown = 3;
  std::string text;
  for (std::size_t i = 0; i < paths.size() && i < kShown; ++i) {
    text += (i == 0 ? "; near here: " : ", ") + shown_host_path(paths[i]) + " (cd " +
            shown_host_path(directory_of(paths[i])) + ")";
  }
  if (paths.size() > kShown) text += " and " + std::to_string(paths.size() - kShown) + " more";
  return text;
}

// The hint of a mistake whose fix is the whole story; empty when none applies.
std::string sole_hint(const Error& error, const StopFacts& facts) {
  // The tests run in order and the first match returns. The two causes come first because they
  // explain the failure whatever the step or error code was.
  const ErrorContext& c = error.context;
  const ErrorCode code = error.code;
  if (c.cause == Cause::kNameTooLong) {
    return "the working directory is too deep for DOS names: map a drive closer to the board, "
           "e.g. VESKAR_DRIVE_C=<the board's directory>";
  }
  if (c.cause == Cause::kNoWorkingDirectory) {
    return "start veskar again in the board's directory";
  }
  if (facts.step == Step::kReadConfig && code == ErrorCode::kInputPastEndOfFile) {
    const std::string read = lines_text(facts.config_lines_read);
    // Tested before the count, because such a file reads as too few lines however many it seems to
    // hold in an editor. Saying only "has 1 line" would hide the real mistake.
    if (c.line_feeds_alone) {
      return "VESKAR.CFG ends its lines in line feeds alone, so it reads as " + read +
             " of the 16 it needs: save it with CR LF line ends (unix2dos -f)";
    }
    if (facts.config_lines_read == 0) return "VESKAR.CFG is empty: it needs 16 lines";
    return "VESKAR.CFG has " + read + ": it needs 16";
  }
  // No step is tested here, so this holds for whichever file the context was about. The
  // configuration's own short read has already returned above.
  if (c.line_feeds_alone && code == ErrorCode::kIllegalFunctionCall) {
    return "the file ends its lines in line feeds alone, so it reads as one line longer than "
           "32,766 bytes: save it with CR LF line ends (unix2dos -f)";
  }
  // A host path where a DOS name belongs is what a missing or bad name comes from; it is no
  // cause of anything else (a full disk, a file it may not write).
  const bool name_not_found = code == ErrorCode::kFileNotFound || code == ErrorCode::kPathNotFound;
  if (!c.given_name.empty() && c.given_name[0] == '/' && c.cause == Cause::kNone &&
      (name_not_found || code == ErrorCode::kBadFileName)) {
    return "this is a DOS name: a host path here is read from the root of the current drive; "
           "map the directory as a drive (VESKAR_DRIVE_C=...) and write C:\\...";
  }
  return {};
}

// The hints for the common mistakes of a new board, most of them about a name that leads
// nowhere; several may apply at once.
std::string hint(const Error& error, const StopFacts& facts) {
  // A sole hint suppresses the rest, so the collected hints below need not exclude its cases.
  std::string sole = sole_hint(error, facts);
  if (!sole.empty()) return sole;
  const ErrorContext& c = error.context;
  const ErrorCode code = error.code;
  // A host path is required: without one the name never got as far as the host, and the hints
  // below that print the path or its directory would have nothing to show.
  const bool not_found = c.cause == Cause::kNone && !c.host_path.empty() &&
                         (code == ErrorCode::kFileNotFound || code == ErrorCode::kPathNotFound);
  std::string hints;
  // Puts the separator only between hints, so the result has none at either end and stays empty
  // when nothing applies.
  const auto add = [&hints](const std::string& text) {
    if (!hints.empty()) hints += "; ";
    hints += text;
  };
  // Only a name written from the root lands under the host's root. DATA\FAREA.DAT follows the
  // working directory, so mapping C: would be the wrong advice for it.
  if (not_found && c.default_drive_c && from_the_root(c.given_name)) {
    add("drive C: is not mapped, so C:\\ is the host's root (set VESKAR_DRIVE_C to the board's "
        "C:\\ directory)");
  }
  if (facts.step == Step::kOpenConfig && not_found && code == ErrorCode::kFileNotFound) {
    add("veskar runs in the board's directory, the one that holds VESKAR.CFG" +
        nearby_configs_text(facts.host.configs_nearby));
  }
  // The line and the file name are simply joined: "DATA" gives DATAFAREA.DAT, while "DATA\" gives
  // DATA\FAREA.DAT. The optional is tested before it is read, as it is empty until the
  // configuration has been read.
  if (facts.step == Step::kOpenDatabase && facts.data_dir_line &&
      !names_a_directory(*facts.data_dir_line)) {
    add("line 3 of VESKAR.CFG does not end in \\, so the name is " + shown_name(c.given_name));
  }
  if (facts.step == Step::kOpenBulletin) {
    if (code == ErrorCode::kBadFileName && c.cause == Cause::kNone && facts.bulletin_line &&
        bad_bulletin_base(*facts.bulletin_line)) {
      add("line 4 of VESKAR.CFG is the bulletin's name without .BBS: its last component has at "
          "most 8 bytes and no period");
    }
    if (not_found && code == ErrorCode::kPathNotFound) {
      add("there is no directory " + shown_host_path(directory_of(c.host_path)) +
          ": create it, or correct line 4 of VESKAR.CFG");
    }
    // The error code is not tested: that the caller filled in this directory is the signal.
    // Without a user, the wording speaks of a check instead of a run.
    if (const auto& d = facts.host.unwritable) {
      const std::string who = d->user ? "the run's user " + user_text(*d->user, d->user_name)
                                      : "the user of this check";
      add(who + " may not create a file in " + shown_host_path(d->path) + ", owned by " +
          user_text(d->owner, d->owner_name) + " with mode " + mode_text(d->mode) +
          ": let that user write there, or run veskar as one who may");
    }
  }
  // The three listing hints that start here need different error codes, so at most one of them is
  // added. This one is for a missing file; a missing directory has the next.
  if (facts.step == Step::kListingScan && c.operation == Operation::kOpen && not_found &&
      code == ErrorCode::kFileNotFound) {
    add("an area with no files still needs a listing: create an empty file " +
        shown_host_path(c.host_path));
  }
  // A missing directory, not a file where a directory belongs (ENOTDIR).
  if (facts.step == Step::kListingScan && c.operation == Operation::kOpen && not_found &&
      code == ErrorCode::kPathNotFound && c.host_errno == ENOENT) {
    add("there is no directory " + shown_host_path(directory_of(c.host_path)) +
        ": create it, or correct the listing's name in the record of " + area_text(facts.area) +
        " in FAREA.DAT");
  }
  // not_found cannot serve here, since the code is an access error. EISDIR separates a directory
  // in the listing's place from a listing that may not be read, which an empty file would not
  // cure.
  if (facts.step == Step::kListingScan && c.operation == Operation::kOpen &&
      code == ErrorCode::kPathFileAccessError && c.host_errno == EISDIR) {
    add("a listing is a file: correct the listing's name in the record of " +
        area_text(facts.area) +
        " in FAREA.DAT, or move the directory away and put the listing in its place (an empty "
        "file for an area with no files)");
  }
  return hints;
}

}  // namespace

// The test for an empty line must come first, as back() on an empty string is undefined.
bool names_a_directory(const Bytes& line) {
  return line.empty() || line.back() == '\\' || line.back() == '/' || line.back() == ':';
}

// The values are matched to the members of StopFacts by position, so a member added or moved there
// must be added or moved here too. host is not given and starts empty; hints that need it appear
// only if the caller fills it in afterwards.
StopFacts stop_facts(Step step, const RunFacts& facts) {
  return {step,
          facts.area,
          facts.data_dir_line,
          facts.bulletin_line,
          facts.config_lines_read,
          facts.listing,
          facts.listing_line};
}

std::string diagnostic_line(const Error& error, const StopFacts& facts) {
  const ErrorContext& c = error.context;
  std::string line = kPrefix;
  line += "error " + std::to_string(error_number(error.code)) + " (" +
          message_text(error_number(error.code)) + ") " + doing(error, facts);
  // The names are the given one, then the resolved one in brackets if it differs: "LISTS\A.LST
  // (C:\BOARD\LISTS\A.LST)". A name already complete is thus not printed twice.
  if (!c.given_name.empty()) {
    line += ": " + shown_name(c.given_name);
    if (!c.resolved_name.empty() && c.resolved_name != c.given_name) {
      line += " (" + shown_name(c.resolved_name) + ")";
    }
  } else if (facts.step == Step::kListingScan && facts.listing) {
    // A size's error names no file of its own: it is the listing's.
    line += ": " + shown_name(*facts.listing);
  }
  if (!c.host_path.empty()) line += " -> " + shown_host_path(c.host_path);
  const std::string why = reason(c);
  if (!why.empty()) line += ": " + why;
  // The reason follows a colon and the advice a semicolon, so a line without advice ends at its
  // reason.
  const std::string advice = hint(error, facts);
  if (!advice.empty()) line += "; " + advice;
  return line;
}

std::string warning_line(const std::string& text) {
  return std::string(kPrefix) + "warning: " + text;
}

// On POSIX systems a new directory entry is sure to outlast a crash only after the directory
// itself has been flushed, hence a warning and not an error.
std::string directory_not_flushed_warning() {
  return warning_line(
      "the bulletin's directory could not be opened to be flushed (it is not readable): the new "
      "bulletin is in place, but a crash soon after could still lose it");
}

std::string line_feeds_alone_warning(long area, const Bytes& description, const Bytes& listing) {
  // Works on a copy to drop the trailing spaces. A description of nothing but spaces ends up
  // empty, and the loop stops there.
  Bytes name = description;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return warning_line(area_text(area) + " (" + shown_name(name) + "): the listing " +
                      shown_name(listing) +
                      " ends its lines in line feeds alone, so it was read as one line: save it "
                      "with CR LF line ends (unix2dos -f)");
}

// The output needs a second file, because the shell empties the target of a redirection before
// iconv could read it.
std::string utf8_conversion_command(const std::string& config_name) {
  const std::string name = shown_host_path(config_name);
  return "iconv -f UTF-8 -t CP437 " + name + " > VESKAR.NEW && mv VESKAR.NEW " + name;
}

std::string utf8_configuration_warning(const std::vector<int>& lines,
                                       const std::string& config_name) {
  std::string numbers;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The last number is joined by "and", the others by commas: 2, 5 and 9 give "2, 5 and 9", and
    // a single line gets no separator.
    if (i > 0) numbers += i + 1 == lines.size() ? " and " : ", ";
    numbers += std::to_string(lines[i]);
  }
  return warning_line(
      std::string("VESKAR.CFG ") + (lines.size() == 1 ? "line " : "lines ") + numbers +
      (lines.size() == 1 ? " reads" : " read") +
      " as UTF-8, so the bulletin shows each accented letter as two or three "
      "others (Caf\xc3\xa9 as Caf\xe2\x94\x9c\xe2\x8c\x90): save it in code page 437 (" +
      utf8_conversion_command(config_name) + ")");
}

}  // namespace veskar
