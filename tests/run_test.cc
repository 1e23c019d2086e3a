// The whole program, run in a temporary board: the files it leaves and its exit status.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/sanitizers.h"

namespace veskar::testing {
namespace {

const std::string kCrLf = "\r\n";
const std::string kBanner = " Veskar v1.0  Morvane Software \r\n";
const std::string kOldBulletin = "the old bulletin\r\n";
const std::string kClosingLine =
    "@X08" + std::string(18, ' ') + "Veskar v1.0 - Morvane Software (555)555-0142";

std::string rule(char c) {
  return std::string(5, ' ') + std::string(69, c);
}

// The head with every prefix empty, for a title already centred.
std::string plain_head(const std::string& centred_title) {
  return "@X0F" + kCrLf + centred_title + kCrLf + std::string(27, ' ') +
         "Files Database Statistics" + kCrLf + rule('\xCD') + kCrLf +
         "     File  Area                                        File          Total" + kCrLf +
         "     Area  Description                                Count          Bytes" + kCrLf +
         rule('\xC4') + kCrLf;
}

std::string plain_foot(const std::string& count11, const std::string& bytes15) {
  return rule('\xC4') + kCrLf + "           GRAND TOTALS" + std::string(25, ' ') + count11 +
         bytes15 + kCrLf + rule('\xCD') + kCrLf + kClosingLine + kCrLf;
}

// An area's row with every prefix empty: number, description, count and bytes as printed.
std::string plain_row(const std::string& number4, const std::string& description,
                      const std::string& count8, const std::string& bytes15) {
  std::string padded = description;
  padded.resize(40, ' ');
  return std::string(5, ' ') + number4 + "  " + padded + count8 + bytes15 + kCrLf;
}

// Listing of `files` entries whose sizes add up to `bytes`.
std::string listing(int files, long long bytes) {
  std::string text;
  const long long each = files > 1 ? bytes / files : bytes;
  long long left = bytes;
  for (int i = 1; i <= files; ++i) {
    const long long size = i == files ? left : each;
    left -= size;
    text += listing_entry("FILE" + std::to_string(i) + ".ZIP", std::to_string(size)) + kCrLf;
  }
  return text;
}

class RunTest : public ::testing::Test {
 protected:
  // A board that would run; each test breaks one thing. An old bulletin stands in place, so
  // that every failed run can show that it left it alone.
  void SetUp() override {
    board.plain_config();
    board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\UPLOADS.LST"));
    board.write("LISTS/UPLOADS.LST", listing(3, 3000));
    board.write("BULLETIN.BBS", kOldBulletin);
  }

  // The run stopped with `error` at `address`, reported it, and left the board as it was.
  // Addresses are written out, so that a renumbered step fails. Standard error has one line
  // for each report, the first naming the error and holding each of `said`: the operator's
  // facts (the area, the names, the reason), never checked for their exact wording.
  void expect_stop(const RunResult& r, int error, const std::string& message,
                   const std::string& address, const std::vector<std::string>& said = {}) {
    EXPECT_EQ(r.status, error) << r.output;
    const std::string report =
        kCrLf + message + " in module VESKAR10 at address " + address + kCrLf;
    EXPECT_EQ(r.output.substr(0, kBanner.size()), kBanner);
    EXPECT_NE(r.output.find(report), std::string::npos) << r.output;
    const std::string first = r.error.substr(0, r.error.find('\n'));
    EXPECT_EQ(first.rfind("veskar: error " + std::to_string(error) + " (" + message + ") ", 0), 0)
        << r.error;
    for (const std::string& fact : said) EXPECT_NE(first.find(fact), std::string::npos) << first;
    EXPECT_EQ(count_of(r.error, "veskar: error "), count_of(r.output, " in module VESKAR10 "))
        << r.error;
    EXPECT_EQ(r.error.back(), '\n');
    EXPECT_EQ(board.read("BULLETIN.BBS"), kOldBulletin);
    for (const auto& name : board.entries())
      EXPECT_TRUE(name == "VESKAR.CFG" || name == "DATA" || name == "LISTS" ||
                  name == "BULLETIN.BBS")
          << "left behind: " << name;
  }

  static std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  }

  // The bulletin of the board as SetUp makes it: one area of three files and 3,000 bytes.
  static std::string uploads_bulletin() {
    return plain_head(std::string(33, ' ') + "Example Board") +
           plain_row("   1", "Uploads", "       3", "          3,000") +
           plain_foot("          3", "          3,000");
  }

  Board board;
};

TEST_F(RunTest, WorkedExampleByteForByte) {
  board.write("DATA/FAREA.DAT",
              Board::record("Uploads", "LISTS\\UPLOADS.LST") +
                  Board::record("Graphics Viewers, Editors and Converters", "LISTS\\GRAPHICS.LST"));
  board.write("LISTS/UPLOADS.LST", listing(12, 3456789));
  board.write("LISTS/GRAPHICS.LST", listing(1024, 12582912));
  const RunResult r = board.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "");  // a clean run says nothing on standard error
  EXPECT_EQ(r.output, kBanner);
  const std::string expected =
      plain_head(std::string(33, ' ') + "Example Board") +
      "        1  Uploads                                       12      3,456,789" + kCrLf +
      "        2  Graphics Viewers, Editors and Converters   1,024     12,582,912" + kCrLf +
      plain_foot("      1,036", "     16,039,701");
  EXPECT_EQ(board.read("BULLETIN.BBS"), expected);
  EXPECT_EQ(board.entries(),
            (std::vector<std::string>{"BULLETIN.BBS", "DATA", "LISTS", "VESKAR.CFG"}));
}

TEST_F(RunTest, DatabaseLengthGivesWholeRecordsOnly) {
  const std::string rec = Board::record("Uploads", "LISTS\\UPLOADS.LST");
  const struct {
    std::size_t length;
    int rows;
  } rows[] = {{0, 0}, {1279, 0}, {1280, 1}, {2559, 1}, {2560, 2}, {2561, 2}};
  for (const auto& row : rows) {
    std::string db = rec + rec + "x";
    db.resize(row.length);
    board.write("DATA/FAREA.DAT", db);
    ASSERT_EQ(board.run().status, 0) << row.length;
    const std::string bulletin = board.read("BULLETIN.BBS");
    int lines = 0;
    for (std::size_t at = 0; (at = bulletin.find(kCrLf, at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, row.rows + 11) << row.length;
  }
  // No records: zero totals.
  board.write("DATA/FAREA.DAT", "");
  ASSERT_EQ(board.run().status, 0);
  EXPECT_EQ(board.read("BULLETIN.BBS"), plain_head(std::string(33, ' ') + "Example Board") +
                                            plain_foot("          0", "              0"));
}

TEST_F(RunTest, TitleOf79And80BytesHasNoIndentAnd81StopsWithError5) {
  for (int length : {79, 80}) {
    board.plain_config(std::string(static_cast<std::size_t>(length), 'T'));
    ASSERT_EQ(board.run().status, 0);
    const std::string bulletin = board.read("BULLETIN.BBS");
    EXPECT_EQ(bulletin.substr(6, static_cast<std::size_t>(length) + 2),
              std::string(static_cast<std::size_t>(length), 'T') + kCrLf);
  }
  board.write("BULLETIN.BBS", kOldBulletin);
  board.plain_config(std::string(81, 'T'));
  expect_stop(board.run(), 5, "Illegal function call", "1A3F:0160",
              {"writing the bulletin's head lines"});
}

TEST_F(RunTest, ShortConfigurationStopsWithError62) {
  std::string cfg;
  for (int i = 0; i < 15; ++i) cfg += "line" + kCrLf;
  board.write("VESKAR.CFG", cfg);
  RunResult r = board.run();
  expect_stop(r, 62, "Input past end of file", "1A3F:00A0",
              {"reading VESKAR.CFG", "VESKAR.CFG has 15 lines: it needs 16"});
  EXPECT_EQ(r.error.find("line feeds alone"), std::string::npos) << r.error;
  // Line feeds alone: the whole file is one line, and the hint says so.
  std::string lf;
  for (int i = 0; i < 16; ++i) lf += "line\n";
  board.write("VESKAR.CFG", lf);
  r = board.run();
  expect_stop(r, 62, "Input past end of file", "1A3F:00A0",
              {"line feeds alone, so it reads as 1 line of the 16 it needs",
               "save it with CR LF line ends (unix2dos -f)"});
}

TEST_F(RunTest, MissingConfigurationStopsWithError53) {
  ::unlink(board.path("VESKAR.CFG").c_str());
  const RunResult r = board.run();
  EXPECT_EQ(r.status, 53);
  EXPECT_EQ(board.read("BULLETIN.BBS"), kOldBulletin);
  expect_stop(r, 53, "File not found", "1A3F:0080",
              {"opening VESKAR.CFG", board.dir() + "/VESKAR.CFG",
               "No such file or directory; veskar runs in the board's directory, the one that "
               "holds VESKAR.CFG"});
  EXPECT_EQ(r.error.find("near here"), std::string::npos) << r.error;
  // Started one directory above the board, or in one below it: the board's directory is named.
  board.write("LISTS/veskar.cfg", "");
  const std::string in_lists = board.path("LISTS/veskar.cfg") + " (cd " + board.path("LISTS");
  expect_stop(board.run(), 53, "File not found", "1A3F:0080",
              {"the one that holds VESKAR.CFG; near here: " + in_lists + ")"});
  std::filesystem::remove(board.path("LISTS/veskar.cfg"));
  board.write("VESKAR.CFG", "");
  RunOptions below;
  below.wrapper = {"/bin/sh", "-c", "cd LISTS && exec \"$@\"", "sh"};
  expect_stop(board.run(below), 53, "File not found", "1A3F:0080",
              {"near here: " + board.path("VESKAR.CFG") + " (cd " + board.dir() + ")"});
}

// A new bulletin in a directory that the run's user may not write: the directory, the user,
// and the directory's owner and mode.
TEST_F(RunTest, ANewBulletinInADirectoryThatTheUserMayNotWrite) {
  if (!nobody_can_run()) GTEST_SKIP() << "cannot run the program as an unprivileged user here";
  board.config(
      {"Title", "", "DATA\\", "DATA\\FILESTAT", "", "", "", "", "", "", "", "", "", "", "", ""});
  ::chmod(board.path("DATA").c_str(), 0755);
  expect_stop(board.run(/*as_nobody=*/true), 75, "Path/File access error", "1A3F:0120",
              {"/DATA/FILESTAT.BBS: Permission denied; the run's user ",
               "(uid 65534) may not create a file in " + board.path("DATA") +
                   ", owned by root (uid 0) with mode drwxr-xr-x (0755)"});
}

TEST_F(RunTest, MissingDatabaseIsError53AndNothingIsCreated) {
  ::unlink(board.path("DATA/FAREA.DAT").c_str());
  expect_stop(board.run(), 53, "File not found", "1A3F:00E0",
              {"opening FAREA.DAT", "DATA\\FAREA.DAT", board.dir() + "/DATA/FAREA.DAT"});
  EXPECT_FALSE(board.exists("DATA/FAREA.DAT"));
}

TEST_F(RunTest, ReadOnlyDatabaseIsRead) {
  // As an unprivileged user, so that the permission bits hold even when the tests run as root.
  if (!nobody_can_run()) GTEST_SKIP() << "cannot run the program as an unprivileged user here";
  ::chmod(board.path("DATA/FAREA.DAT").c_str(), 0444);
  ::chmod(board.path("DATA").c_str(), 0777);
  ::chmod(board.path("BULLETIN.BBS").c_str(), 0666);
  const RunResult r = board.run(/*as_nobody=*/true);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(board.read("BULLETIN.BBS").find("Uploads"), std::string::npos);
}

TEST_F(RunTest, RefusedAccessIsError75) {
  if (!nobody_can_run()) GTEST_SKIP() << "cannot run the program as an unprivileged user here";
  ::chmod(board.path("VESKAR.CFG").c_str(), 0000);
  ::chmod(board.path("BULLETIN.BBS").c_str(), 0666);
  expect_stop(board.run(/*as_nobody=*/true), 75, "Path/File access error", "1A3F:0080",
              {"VESKAR.CFG", "Permission denied"});
}

TEST_F(RunTest, RecordFieldErrors) {
  // A description without a NUL: error 5 before the listing is opened.
  board.write("DATA/FAREA.DAT", Board::record(std::string(41, 'D'), "NOSUCH.LST"));
  expect_stop(board.run(), 5, "Illegal function call", "1A3F:01A0", {"area 1"});
  // A path that begins with NUL: an empty name, error 52.
  board.write("DATA/FAREA.DAT", Board::record("Uploads", ""));
  expect_stop(board.run(), 52, "Bad file name or number", "1A3F:01C0", {"listing of area 1"});
}

TEST_F(RunTest, BulletinNameErrors) {
  std::string deep;
  for (int i = 0; i < 70; ++i) deep += "A\\";  // a resolved name beyond 129 bytes
  const struct {
    std::string base;
    std::string hint;
  } rows[] = {
      {"", "opening the bulletin"},
      {"BULLETINS", "at most 8 bytes"},
      {deep + "B", "map a drive closer to the board"},
  };
  for (const auto& row : rows) {
    board.config({"Title", "", "DATA\\", row.base, "", "", "", "", "", "", "", "", "", "", "", ""});
    SCOPED_TRACE(row.base);
    expect_stop(board.run(), 64, "Bad file name", "1A3F:0120", {row.hint});
  }
}

// A well-formed line 4 in a directory that does not exist: the directory is named, and the C:
// that no mapping moved; line 4's form is not blamed.
TEST_F(RunTest, BulletinInAMissingDirectory) {
  board.config({"Title", "", "DATA\\", "C:\\NO\\SUCH\\BULLET3", "", "", "", "", "", "", "", "", "",
                "", "", ""});
  const RunResult r = board.run();
  expect_stop(r, 76, "Path not found", "1A3F:0120",
              {"C:\\NO\\SUCH\\BULLET3.BBS -> /NO/SUCH/BULLET3.BBS", "VESKAR_DRIVE_C",
               "there is no directory /NO/SUCH"});
  EXPECT_EQ(r.error.find("8 bytes"), std::string::npos) << r.error;
}

TEST_F(RunTest, DataDirectoryWithoutItsBackslash) {
  // "BBS" and "FAREA.DAT" run together into BBSFAREA.DAT in the current directory.
  board.config({"Title", "", "BBS", "BULLETIN", "", "", "", "", "", "", "", "", "", "", "", ""});
  board.write("BBSFAREA.DAT", Board::record("Joined", "LISTS\\UPLOADS.LST"));
  ASSERT_EQ(board.run().status, 0);
  EXPECT_NE(board.read("BULLETIN.BBS").find("Joined"), std::string::npos);
  // "DATA" gives DATAFAREA.DAT: a name part of 9 bytes, then a second period.
  board.write("BULLETIN.BBS", kOldBulletin);
  ::unlink(board.path("BBSFAREA.DAT").c_str());
  board.config({"Title", "", "DATA", "BULLETIN", "", "", "", "", "", "", "", "", "", "", "", ""});
  expect_stop(board.run(), 64, "Bad file name", "1A3F:00E0",
              {"DATAFAREA.DAT", "line 3 of VESKAR.CFG does not end in \\"});
}

TEST_F(RunTest, BigTotalsAreExact) {
  board.write("LISTS/UPLOADS.LST",
              listing_entry("A.ZIP", "16000000") + kCrLf + listing_entry("B.ZIP", "777216") +
                  kCrLf + listing_entry("C.ZIP", "1") + kCrLf + listing_entry("D.ZIP", "1") +
                  kCrLf + listing_entry("E.ZIP", "1") + kCrLf +
                  listing_entry("F.ZIP", "99999999999") + kCrLf);
  ASSERT_EQ(board.run().status, 0);
  const std::string bulletin = board.read("BULLETIN.BBS");
  EXPECT_NE(bulletin.find("       6100,016,777,218" + kCrLf), std::string::npos) << bulletin;
  EXPECT_NE(bulletin.find("          6100,016,777,218" + kCrLf), std::string::npos) << bulletin;
}

TEST_F(RunTest, SizeErrors) {
  board.write("LISTS/UPLOADS.LST", listing_entry("A.ZIP", "3.5%") + kCrLf);
  expect_stop(board.run(), 13, "Type mismatch", "1A3F:01C0", {"area 1"});
  board.write("LISTS/UPLOADS.LST", listing_entry("A.ZIP", "1E400") + kCrLf);
  expect_stop(board.run(), 6, "Overflow", "1A3F:01C0");
  // Two sizes that pass the range of the totals together.
  board.write("LISTS/UPLOADS.LST",
              listing_entry("A.ZIP", "1E308") + kCrLf + listing_entry("B.ZIP", "1E308") + kCrLf);
  expect_stop(board.run(), 6, "Overflow", "1A3F:01C0");
  // Two areas whose totals pass the range only when added to the grand totals.
  board.write("LISTS/UPLOADS.LST", listing_entry("A.ZIP", "1E308") + kCrLf);
  board.write("DATA/FAREA.DAT", Board::record("One", "LISTS\\UPLOADS.LST") +
                                    Board::record("Two", "LISTS\\UPLOADS.LST"));
  expect_stop(board.run(), 6, "Overflow", "1A3F:0200", {"area 2", "grand totals"});
}

// A listing saved with line feeds alone is read as one line: the run ends normally, with a
// warning that names the area; a CR LF listing gives none. Longer than one line can be, it
// is error 5, with the hint.
TEST_F(RunTest, ListingWithLineFeedsAlone) {
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\UPLOADS.LST") +
                                    Board::record("Unix \x1b[31mfiles", "LISTS\\LF.LST"));
  std::string lf = listing(3, 3000);
  for (std::size_t at = lf.find(kCrLf); at != std::string::npos; at = lf.find(kCrLf, at))
    lf.erase(at, 1);
  board.write("LISTS/LF.LST", lf);
  RunResult r = board.run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.error.rfind("veskar: warning: area 2 (Unix \\x1b[31mfiles)", 0), 0) << r.error;
  EXPECT_NE(r.error.find("LISTS\\LF.LST"), std::string::npos) << r.error;
  // Plain unix2dos skips a listing that ends in Ctrl-Z as a binary file.
  EXPECT_NE(r.error.find("save it with CR LF line ends (unix2dos -f)\n"), std::string::npos)
      << r.error;
  EXPECT_EQ(r.error.find('\x1b'), std::string::npos) << "a control byte reached the terminal";
  EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1);

  std::string long_lf;
  while (long_lf.size() <= 32766) long_lf += listing_entry("A.ZIP", "1") + "\n";
  board.write("LISTS/LF.LST", long_lf);
  board.write("BULLETIN.BBS", kOldBulletin);
  expect_stop(board.run(), 5, "Illegal function call", "1A3F:01C0",
              {"area 2", "line feeds alone", "save it with CR LF line ends (unix2dos -f)"});
}

// A configuration saved by an editor that writes UTF-8: the run writes its bytes as they stand
// and ends normally, and says, once, which lines read as UTF-8 and how to convert them, before
// the listing's warning. Code page 437's own accented bytes give none.
TEST_F(RunTest, ConfigurationLinesThatReadAsUtf8) {
  board.config({"Caf\xc3\xa9 Board", "unused", "DATA\\", "BULLETIN", "", "unused", "\xe2\x82\xac",
                "", "", "", "", "", "", "", "", ""});
  board.write("LISTS/UPLOADS.LST", listing_entry("A.ZIP", "1") + "\n" + listing_entry("B", "2"));
  RunResult r = board.run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.error.rfind("veskar: warning: VESKAR.CFG lines 1 and 7 read as UTF-8", 0), 0)
      << r.error;
  EXPECT_NE(r.error.find("(iconv -f UTF-8 -t CP437 VESKAR.CFG > VESKAR.NEW && mv VESKAR.NEW "
                         "VESKAR.CFG)\n"),
            std::string::npos)
      << r.error;
  EXPECT_NE(r.error.find("\nveskar: warning: area 1"), std::string::npos) << r.error;
  EXPECT_NE(board.read("BULLETIN.BBS").find("Caf\xc3\xa9 Board"), std::string::npos);
  // Copied from DOS in lower case: the command names the file that is there.
  std::filesystem::rename(board.path("VESKAR.CFG"), board.path("veskar.cfg"));
  r = board.run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.error.find("(iconv -f UTF-8 -t CP437 veskar.cfg > VESKAR.NEW && mv VESKAR.NEW "
                         "veskar.cfg)\n"),
            std::string::npos)
      << r.error;
  const RunResult check = board.check({"--json"});
  EXPECT_NE(check.output.find("save veskar.cfg in code page 437: iconv -f UTF-8 -t CP437 "
                              "veskar.cfg > VESKAR.NEW && mv VESKAR.NEW veskar.cfg"),
            std::string::npos)
      << check.output;
  std::filesystem::rename(board.path("veskar.cfg"), board.path("VESKAR.CFG"));

  board.config({"Caf\x82 Board", "unused", "DATA\\", "BULLETIN", "", "unused", "", "", "", "", "",
                "", "", "", "", ""});
  board.write("LISTS/UPLOADS.LST", listing(3, 3000));
  r = board.run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.error, "");
}

// A working directory whose name turns the text round: the path on standard error shows the
// override escaped, so the line reads as it is.
TEST_F(RunTest, AWorkingDirectoryWithABidirectionalOverrideIsShownEscaped) {
  const std::string name = "x\xe2\x80\xaeGFC.RAKSEV";
  ASSERT_EQ(::mkdir(board.path(name).c_str(), 0755), 0);
  RunOptions options;
  options.wrapper = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", name};
  const RunResult r = board.run(options);
  EXPECT_EQ(r.status, 53) << r.output;
  EXPECT_NE(r.error.find(board.dir() + "/x\\xe2\\x80\\xaeGFC.RAKSEV/VESKAR.CFG"), std::string::npos)
      << r.error;
  EXPECT_EQ(r.error.find("\xe2\x80\xae"), std::string::npos) << r.error;
}

// The common mistakes of a new board, each told with its fix.
TEST_F(RunTest, HintsForTheCommonMistakes) {
  const struct {
    std::string listing;
    std::vector<std::string> env;
    int error;
    const char* message;
    std::vector<std::string> said;
  } rows[] = {
      {"D:\\LISTS\\UPLOADS.LST",
       {},
       53,
       "File not found",
       {"drive D: is not mapped", "VESKAR_DRIVE_D"}},
      {"D:UPLOADS.LST",
       {"VESKAR_DRIVE_D=/no/such/dir"},
       68,
       "Device unavailable",
       {"VESKAR_DRIVE_D is set, but not to an existing directory"}},
      {"D:\\UPLOADS.LST",
       {"VESKAR_DRIVE_D=/no/such/dir"},
       53,
       "File not found",
       {"VESKAR_DRIVE_D is set, but not to an existing directory"}},
      {"/srv/board/UPLOADS.LST", {}, 76, "Path not found", {"this is a DOS name", "C:\\"}},
      // A board's C:\ name with C: left at the host's root.
      {"C:\\NO\\SUCH\\UPLOADS.LST",
       {},
       76,
       "Path not found",
       {"drive C: is not mapped, so C:\\ is the host's root", "VESKAR_DRIVE_C"}},
      {"LISTS\\EMPTY.LST",
       {},
       53,
       "File not found",
       {"an area with no files still needs a listing: create an empty file", "/LISTS/EMPTY.LST"}},
      // Its directory missing: the directory is named, as for the bulletin.
      {"NEWAREA\\UPLOADS.LST",
       {},
       76,
       "Path not found",
       {"/NEWAREA/UPLOADS.LST: No such file or directory; there is no directory ",
        "/NEWAREA: create it, or correct the listing's name in the record of area 1 in "
        "FAREA.DAT"}},
      // A directory where the listing belongs.
      {"LISTS\\DIR.LST",
       {},
       75,
       "Path/File access error",
       {"/LISTS/DIR.LST: Is a directory; a listing is a file: correct the listing's name in the "
        "record of area 1 in FAREA.DAT, or move the directory away"}},
      {"LISTS\\BADSIZE.LST",
       {},
       13,
       "Type mismatch",
       {"adding up line 2 of the listing of area 1: LISTS\\BADSIZE.LST"}},
  };
  board.write("LISTS/BADSIZE.LST",
              listing_entry("A.ZIP", "1") + kCrLf + listing_entry("B.ZIP", "40000%") + kCrLf);
  std::filesystem::create_directory(board.path("LISTS/DIR.LST"));
  for (const auto& row : rows) {
    board.write("DATA/FAREA.DAT", Board::record("Uploads", row.listing));
    SCOPED_TRACE(row.listing);
    expect_stop(board.run(false, row.env), row.error, row.message, "1A3F:01C0", row.said);
  }
}

// The command line is ignored, so that a caller that passes a node number or a switch keeps
// working; only a command line of exactly --help or exactly --version is answered, with
// nothing read or written.
TEST_F(RunTest, CommandLineIsIgnoredSaveHelpAndVersionAlone) {
  const std::string kUsageStart = "Usage: veskar\n       veskar --help | --version\n";
  const struct {
    std::vector<std::string> args;
    const char* answer;  // the start of standard output; nullptr when the run goes on
  } rows[] = {
      {{"--help"}, kUsageStart.c_str()},
      {{"--version"}, "veskar 1.0\n"},
      {{"--help", "x"}, nullptr},  // not the whole command line: ignored
      {{"x", "--version"}, nullptr},
      {{"-h"}, nullptr},
      {{"--HELP"}, nullptr},
      {{"3"}, nullptr},  // a node number, as some board software passes
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.front());
    board.write("BULLETIN.BBS", kOldBulletin);
    RunOptions options;
    options.args = row.args;
    const RunResult r = board.run(options);
    EXPECT_EQ(r.status, 0) << r.error;
    if (row.answer == nullptr) {
      EXPECT_EQ(r.output, kBanner);
      EXPECT_EQ(board.read("BULLETIN.BBS"), uploads_bulletin());
      continue;
    }
    EXPECT_EQ(r.output.rfind(row.answer, 0), 0) << r.output;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(board.read("BULLETIN.BBS"), kOldBulletin);
    EXPECT_EQ(board.entries(),
              (std::vector<std::string>{"BULLETIN.BBS", "DATA", "LISTS", "VESKAR.CFG"}));
  }
  // The usage names the companions and the manual.
  RunOptions help;
  help.args = {"--help"};
  const std::string usage = board.run(help).output;
  for (const char* said : {"veskar-check", "veskar-view", "man veskar", "VESKAR.CFG"})
    EXPECT_NE(usage.find(said), std::string::npos) << said;
  EXPECT_EQ(usage.back(), '\n');

  // An answer that standard output does not take is an error of its own, said on standard
  // error.
  help.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
  const RunResult full = board.run(help);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.error, "veskar: standard output: No space left on device\n");
}

// A reader that has gone and a file at its size limit are failed writes too, said on standard
// error, not an end by SIGPIPE or SIGXFSZ.
TEST_F(RunTest, AnAnswerThatNothingTakesIsStatusOneNotASignal) {
  for (const char* arg : {"--help", "--version"}) {
    SCOPED_TRACE(arg);
    RunOptions gone;
    gone.args = {arg};
    gone.output_reader_gone = true;
    RunResult r = board.run(gone);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error, "veskar: standard output: Broken pipe\n");

    if (kThreadSanitized) continue;  // its runtime cannot start at that limit
    RunOptions limited;              // ulimit -f 0
    limited.args = {arg};
    limited.file_size_limit = 0;
    limited.error_to_pipe = true;
    r = board.run(limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error, "veskar: standard output: File too large\n");
  }
}

TEST_F(RunTest, TotalsBeyondTheFieldTakeTheExponentialForm) {
  // Four sizes of 1E38: a total of 4E38, far past single precision, printed, not an error.
  std::string text;
  for (int i = 0; i < 4; ++i) text += listing_entry("BIG.ZIP", "1E38") + kCrLf;
  board.write("LISTS/UPLOADS.LST", text);
  const RunResult r = board.run();
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string bulletin = board.read("BULLETIN.BBS");
  EXPECT_NE(bulletin.find("       4% 40000000000000E+25" + kCrLf), std::string::npos) << bulletin;
  EXPECT_NE(bulletin.find("          4% 40000000000000E+25" + kCrLf), std::string::npos);
}

TEST_F(RunTest, DrivePathsReachTheMappedDirectory) {
  board.config({"Example Board", "", "C:\\DATA\\", "C:\\BULLETIN", "", "", "", "", "", "", "", "",
                "", "", "", ""});
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "C:\\LISTS\\UPLOADS.LST"));
  const RunResult r = board.run(false, {"VESKAR_DRIVE_C=" + board.dir()});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, kBanner);
  EXPECT_EQ(board.read("BULLETIN.BBS"), uploads_bulletin());
  // C: mapped onto LISTS\\, outside the working directory: at its root the run finds the
  // configuration put there, and no DATA\\.
  board.write("BULLETIN.BBS", kOldBulletin);
  board.write("LISTS/VESKAR.CFG", board.read("VESKAR.CFG"));
  expect_stop(board.run(false, {"VESKAR_DRIVE_C=" + board.path("LISTS")}), 76, "Path not found",
              "1A3F:00E0");
}

TEST_F(RunTest, ASecondMappedDriveHoldsListings) {
  board.write("LISTS/DRIVE_D/UPLOADS.LST", listing(3, 3000));
  board.write("LISTS/DRIVE_D/OLD/ARCHIVE.LST", listing(2, 500));
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "D:\\UPLOADS.LST") +
                                    Board::record("Archive", "D:OLD\\ARCHIVE.LST") +
                                    Board::record("Local", "C:LISTS\\UPLOADS.LST"));
  // The working directory lies on C:, so D: is at its root and "D:OLD" starts there. A
  // relative value is taken from the working directory.
  for (const std::string& d : {board.path("LISTS/DRIVE_D"), std::string("LISTS/DRIVE_D")}) {
    SCOPED_TRACE(d);
    board.write("BULLETIN.BBS", kOldBulletin);
    const RunResult r = board.run(false, {"VESKAR_DRIVE_C=" + board.dir(), "VESKAR_DRIVE_D=" + d});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(board.read("BULLETIN.BBS"),
              plain_head(std::string(33, ' ') + "Example Board") +
                  plain_row("   1", "Uploads", "       3", "          3,000") +
                  plain_row("   2", "Archive", "       2", "            500") +
                  plain_row("   3", "Local", "       3", "          3,000") +
                  plain_foot("          8", "          6,500"));
  }
  // An unmapped D: does not exist: the first listing fails to open.
  board.write("BULLETIN.BBS", kOldBulletin);
  expect_stop(board.run(false, {"VESKAR_DRIVE_C=" + board.dir()}), 53, "File not found",
              "1A3F:01C0");
}

TEST_F(RunTest, NamesAreFoundOnDiskInAnyLetterCase) {
  const struct {
    std::vector<std::pair<std::string, int>> listings;  // spelling on disk, files in it
    std::string count8;
    const char* note;
  } rows[] = {
      {{{"lists/uploads.lst", 3}}, "       3", "all lower case"},
      {{{"Lists/UpLoads.Lst", 3}}, "       3", "mixed case"},
      {{{"LISTS/Uploads.lst", 1}, {"LISTS/uploads.LST", 2}},
       "       1",
       "the first match in byte order"},
      {{{"LISTS/UPLOADS.LST", 2}, {"LISTS/Uploads.lst", 1}},
       "       2",
       "the exact spelling first"},
  };
  std::filesystem::remove_all(board.path("DATA"));
  board.write("data/farea.dat", Board::record("Uploads", "LISTS\\UPLOADS.LST"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    std::filesystem::remove_all(board.path("LISTS"));
    std::filesystem::remove_all(board.path("lists"));
    std::filesystem::remove_all(board.path("Lists"));
    for (const auto& [spelling, files] : row.listings) board.write(spelling, listing(files, 3000));
    const std::vector<std::string> before = board.entries();
    const RunResult r = board.run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(board.read("BULLETIN.BBS"),
              plain_head(std::string(33, ' ') + "Example Board") +
                  plain_row("   1", "Uploads", row.count8, "          3,000") +
                  plain_foot("    " + row.count8.substr(1), "          3,000"));
    EXPECT_EQ(board.entries(), before);  // nothing created in upper case beside them
  }
}

TEST_F(RunTest, HangUpDuringTheRunLeavesTheOldBulletin) {
  // A listing that is a FIFO holds the run in its second area's scan, with one row written to
  // the bulletin's temporary file.
  ASSERT_EQ(::mkfifo(board.path("LISTS/HOLD.LST").c_str(), 0666), 0);
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\UPLOADS.LST") +
                                    Board::record("Held", "LISTS\\HOLD.LST"));
  const std::vector<std::string> before = board.entries();
  int writer = -1;
  const RunResult r = board.run(false, {}, [&](int pid) {
    writer = wait_for_fifo_reader(board.path("LISTS/HOLD.LST"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGHUP);
  });
  ASSERT_GE(writer, 0) << "the run never opened the held listing";
  ::close(writer);
  EXPECT_EQ(r.status, 129) << r.output;
  EXPECT_EQ(r.output, kBanner);
  EXPECT_EQ(board.read("BULLETIN.BBS"), kOldBulletin);
  EXPECT_EQ(board.entries(), before);
}

// The harness itself: a run that hangs is killed at its deadline with what it started, and
// fails its test instead of stalling the whole binary.
TEST(BoardTest, ARunPastItsDeadlineIsKilledAndFailsItsTest) {
  Board board;
  RunOptions options;
  // The shell's line in place of the program, which it never starts.
  options.wrapper = {"/bin/sh", "-c", "sleep 600 & echo $! > SLEEPER; wait", "sh"};
  options.deadline_seconds = 1;
  RunResult r;
  EXPECT_NONFATAL_FAILURE(r = board.run(options), "did not end within 1 s");
  EXPECT_EQ(r.status, 128 + SIGKILL);
  // The shell's child went with it: gone, or a zombie until its new parent reaps it.
  const std::string sleeper = board.read("SLEEPER");
  const std::string stat = "/proc/" + sleeper.substr(0, sleeper.find('\n')) + "/stat";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < end) {
    std::ifstream in(stat);
    std::string line;
    ended = !std::getline(in, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended) << "the sleeper outlived the run";
}

}  // namespace
}  // namespace veskar::testing
