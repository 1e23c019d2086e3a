#include "run/diagnostic.h"

#include <cstring>
#include <string>

#include "base/messages.h"
#include "files/commit_lock.h"
#include "files/names.h"
#include "text/display.h"

namespace veskar {

namespace {

constexpr char kPrefix[] = "veskar: ";
constexpr std::size_t kBulletinNameBytes = 8;  // a name part of 8 bytes, then ".BBS"

std::string area_text(long area) {
  return "area " + std::to_string(area);
}

// What the run was doing, in words.
std::string doing(const Error& error, const StopFacts& facts) {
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
  return "running";
}

char drive_letter(const ErrorContext& c) {
  const std::string& name = c.resolved_name.empty() ? c.given_name : c.resolved_name;
  if (name.size() >= 2 && name[1] == ':') {
    const char d = name[0];
    if (d >= 'a' && d <= 'z') return static_cast<char>(d - 'a' + 'A');
    return d;
  }
  return '?';
}

std::string reason(const ErrorContext& c) {
  switch (c.cause) {
    case Cause::kNoSuchDrive: {
      const char d = drive_letter(c);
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
             std::to_string(kCommitWaitSeconds) + " seconds; the bulletin is as that run left it";
    case Cause::kNone:
      break;
  }
  if (c.host_errno != 0) return std::strerror(c.host_errno);
  return {};
}

// A hint for the mistakes that a new board makes most.
std::string hint(const Error& error, const StopFacts& facts) {
  const ErrorContext& c = error.context;
  const ErrorCode code = error.code;
  if (c.cause == Cause::kNameTooLong) {
    return "the working directory is too deep for DOS names: map a drive closer to the board, "
           "e.g. VESKAR_DRIVE_C=<the board's directory>";
  }
  if (c.line_feeds_alone && facts.step == Step::kReadConfig &&
      code == ErrorCode::kInputPastEndOfFile) {
    return "VESKAR.CFG ends its lines in line feeds alone, so it reads as fewer than 16 "
           "lines: save it with CR LF line ends (unix2dos)";
  }
  if (c.line_feeds_alone && code == ErrorCode::kIllegalFunctionCall) {
    return "the file ends its lines in line feeds alone, so it reads as one line longer than "
           "32,766 bytes: save it with CR LF line ends (unix2dos)";
  }
  if (!c.given_name.empty() && c.given_name[0] == '/') {
    return "this is a DOS name: a host path here is read from the root of the current drive; "
           "map the directory as a drive (VESKAR_DRIVE_C=...) and write C:\\...";
  }
  if (facts.step == Step::kOpenDatabase && facts.data_dir_line &&
      !names_a_directory(*facts.data_dir_line)) {
    return "line 3 of VESKAR.CFG does not end in \\, so the name is " + shown_name(c.given_name);
  }
  if (facts.step == Step::kOpenBulletin && facts.bulletin_line &&
      (facts.bulletin_line->find('.') != Bytes::npos ||
       facts.bulletin_line->size() > kBulletinNameBytes)) {
    return "line 4 of VESKAR.CFG is the bulletin's name without .BBS: at most 8 bytes and no "
           "period";
  }
  return {};
}

}  // namespace

bool names_a_directory(const Bytes& line) {
  return line.empty() || line.back() == '\\' || line.back() == '/' || line.back() == ':';
}

std::string diagnostic_line(const Error& error, const StopFacts& facts) {
  const ErrorContext& c = error.context;
  std::string line = kPrefix;
  line += "error " + std::to_string(error_number(error.code)) + " (" +
          message_text(error_number(error.code)) + ") " + doing(error, facts);
  if (!c.given_name.empty()) {
    line += ": " + shown_name(c.given_name);
    if (!c.resolved_name.empty() && c.resolved_name != c.given_name) {
      line += " (" + shown_name(c.resolved_name) + ")";
    }
  }
  if (!c.host_path.empty()) line += " -> " + shown_host_path(c.host_path);
  const std::string why = reason(c);
  if (!why.empty()) line += ": " + why;
  const std::string advice = hint(error, facts);
  if (!advice.empty()) line += "; " + advice;
  return line;
}

std::string warning_line(const std::string& text) {
  return std::string(kPrefix) + "warning: " + text;
}

std::string directory_not_flushed_warning() {
  return warning_line(
      "the bulletin's directory could not be opened to be flushed (it is not readable): the new "
      "bulletin is in place, but a crash soon after could still lose it");
}

std::string line_feeds_alone_warning(long area, const Bytes& description, const Bytes& listing) {
  Bytes name = description;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return warning_line(area_text(area) + " (" + shown_name(name) + "): the listing " +
                      shown_name(listing) +
                      " ends its lines in line feeds alone, so it was read as one line: save it "
                      "with CR LF line ends (unix2dos)");
}

std::string utf8_configuration_warning(const std::vector<int>& lines) {
  std::string numbers;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) numbers += i + 1 == lines.size() ? " and " : ", ";
    numbers += std::to_string(lines[i]);
  }
  return warning_line(
      std::string("VESKAR.CFG ") + (lines.size() == 1 ? "line " : "lines ") + numbers +
      (lines.size() == 1 ? " reads" : " read") +
      " as UTF-8, so the bulletin shows each accented letter as two or three "
      "others (Caf\xc3\xa9 as Caf\xe2\x94\x9c\xe2\x8c\x90): save it in code page 437 "
      "(iconv -f UTF-8 -t CP437)");
}

}  // namespace veskar
