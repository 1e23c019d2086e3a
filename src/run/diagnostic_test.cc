#include "run/diagnostic.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace veskar {
namespace {

Error error_of(ErrorCode code, Operation operation, const std::string& given,
               const std::string& resolved, const std::string& host_path, int host_errno,
               Cause cause = Cause::kNone) {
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
  EXPECT_EQ(
      diagnostic_line(error_of(ErrorCode::kFileNotFound, Operation::kOpen, "D:\\DIRS\\SIMTEL01.LST",
                               "D:\\DIRS\\SIMTEL01.LST", "", 0, Cause::kNoSuchDrive),
                      listing),
      "veskar: error 53 (File not found) opening the listing of area 5: "
      "D:\\DIRS\\SIMTEL01.LST: drive D: is not mapped (set VESKAR_DRIVE_D)");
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
  EXPECT_EQ(
      diagnostic_line(Error{ErrorCode::kOverflow, {}}, StopFacts{Step::kGrandTotals, 3, {}, {}}),
      "veskar: error 6 (Overflow) adding area 3 to the grand totals");
}

TEST(DiagnosticLine, HintsForTheCommonMistakes) {
  struct Row {
    Error error;
    StopFacts facts;
    std::string wanted;  // a part of the line
  };
  Error lf_config{ErrorCode::kInputPastEndOfFile, {}};
  lf_config.context.line_feeds_alone = true;
  Error lf_listing = error_of(ErrorCode::kIllegalFunctionCall, Operation::kRead, "A.LST",
                              "C:\\A.LST", "/b/A.LST", 0);
  lf_listing.context.line_feeds_alone = true;
  const std::vector<Row> rows = {
      {error_of(ErrorCode::kFileNotFound, Operation::kOpen, "DATAFAREA.DAT", "C:\\DATAFARE.DAT",
                "/b/DATAFARE.DAT", ENOENT),
       {Step::kOpenDatabase, 0, Bytes("DATA"), Bytes("BULLETIN")},
       "line 3 of VESKAR.CFG does not end in \\, so the name is DATAFAREA.DAT"},
      {lf_config, {Step::kReadConfig, 0, {}, {}}, "line feeds alone"},
      {lf_listing, {Step::kListingScan, 2, {}, {}}, "longer than 32,766 bytes"},
      {error_of(ErrorCode::kPathNotFound, Operation::kOpen, "/srv/board/A.LST",
                "C:\\SRV\\BOARD\\A.LST", "/SRV/BOARD/A.LST", ENOENT),
       {Step::kListingScan, 1, {}, {}},
       "this is a DOS name"},
      {error_of(ErrorCode::kBadFileName, Operation::kResolve, "BULL.X.BBS", "", "", 0),
       {Step::kOpenBulletin, 0, Bytes("DATA\\"), Bytes("BULL.X")},
       "at most 8 bytes and no period"},
      {error_of(ErrorCode::kBadFileName, Operation::kResolve, "LISTS\\A.LST", "", "", 0,
                Cause::kNameTooLong),
       {Step::kListingScan, 1, {}, {}},
       "map a drive closer to the board"},
      {error_of(ErrorCode::kFileNotFound, Operation::kOpen, "E:A.LST", "", "", 0,
                Cause::kDriveNotADirectory),
       {Step::kListingScan, 1, {}, {}},
       "VESKAR_DRIVE_E is set, but not to an existing directory"},
  };
  for (const Row& row : rows) {
    const std::string line = diagnostic_line(row.error, row.facts);
    EXPECT_NE(line.find(row.wanted), std::string::npos) << line;
  }
  // No hint where nothing points to a mistake.
  const std::string plain =
      diagnostic_line(error_of(ErrorCode::kFileNotFound, Operation::kOpen, "DATA\\FAREA.DAT",
                               "C:\\FAREA.DAT", "/b/FAREA.DAT", ENOENT),
                      {Step::kOpenDatabase, 0, Bytes("DATA\\"), Bytes("BULLETIN")});
  EXPECT_EQ(plain.find(';'), std::string::npos) << plain;
}

TEST(DiagnosticLine, NamesAndPathsCannotReachTheTerminalAsControls) {
  const std::string line = diagnostic_line(error_of(ErrorCode::kFileNotFound, Operation::kOpen,
                                                    "A\x1b[2J\x84.LST", "", "/b/\x1b]0;x", ENOENT),
                                           {Step::kListingScan, 1, {}, {}});
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_NE(line.find("A\\x1b[2J\xc3\xa4.LST"), std::string::npos) << line;
  EXPECT_NE(line.find("/b/\\x1b]0;x"), std::string::npos) << line;
}

}  // namespace
}  // namespace veskar
