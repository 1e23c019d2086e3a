#include "run/diagnostic.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace veskar {
namespace {

// Fills the context fields that most cases vary; the others, such as line_feeds_alone,
// default_drive_c and drive, keep their defaults, and a test that needs one sets it on the result.
// A host_errno of 0 stands for a failure without a host reason, so the words after the name must
// then come from the cause, if there is one.
Error error_of(ErrorCode code, Operation operation, const std::string& given,
               const std::string& resolved, const std::string& host_path, int host_errno,
               Cause cause = Cause::kNone) {
  // Value-initialisation matters less than it seems only because six fields are set below;
  // whatever else the context holds is left to its own defaults.
  ErrorContext c;
  c.operation = operation;
  c.given_name = given;
  c.resolved_name = resolved;
  c.host_path = host_path;
  c.host_errno = host_errno;
  c.cause = cause;
  return Error{code, c};
}

TEST(DiagnosticLine, WholeLinesOfTheCommonShapes) {
  StopFacts listing{Step::kListingScan, 5, {}, {}};
  // Given and resolved names are equal, so the name appears once without parentheses. The host
  // path is empty, so there is no arrow, and with errno 0 the cause supplies both the reason and
  // the variable to set.
  EXPECT_EQ(
      diagnostic_line(error_of(ErrorCode::kFileNotFound, Operation::kOpen, "D:\\DIRS\\SIMTEL01.LST",
                               "D:\\DIRS\\SIMTEL01.LST", "", 0, Cause::kNoSuchDrive),
                      listing),
      "veskar: error 53 (File not found) opening the listing of area 5: "
      "D:\\DIRS\\SIMTEL01.LST: drive D: is not mapped (set VESKAR_DRIVE_D)");
  // Area 0 means outside the area loop, so the step is worded without an area number. The error
  // number and the host's reason are separate parts: ENOENT reads "No such file or directory" here
  // although the error is 76, not 53.
  StopFacts database{Step::kOpenDatabase, 0, Bytes("C:\\BBS\\DATA\\"), Bytes("BULLETIN")};
  EXPECT_EQ(diagnostic_line(
                error_of(ErrorCode::kPathNotFound, Operation::kOpen, "C:\\BBS\\DATA\\FAREA.DAT",
                         "C:\\BBS\\DATA\\FAREA.DAT", "/srv/board/BBS/DATA/FAREA.DAT", ENOENT),
                database),
            "veskar: error 76 (Path not found) opening FAREA.DAT: C:\\BBS\\DATA\\FAREA.DAT -> "
            "/srv/board/BBS/DATA/FAREA.DAT: No such file or directory");
  // A relative name shows what it resolved to; an error of no file shows only its step.
  EXPECT_EQ(
      diagnostic_line(error_of(ErrorCode::kPathFileAccessError, Operation::kOpen, "LISTS\\A.LST",
                               "C:\\BOARD\\LISTS\\A.LST", "/board/LISTS/a.lst", EACCES),
                      StopFacts{Step::kListingScan, 12, {}, {}}),
      "veskar: error 75 (Path/File access error) opening the listing of area 12: "
      "LISTS\\A.LST (C:\\BOARD\\LISTS\\A.LST) -> /board/LISTS/a.lst: Permission denied");
  // With an empty context the line ends after the step: no colon, name or reason follows. The area
  // still shows, because it comes from the facts and not from the error.
  EXPECT_EQ(
      diagnostic_line(Error{ErrorCode::kOverflow, {}}, StopFacts{Step::kGrandTotals, 3, {}, {}}),
      "veskar: error 6 (Overflow) adding area 3 to the grand totals");
}

// A commit that waited in vain names the lock's holder where the host told it, and says so when
// it is the run's own parent (a lock of the bulletin by the command veskar runs under).
TEST(DiagnosticLine, ACommitThatWaitedInVainNamesTheHolder) {
  const StopFacts close{Step::kClose, 0, {}, {}};
  const std::string start =
      "veskar: error 70 (Permission denied) closing the bulletin and FAREA.DAT: BULLETIN.BBS -> "
      "/srv/board/BULLETIN.BBS: another run of the board was still committing the bulletin "
      "after 60 seconds; the bulletin is as that run left it";
  const struct {
    int pid;
    const char* command;
    bool parent;
    const char* end;
  } cases[] = {
      {0, "", false, ""},
      {4242, "veskar", false, "; the lock is held by process 4242 (veskar)"},
      {77, "", false, "; the lock is held by process 77"},
      {4242, "flock", true,
       "; the lock is held by process 4242 (flock), the run's own parent: a lock of the "
       "bulletin itself, held while veskar runs, keeps every run waiting, so lock "
       "another file instead (the board's directory, or a lock file)"},
      // A command name is the host's text: its controls are shown escaped.
      {9, "a\x1b[2Jb", false, "; the lock is held by process 9 (a\\x1b[2Jb)"},
  };
  for (const auto& c : cases) {
    Error e = error_of(ErrorCode::kPermissionDenied, Operation::kClose, "BULLETIN.BBS", "",
                       "/srv/board/BULLETIN.BBS", EWOULDBLOCK, Cause::kCommitLockHeld);
    e.context.lock_holder.pid = c.pid;
    e.context.lock_holder.command = c.command;
    e.context.lock_holder.parent = c.parent;
    EXPECT_EQ(diagnostic_line(e, close), start + c.end) << c.pid;
  }
}

// Each row pairs an error with the facts of its run, since a hint can depend on both: the same
// error code leads to different advice at another step or with another configuration line.
TEST(DiagnosticLine, HintsForTheCommonMistakes) {
  struct Row {
    Error error;
    StopFacts facts;
    std::string wanted;    // a part of the line
    std::string unwanted;  // a part that must not be there, when not empty
  };
  Error lf_config{ErrorCode::kInputPastEndOfFile, {}};
  // This flag is the only difference from short_config below, which has the same code. With it the
  // hint speaks of saving with CR LF; without it the hint gives just the number of lines, and its
  // row forbids the words "line feeds".
  lf_config.context.line_feeds_alone = true;
  Error lf_listing = error_of(ErrorCode::kIllegalFunctionCall, Operation::kRead, "A.LST",
                              "C:\\A.LST", "/b/A.LST", 0);
  lf_listing.context.line_feeds_alone = true;
  const Error short_config{ErrorCode::kInputPastEndOfFile, {}};
  // Names on C: as the host's root, no VESKAR_DRIVE_C mapping it.
  const auto on_default_c = [](Error e) {
    // The error is taken by value, so the flag is set on a copy and the call can stand inside a
    // row. The flag alone does not bring the hint: a row with C:\BBS\FAREA.DAT expects it, while
    // one with DATA\FAREA.DAT expects no semicolon at all.
    e.context.default_drive_c = true;
    return e;
  };
  // The configuration's own name, relative, on a drive that could not be placed.
  Error config_on_c = error_of(ErrorCode::kDeviceUnavailable, Operation::kResolve, "VESKAR.CFG", "",
                               "", 0, Cause::kDriveNotADirectory);
  // Neither the given name VESKAR.CFG nor the empty resolved name holds a drive letter, so the
  // letter in VESKAR_DRIVE_C has to come from this field. In the row for E:A.LST the field is not
  // set here and the name itself has the letter.
  config_on_c.context.drive = 'C';
  // The last component, BULLET3, has 7 bytes and no period, so it fits the 8-byte limit. Both rows
  // using these facts must therefore point at the missing directory.
  const StopFacts bulletin{Step::kOpenBulletin, 0, Bytes("DATA\\"),
                           Bytes("C:\\BBS\\DISPLAY\\BULLET3")};
  StopFacts config_read{Step::kReadConfig, 0, {}, {}};
  // The two copies below change only this count: 9 gives "has 9 lines", 1 checks the singular "1
  // line", and 0 must read "is empty".
  config_read.config_lines_read = 9;
  StopFacts config_lf = config_read;
  config_lf.config_lines_read = 1;
  StopFacts empty_config = config_read;
  empty_config.config_lines_read = 0;
  StopFacts size_error{Step::kListingScan, 6, {}, {}};
  size_error.listing = Bytes("LISTS\\BADSIZE.LST");
  size_error.listing_line = 12;
  const std::vector<Row> rows = {
      {error_of(ErrorCode::kFileNotFound, Operation::kOpen, "DATAFAREA.DAT", "C:\\DATAFARE.DAT",
                "/b/DATAFARE.DAT", ENOENT),
       {Step::kOpenDatabase, 0, Bytes("DATA"), Bytes("BULLETIN")},
       "line 3 of VESKAR.CFG does not end in \\, so the name is DATAFAREA.DAT",
       ""},
      // A short configuration says how many lines it had, LF alone or not.
      {lf_config, config_lf, "reads as 1 line of the 16 it needs: save it with CR LF", ""},
      {short_config, config_read, "; VESKAR.CFG has 9 lines: it needs 16", "line feeds"},
      {short_config, empty_config, "; VESKAR.CFG is empty: it needs 16 lines", ""},
      {lf_listing, {Step::kListingScan, 2, {}, {}}, "longer than 32,766 bytes", ""},
      {error_of(ErrorCode::kPathNotFound, Operation::kOpen, "/srv/board/A.LST",
                "C:\\SRV\\BOARD\\A.LST", "/SRV/BOARD/A.LST", ENOENT),
       {Step::kListingScan, 1, {}, {}},
       "this is a DOS name",
       ""},
      // A host path that works as a name: a full disk is no fault of its form.
      {error_of(ErrorCode::kDiskFull, Operation::kWrite, "/srv/board/BULLETIN.BBS",
                "C:\\SRV\\BOARD\\BULLETIN.BBS", "/srv/board/BULLETIN.BBS", ENOSPC),
       {Step::kHeadLines, 0, Bytes("DATA\\"), Bytes("/srv/board/BULLETIN")},
       "No space left on device",
       "DOS name"},
      {error_of(ErrorCode::kBadFileName, Operation::kResolve, "BULL.X.BBS", "", "", 0),
       {Step::kOpenBulletin, 0, Bytes("DATA\\"), Bytes("BULL.X")},
       "its last component has at most 8 bytes and no period",
       ""},
      {error_of(ErrorCode::kBadFileName, Operation::kResolve, "C:\\BBS.DIR\\BULLETINS.BBS", "", "",
                0),
       {Step::kOpenBulletin, 0, Bytes("DATA\\"), Bytes("C:\\BBS.DIR\\BULLETINS")},
       "line 4 of VESKAR.CFG is the bulletin's name without .BBS",
       ""},
      // Line 4 well formed, its directory missing: the directory is named, line 4's form is not
      // blamed, and the C: that no mapping moved is named with its variable.
      {on_default_c(error_of(ErrorCode::kPathNotFound, Operation::kOpen,
                             "C:\\BBS\\DISPLAY\\BULLET3.BBS", "C:\\BBS\\DISPLAY\\BULLET3.BBS",
                             "/BBS/DISPLAY/BULLET3.BBS", ENOENT)),
       bulletin,
       "No such file or directory; drive C: is not mapped, so C:\\ is the host's root (set "
       "VESKAR_DRIVE_C to the board's C:\\ directory); there is no directory /BBS/DISPLAY: "
       "create it, or correct line 4 of VESKAR.CFG",
       "8 bytes"},
      {error_of(ErrorCode::kPathNotFound, Operation::kOpen, "C:\\BBS\\DISPLAY\\BULLET3.BBS",
                "C:\\BBS\\DISPLAY\\BULLET3.BBS", "/srv/board/BBS/DISPLAY/BULLET3.BBS", ENOENT),
       bulletin, "; there is no directory /srv/board/BBS/DISPLAY: create it", "VESKAR_DRIVE_C"},
      {on_default_c(error_of(ErrorCode::kFileNotFound, Operation::kOpen, "C:\\BBS\\FAREA.DAT",
                             "C:\\BBS\\FAREA.DAT", "/BBS/FAREA.DAT", ENOENT)),
       {Step::kOpenDatabase, 0, Bytes("C:\\BBS\\"), Bytes("BULLETIN")},
       "; drive C: is not mapped, so C:\\ is the host's root (set VESKAR_DRIVE_C",
       ""},
      // A relative name is placed by the working directory, not by C:'s root.
      {on_default_c(error_of(ErrorCode::kFileNotFound, Operation::kOpen, "DATA\\FAREA.DAT",
                             "C:\\b\\DATA\\FAREA.DAT", "/b/DATA/FAREA.DAT", ENOENT)),
       {Step::kOpenDatabase, 0, Bytes("DATA\\"), Bytes("BULLETIN")},
       "No such file or directory",
       ";"},
      {config_on_c,
       {Step::kOpenConfig, 0, {}, {}},
       "VESKAR_DRIVE_C is set, but not to an existing directory",
       "VESKAR_DRIVE_?"},
      // A missing listing stops the bulletin: an area with no files needs an empty one.
      {error_of(ErrorCode::kFileNotFound, Operation::kOpen, "LISTS\\EMPTY.LST",
                "C:\\B\\LISTS\\EMPTY.LST", "/b/LISTS/EMPTY.LST", ENOENT),
       {Step::kListingScan, 4, {}, {}},
       "; an area with no files still needs a listing: create an empty file /b/LISTS/EMPTY.LST",
       ""},
      // A size's error names the listing and its line.
      {Error{ErrorCode::kTypeMismatch, {}}, size_error,
       "error 13 (Type mismatch) adding up line 12 of the listing of area 6: LISTS\\BADSIZE.LST",
       ""},
      {Error{ErrorCode::kOverflow, {}}, size_error,
       "error 6 (Overflow) adding up line 12 of the listing of area 6: LISTS\\BADSIZE.LST", ""},
      // The working directory removed under the run.
      {error_of(ErrorCode::kDeviceUnavailable, Operation::kResolve, "BULLETIN.BBS", "", "", 0,
                Cause::kNoWorkingDirectory),
       {Step::kOpenBulletin, 0, Bytes("DATA\\"), Bytes("BULLETIN")},
       "BULLETIN.BBS: the working directory is gone; start veskar again in the board's directory",
       "no such drive"},
      {error_of(ErrorCode::kBadFileName, Operation::kResolve, "LISTS\\A.LST", "", "", 0,
                Cause::kNameTooLong),
       {Step::kListingScan, 1, {}, {}},
       "map a drive closer to the board",
       ""},
      {error_of(ErrorCode::kFileNotFound, Operation::kOpen, "E:A.LST", "", "", 0,
                Cause::kDriveNotADirectory),
       {Step::kListingScan, 1, {}, {}},
       "VESKAR_DRIVE_E is set, but not to an existing directory",
       ""},
  };
  for (const Row& row : rows) {
    const std::string line = diagnostic_line(row.error, row.facts);
    EXPECT_NE(line.find(row.wanted), std::string::npos) << line;
    // An empty string is found at position 0 of every line, so without this test each row that
    // forbids nothing would fail.
    if (!row.unwanted.empty()) {
      EXPECT_EQ(line.find(row.unwanted), std::string::npos) << line;
    }
  }
  // No hint where nothing points to a mistake.
  const std::string plain =
      diagnostic_line(error_of(ErrorCode::kFileNotFound, Operation::kOpen, "DATA\\FAREA.DAT",
                               "C:\\FAREA.DAT", "/b/FAREA.DAT", ENOENT),
                      {Step::kOpenDatabase, 0, Bytes("DATA\\"), Bytes("BULLETIN")});
  EXPECT_EQ(plain.find(';'), std::string::npos) << plain;
}

// The hints that name what the host showed at the stop: the directory that a new bulletin
// cannot be made in, with its owner and mode and the run's user, each named where it has a
// name; the configurations found near where VESKAR.CFG was looked for, the first three named.
TEST(DiagnosticLine, HintsWithWhatTheHostShowed) {
  const Error denied = error_of(ErrorCode::kPathFileAccessError, Operation::kOpen, "BULLETIN.BBS",
                                "C:\\B\\BULLETIN.BBS", "/b/BULLETIN.BBS", EACCES);
  StopFacts named{Step::kOpenBulletin, 0, Bytes("DATA\\"), Bytes("BULLETIN")};
  named.host.unwritable = HostHints::Directory{"/b", 0, 040755, "root", 65534, "nobody"};
  StopFacts numbers = named;
  numbers.host.unwritable = HostHints::Directory{"/b", 7, 040570, {}, 1000, {}};
  StopFacts check = named;  // the check knows no user of the run
  check.host.unwritable = HostHints::Directory{"/b", 0, 040700, "root", {}, {}};
  const Error no_config = error_of(ErrorCode::kFileNotFound, Operation::kOpen, "VESKAR.CFG",
                                   "C:\\SRV\\VESKAR.CFG", "/srv/VESKAR.CFG", ENOENT);
  StopFacts none{Step::kOpenConfig, 0, {}, {}};
  StopFacts one = none;
  one.host.configs_nearby = {"/srv/bbs/veskar.cfg"};
  StopFacts five = none;
  five.host.configs_nearby = {"/srv/a/VESKAR.CFG", "/srv/b/VESKAR.CFG", "/srv/c/VESKAR.CFG",
                              "/srv/d/VESKAR.CFG", "/VESKAR.CFG"};
  const struct {
    const Error& error;
    const StopFacts& facts;
    std::string tail;  // how the line ends, its hint whole
  } rows[] = {
      {denied, named,
       ": Permission denied; the run's user nobody (uid 65534) may not create a file in /b, "
       "owned by root (uid 0) with mode drwxr-xr-x (0755): let that user write there, or run "
       "veskar as one who may"},
      {denied, numbers,
       "; the run's user uid 1000 may not create a file in /b, owned by uid 7 with mode "
       "dr-xrwx--- (0570): let that user write there, or run veskar as one who may"},
      {denied, check,
       "; the user of this check may not create a file in /b, owned by root (uid 0) with mode "
       "drwx------ (0700): let that user write there, or run veskar as one who may"},
      {no_config, none,
       ": No such file or directory; veskar runs in the board's directory, the one that holds "
       "VESKAR.CFG"},
      {no_config, one, " VESKAR.CFG; near here: /srv/bbs/veskar.cfg (cd /srv/bbs)"},
      {no_config, five,
       "; near here: /srv/a/VESKAR.CFG (cd /srv/a), /srv/b/VESKAR.CFG (cd /srv/b), "
       "/srv/c/VESKAR.CFG (cd /srv/c) and 2 more"},
  };
  for (const auto& row : rows) {
    const std::string line = diagnostic_line(row.error, row.facts);
    EXPECT_TRUE(line.ends_with(row.tail)) << line;
  }
  // The bulletin's own file refused: nothing was looked up, and no user is named.
  const std::string plain = diagnostic_line(denied, {Step::kOpenBulletin, 0, {}, {}});
  EXPECT_EQ(plain.find(';'), std::string::npos) << plain;
}

TEST(DiagnosticLine, NamesAndPathsCannotReachTheTerminalAsControls) {
  // The name holds an escape sequence and the byte 84 hex; the host path holds an escape sequence
  // of its own, so both parts of the line are tested.
  const std::string line = diagnostic_line(error_of(ErrorCode::kFileNotFound, Operation::kOpen,
                                                    "A\x1b[2J\x84.LST", "", "/b/\x1b]0;x", ENOENT),
                                           {Step::kListingScan, 1, {}, {}});
  // Searches the whole line for the raw escape byte, wherever it might have come from.
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  // The escape byte must become the four visible characters \x1b, while byte 84 hex is a letter
  // and must become the two UTF-8 bytes of ä.
  EXPECT_NE(line.find("A\\x1b[2J\xc3\xa4.LST"), std::string::npos) << line;
  EXPECT_NE(line.find("/b/\\x1b]0;x"), std::string::npos) << line;
}

}  // namespace
}  // namespace veskar
