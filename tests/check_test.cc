// veskar-check, run as the operator runs it: on the example board, on a board with one of each
// problem, and with the board's tree compared before and after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/sanitizers.h"

namespace veskar::testing {
namespace {

namespace fs = std::filesystem;

const std::string kCrLf = "\r\n";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every entry of the tree: its bytes (for a file), its mode, mtime and ctime, to the
// nanosecond. atime may change.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::string facts =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(e.path(), std::ios::binary);
      facts += ' ';
      facts.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    entries[e.path().string()] = facts;
  }
  struct stat top;
  ::lstat(root.c_str(), &top);
  entries["."] = std::to_string(top.st_mtim.tv_nsec) + " " + std::to_string(top.st_ctim.tv_nsec);
  return entries;
}

// The lines of a report joined where a line goes on indented below: each line break and the
// indent after it become one blank.
std::string unwrapped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && at + 1 < text.size() && text[at + 1] == ' ') {
      while (at + 1 < text.size() && text[at + 1] == ' ') ++at;
      out += ' ';
    } else {
      out += text[at];
    }
  }
  return out;
}

TEST(CheckTest, ExampleBoardHasOneWarningItsEmptyLine) {
  Board board;
  fs::copy(VESKAR_SOURCE_DIR "/examples/board", board.dir(), fs::copy_options::recursive);
  const RunResult r = board.check();
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(has(r.output, "line 2: an empty line, which counts as a file")) << r.output;
  EXPECT_TRUE(has(r.output, "with 1 warning.")) << r.output;
  EXPECT_TRUE(has(r.output, "96,957,835")) << r.output;  // the bulletin's grand total
  EXPECT_EQ(r.error, "");
  EXPECT_FALSE(board.exists("BULLETIN.BBS"));
}

// The preview is the run's bulletin byte for byte, written outside the board, which stays as it
// was; with - it goes to standard output and the report to standard error. A warning does not
// hold it back.
TEST(CheckTest, ThePreviewIsTheRunsBulletinAndTheBoardStaysAsItWas) {
  Board board;
  fs::copy(VESKAR_SOURCE_DIR "/examples/board", board.dir(), fs::copy_options::recursive);
  const TemporaryDirectory elsewhere("veskar-preview");
  elsewhere.write("PREVIEW.BBS", "an older preview\r\n");
  const auto before = snapshot(board.dir());
  const RunResult r = board.check({"--preview", elsewhere.path("PREVIEW.BBS")});
  EXPECT_EQ(r.status, 1) << r.output << r.error;  // the empty line's warning
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(snapshot(board.dir()), before);
  const RunResult to_output = board.check({"--preview", "-", "--quiet"});
  EXPECT_EQ(to_output.status, 1);
  EXPECT_TRUE(has(to_output.error, "Result: the run would succeed, with 1 warning.\n"));
  EXPECT_EQ(snapshot(board.dir()), before);

  EXPECT_EQ(board.run().status, 0);
  EXPECT_EQ(elsewhere.read("PREVIEW.BBS"), board.read("BULLETIN.BBS"));
  EXPECT_EQ(to_output.output, board.read("BULLETIN.BBS"));
  EXPECT_EQ(board.read("BULLETIN.BBS"), board.read("EXPECTED.BBS"));
}

// Never over one of the board's files, whatever the name that reaches it; nothing where the run
// would stop or where a count cannot be known, each said on standard error.
TEST(CheckTest, ThePreviewIsRefusedOrHeldBack) {
  Board board;
  board.plain_config();
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\UPLOADS.LST") +
                                    Board::record("Other", "LISTS\\OTHER.LST"));
  board.write("LISTS/UPLOADS.LST", listing_entry("A.ZIP", "100") + kCrLf);
  board.write("LISTS/OTHER.LST", listing_entry("B.ZIP", "200") + kCrLf);
  fs::create_symlink(board.path("LISTS/UPLOADS.LST"), board.path("UP.LNK"));
  const TemporaryDirectory elsewhere("veskar-preview");
  fs::create_hard_link(board.path("DATA/FAREA.DAT"), elsewhere.path("DB.LNK"));
  const auto before = snapshot(board.dir());
  const struct {
    std::string target;
    std::string said;
  } refused[] = {
      {"VESKAR.CFG", "this is VESKAR.CFG"},
      {board.path("DATA/../DATA/FAREA.DAT"), "this is FAREA.DAT"},
      {elsewhere.path("DB.LNK"), "this is FAREA.DAT"},
      {"UP.LNK", "this is the listing of area 1"},
      {"LISTS/OTHER.LST", "this is the listing of area 2"},
      {"BULLETIN.BBS", "this is the board's bulletin"},  // not there yet
  };
  for (const auto& row : refused) {
    const RunResult r = board.check({"--preview", row.target});
    EXPECT_EQ(r.status, 3) << row.target;
    EXPECT_TRUE(has(r.error, row.said)) << r.error;
    EXPECT_EQ(r.output, "") << row.target;
  }
  EXPECT_EQ(snapshot(board.dir()), before);

  // Area 2 cannot be known: no preview, status 1; area 2 missing: the run's stop, status 2.
  const std::string preview = elsewhere.path("PREVIEW.BBS");
  fs::remove(board.path("LISTS/OTHER.LST"));
  ASSERT_EQ(::mkfifo(board.path("LISTS/OTHER.LST").c_str(), 0644), 0);
  RunResult r = board.check({"--preview", preview});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(has(r.error,
                  "no preview: the check cannot know the counts: the listing of area 2 "
                  "is a FIFO"))
      << r.error;
  fs::remove(board.path("LISTS/OTHER.LST"));
  r = board.check({"--preview", preview});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(has(r.error,
                  "no preview: the run would stop: veskar: error 53 (File not found) "
                  "opening the listing of area 2"))
      << r.error;
  EXPECT_FALSE(fs::exists(preview));
  r = board.check({"--preview"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(has(r.error, "--preview needs a FILE")) << r.error;
}

// A name that the run finds the bulletin under, whatever its letter case, is the bulletin's:
// beside it a preview would make its twin, and with no bulletin yet the run would then keep
// writing its bulletin under the preview's spelling.
TEST(CheckTest, ThePreviewIsRefusedTheBulletinsNameInAnyCase) {
  Board board;
  std::array<std::string, 16> lines;
  lines[0] = "Example Board";
  lines[2] = "DATA\\";
  lines[3] = "DISPLAY\\FILESTAT";
  board.config(lines);
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\UPLOADS.LST"));
  board.write("LISTS/UPLOADS.LST", listing_entry("A.ZIP", "100") + kCrLf);
  fs::create_directory(board.path("display"));  // found as DISPLAY\\, as the run finds it
  const std::string bulletin = board.path("display/FILESTAT.BBS");
  for (const bool there : {false, true}) {
    if (there) board.write("display/FILESTAT.BBS", "the old bulletin\r\n");
    const auto before = snapshot(board.dir());
    for (const std::string target : {"display/filestat.bbs", "display/FileStat.BBS"}) {
      const RunResult r = board.check({"--preview", target});
      EXPECT_EQ(r.status, 3) << target;
      EXPECT_EQ(r.error, "veskar-check: --preview " + target +
                             ": the run would take it for the board's bulletin (" + bulletin +
                             "), and a preview never replaces a file of the board\n")
          << there;
      EXPECT_EQ(r.output, "");
      EXPECT_EQ(snapshot(board.dir()), before);
    }
    const RunResult same = board.check({"--preview", "display/FILESTAT.BBS"});
    EXPECT_EQ(same.status, 3);
    EXPECT_TRUE(has(same.error, ": this is the board's bulletin (" + bulletin + ")")) << same.error;
  }
  EXPECT_EQ(board.check({"--preview", "display.bbs"}).status, 0);  // beside the board's files
}

// Only a regular file is replaced, keeping its mode, or a new one made: a device, a FIFO, a
// directory or a symbolic link is refused before the report, and left as it was.
TEST(CheckTest, ThePreviewReplacesOnlyARegularFile) {
  Board board;
  board.plain_config();
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\UPLOADS.LST"));
  board.write("LISTS/UPLOADS.LST", listing_entry("A.ZIP", "100") + kCrLf);
  const TemporaryDirectory elsewhere("veskar-preview");
  elsewhere.write("OLD.BBS", "an older preview\r\n");
  ASSERT_EQ(::mkfifo(elsewhere.path("FIFO").c_str(), 0600), 0);
  fs::create_symlink(elsewhere.path("OLD.BBS"), elsewhere.path("OLD.LNK"));
  fs::create_symlink("/dev/null", elsewhere.path("NULL.LNK"));
  fs::create_directory(elsewhere.path("DIR"));
  const struct {
    std::string target;
    std::string kind;
    fs::file_type type;
  } refused[] = {
      {elsewhere.path("FIFO"), "a FIFO", fs::file_type::fifo},
      {elsewhere.path("OLD.LNK"), "a symbolic link", fs::file_type::symlink},
      {elsewhere.path("NULL.LNK"), "a symbolic link", fs::file_type::symlink},
      {"/dev/null", "a character device", fs::file_type::character},  // only looked at
      {elsewhere.path("DIR"), "a directory", fs::file_type::directory},
  };
  for (const auto& row : refused) {
    const RunResult r = board.check({"--preview", row.target});
    EXPECT_EQ(r.status, 3) << row.target;
    EXPECT_EQ(r.error, "veskar-check: --preview " + row.target + ": " + row.kind +
                           ", not a regular file: --preview replaces only a regular file\n");
    EXPECT_EQ(r.output, "") << row.target;
    EXPECT_EQ(fs::symlink_status(row.target).type(), row.type) << row.target;
  }
  EXPECT_EQ(elsewhere.read("OLD.BBS"), "an older preview\r\n");
  EXPECT_TRUE(fs::is_empty(elsewhere.path("DIR")));

  ASSERT_EQ(::chmod(elsewhere.path("OLD.BBS").c_str(), 0604), 0);
  const RunResult r = board.check({"--preview", elsewhere.path("OLD.BBS")});
  EXPECT_EQ(r.status, 0) << r.output << r.error;
  EXPECT_EQ(board.run().status, 0);
  EXPECT_EQ(elsewhere.read("OLD.BBS"), board.read("BULLETIN.BBS"));
  EXPECT_EQ(fs::status(elsewhere.path("OLD.BBS")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(fs::symlink_status(elsewhere.path("OLD.LNK")).type(), fs::file_type::symlink);
}

class ProblemBoard : public ::testing::Test {
 protected:
  // One of each problem, an area each; the bulletin is write-protected.
  void SetUp() override {
    // Line 1 saved as UTF-8 (é is in code page 437, € is not), line 12 too.
    board.config({"Caf\xc3\xa9 \xe2\x82\xac Board", "unused", "DATA\\", "BULLETIN", "", "unused",
                  "", "", "", "", "", "\xc3\xa9", "", "", "", ""});
    const std::string good = listing_entry("A.ZIP", "100") + kCrLf;
    // Twins: the run reads the exact spelling.
    board.write("LISTS/TWIN.LST", good);
    board.write("LISTS/twin.lst", good);
    board.write("LISTS/Twin.Lst", good);
    board.write("LISTS/EMPTY.LST", "");
    // 1,200 sizes of 999,999,999: 1,199,999,998,800 bytes, wider than the 15 columns.
    std::string wide;
    for (int i = 0; i < 1200; ++i) wide += listing_entry("A.ZIP", "999999999") + kCrLf;
    board.write("LISTS/WIDE.LST", wide);
    board.write("LISTS/GOOD.LST", good);
    board.write("LISTS/LF.LST", listing_entry("A.ZIP", "1") + "\n" + listing_entry("B.ZIP", "2"));
    board.write("LISTS/MIXED.LST", good + listing_entry("B.ZIP", "2") + "\n");
    board.write("LISTS/ODD.LST", good + "SHORT.ZIP" + kCrLf +
                                     listing_entry("GLUED.ZIP", "12345678901", "01-15-26") + kCrLf +
                                     listing_entry("BLANK.ZIP", "1 024") + kCrLf);
    board.write("LISTS/BADSIZE.LST", listing_entry("A.ZIP", "3.5%") + kCrLf);
    ::mkfifo(board.path("LISTS/FIFO.LST").c_str(), 0644);
    std::string records;
    for (const char* path :
         {"LISTS\\GOOD.LST", "LISTS\\NOSUCH.LST", "LISTS\\LF.LST", "LISTS\\MIXED.LST",
          "LISTS\\ODD.LST", "LISTS\\BADSIZE.LST", "LISTS\\FIFO.LST", "LPT1:", "Q:\\X.LST",
          "LISTS\\TWIN.LST", "LISTS\\WIDE.LST"}) {
      records += Board::record(std::string("Area ") + path, path);
    }
    // Up to area 10,000, whose number is too wide for its column.
    const std::string empty = Board::record("Empty", "LISTS\\EMPTY.LST");
    for (int n = 12; n <= 10000; ++n) records += empty;
    board.write("DATA/FAREA.DAT", records + std::string(100, 'x'));  // and a partial record
    board.write("BULLETIN.BBS", "old\r\n");
    ::chmod(board.path("BULLETIN.BBS").c_str(), 0444);
  }

  Board board;
};

TEST_F(ProblemBoard, EveryProblemIsShownAndTheCheckGoesOn) {
  const RunResult r = board.check();
  EXPECT_EQ(r.status, 2) << r.output;
  // The report's lines, unwrapped: a reason goes on over the lines below it, indented.
  const std::string t = unwrapped(r.output);
  for (const std::string& part : {
           std::string("a trailing partial record of 100 bytes"),
           std::string("error 53 (File not found) opening the listing of area 2"),
           std::string("No such file or directory"),
           std::string("LF alone"),
           std::string("line feeds alone: the listing was read as one line; save it with CR LF "
                       "line ends (unix2dos -f)"),
           std::string("mixed"),
           std::string("line 2: shorter than 12 bytes, which counts as a file"),
           std::string("line 3: the size column touches the text after it"),
           std::string("line 4: the size column is not a plain whole number: \"      1 024\""),
           std::string("error 13 (Type mismatch) adding up line 1 of the listing of area 6:"),
           std::string("cannot know: the listing is a FIFO: the run waits for a writer"),
           std::string("error 54 (Bad file mode) opening the listing of area 8: LPT1:"),
           std::string("VESKAR_DRIVE_Q"),
           std::string("error 75"),
           std::string("line 1 \"Caf\xc3\xa9 \xe2\x82\xac Board\" reads as UTF-8"),
           std::string(
               "the bulletin shows \"Caf\xe2\x94\x9c\xe2\x8c\x90 \xce\x93\xc3\xa9\xc2\xbc Board\""),
           std::string("save VESKAR.CFG in code page 437: iconv -f UTF-8 -t CP437 VESKAR.CFG > "
                       "VESKAR.NEW && mv VESKAR.NEW VESKAR.CFG"),
           std::string("code page 437 has no \xe2\x82\xac (U+20AC)"),
           std::string("line 12 \"\xc3\xa9\" reads as UTF-8"),
           std::string("the run reads TWIN.LST (the exact spelling first, else the first in "),
           std::string("not Twin.Lst, twin.lst"),
           std::string("the byte total is too wide for its 15 columns: the bulletin shows "
                       "%1,199,999,998,800"),
           std::string("the grand byte total is too wide"),
           std::string("more than 9,999 areas: from area 10000 to area 10000"),
           std::string("the bulletin shows %10000"),
       }) {
    EXPECT_TRUE(has(t, part)) << part << "\n" << t;
  }
  // Every line fits 80 columns: one for each UTF-8 character.
  const std::string& lines = r.output;
  for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = lines.substr(at, end - at);
    const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    EXPECT_LE(columns, 80) << line;
  }

  const RunResult j = board.check({"--json"});
  EXPECT_EQ(j.status, 2);
  EXPECT_TRUE(has(j.output, "\"host_path\": \"" + board.dir() + "/LISTS/GOOD.LST\"")) << j.output;
  EXPECT_TRUE(has(j.output, "\"line_ends\": \"LF alone\"")) << j.output;
  for (const char* part :
       {"{\"kind\": \"utf8\", \"line\": 1, ", "{\"kind\": \"utf8\", \"line\": 12, ",
        "{\"kind\": \"case_twins\", \"line\": 0, ",
        "{\"kind\": \"overflow\", \"line\": 0, \"text\": \"warning: the byte total",
        "{\"kind\": \"overflow\", \"line\": 0, \"text\": \"warning: the grand",
        "{\"kind\": \"many_areas\", \"line\": 0, \"text\": \"warning: more than"}) {
    EXPECT_TRUE(has(j.output, part)) << part;
  }
  EXPECT_EQ(j.output.front(), '{');

  // Only the problems, each under its part of the board, and the result.
  const RunResult q = board.check({"--quiet"});
  EXPECT_EQ(q.status, 2);
  EXPECT_FALSE(has(q.output, "Area 1:")) << q.output;  // a good area
  EXPECT_FALSE(has(q.output, "Description")) << q.output;
  EXPECT_FALSE(has(q.output, "Area 12:")) << q.output;
  for (const std::string& part :
       {std::string("Configuration: VESKAR.CFG\n  warning: line 1"),
        std::string("Database: DATA\\FAREA.DAT\n  warning: a trailing partial record"),
        std::string("Area 2: LISTS\\NOSUCH.LST\n      error 53"),
        std::string("Area 10: LISTS\\TWIN.LST\n      warning: files that differ only in case"),
        std::string("Grand totals\n      warning: the grand byte total"),
        std::string("Bulletin: BULLETIN.BBS\n  error 75"),
        std::string("\nResult: the run would stop at its first error:\n")}) {
    EXPECT_TRUE(has(q.output, part)) << part << "\n" << q.output;
  }
}

TEST_F(ProblemBoard, ChangesNothing) {
  const auto before = snapshot(board.dir());
  EXPECT_EQ(board.check().status, 2);
  EXPECT_EQ(board.check({"--json"}).status, 2);
  const TemporaryDirectory elsewhere("veskar-preview");
  EXPECT_EQ(board.check({"--quiet", "--preview", elsewhere.path("PREVIEW.BBS")}).status, 2);
  EXPECT_EQ(snapshot(board.dir()), before);
}

// A configuration line in UTF-8 holding characters that a terminal obeys (C1 controls) or that
// turn the text round (U+202E) or break it (U+2028): the warning quotes the line and lists what
// code page 437 lacks, and every report shows them escaped, never as they are.
TEST(CheckTest, TerminalControlsInAUtf8LineAreEscapedInEveryReport) {
  Board board;
  board.config(
      {"Caf\xc3\xa9 \xc2\x85\xc2\x9b"
       "2J \xe2\x80\xaegpj.exe \xe2\x80\xa8 Board",
       "unused", "DATA\\", "BULLETIN", "", "", "", "", "", "", "", "", "", "", "", ""});
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\EMPTY.LST"));
  board.write("LISTS/EMPTY.LST", "");
  const std::string raw[] = {"\xc2\x85", "\xc2\x9b", "\xe2\x80\xae", "\xe2\x80\xa8"};
  const std::string quoted_line =
      "\\xc2\\x85\\xc2\\x9b2J \\xe2\\x80\\xaegpj.exe \\xe2\\x80\\xa8 Board";
  const std::string lacking =
      "code page 437 has no \\xc2\\x85 (U+0085), \\xc2\\x9b (U+009B), \\xe2\\x80\\xae (U+202E), "
      "\\xe2\\x80\\xa8 (U+2028)";
  // JSON doubles each backslash of the shown text.
  const auto in_json = [](std::string text) {
    for (std::size_t at = 0; (at = text.find('\\', at)) != std::string::npos; at += 2)
      text.insert(at, 1, '\\');
    return text;
  };
  const struct {
    std::vector<std::string> args;
    bool json;
  } reports[] = {{{}, false}, {{"--quiet"}, false}, {{"--json"}, true}};
  for (const auto& report : reports) {
    const RunResult r = board.check(report.args);
    EXPECT_EQ(r.status, 1) << r.output << r.error;
    const std::string t = report.json ? r.output : unwrapped(r.output);
    for (const std::string& part : {quoted_line, lacking}) {
      EXPECT_TRUE(has(t, report.json ? in_json(part) : part)) << part << "\n" << t;
    }
    for (const std::string& character : raw) {
      EXPECT_FALSE(has(r.output + r.error, character)) << character << "\n" << r.output;
    }
  }
}

// A prefix that sets a background and leaves it in force where the bulletin's line ends: the
// next line's leading blanks show in it. Each such line of VESKAR.CFG is warned of once, by
// its number, with what stops it, in every report; a prefix that sets only a foreground is not.
TEST(CheckTest, AColourThatRunsOnIsWarnedOfByItsLine) {
  Board board;
  // Line 7 (the title's prefix) before the title, which ends line 2 of the bulletin; line 9 (the
  // rules' prefix) before the rule's own bytes, on four lines; line 11 sets only a foreground.
  board.config({"Board", "unused", "DATA\\", "BULLETIN", "", "unused", "@X1F", "", "@X4e", "",
                "@X0E", "", "", "", "", ""});
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\UPLOADS.LST"));
  board.write("LISTS/UPLOADS.LST", listing_entry("A.ZIP", "100") + kCrLf);
  const std::string line_7 =
      "warning: line 7 \"@X1F\" leaves background 1 in force at the end of a line of the "
      "bulletin, so the next line's leading blanks show in it; end line 1, the text that ends "
      "that line, with @X0F";
  const std::string line_9 =
      "warning: line 9 \"@X4e\" leaves background 4 in force at the end of a line of the "
      "bulletin, so the next line's leading blanks show in it; the bulletin's own text ends "
      "that line: write @X0E for @X4E to keep them black";

  const RunResult table = board.check();
  EXPECT_EQ(table.status, 1) << table.output;
  EXPECT_TRUE(has(unwrapped(table.output), line_7)) << table.output;
  EXPECT_TRUE(has(unwrapped(table.output), line_9)) << table.output;
  EXPECT_TRUE(has(table.output, "with 2 warnings.")) << table.output;
  EXPECT_FALSE(has(table.output, "line 11")) << table.output;

  const RunResult quiet = board.check({"--quiet"});
  EXPECT_EQ(quiet.status, 1);
  const std::string q = unwrapped(quiet.output);
  EXPECT_TRUE(has(q, "Configuration: VESKAR.CFG " + line_7 + " [colour_runs_on] " + line_9 +
                         " [colour_runs_on]\n"))
      << q;

  const RunResult json = board.check({"--json"});
  EXPECT_EQ(json.status, 1);
  // JSON escapes the quotes of the text.
  std::string line_7_json = line_7;
  for (std::size_t at = 0; (at = line_7_json.find('"', at)) != std::string::npos; at += 2)
    line_7_json.insert(at, 1, '\\');
  EXPECT_TRUE(has(json.output,
                  "\"warnings\": [{\"kind\": \"colour_runs_on\", \"line\": 7, "
                  "\"text\": \"" +
                      line_7_json +
                      "\", \"accepted\": false}, {\"kind\": \"colour_runs_on\", \"line\": 9, "))
      << json.output;
  EXPECT_TRUE(has(json.output, "\"warnings\": 2,")) << json.output;
}

TEST(CheckTest, ExitStatusesAndOptions) {
  Board board;
  board.plain_config();
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\UPLOADS.LST"));
  board.write("LISTS/UPLOADS.LST", listing_entry("A.ZIP", "100") + kCrLf);
  RunResult r = board.check();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Result: the run would succeed.")) << r.output;
  r = board.check({"--quiet"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Result: the run would succeed.\n");
  r = board.check({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.output, "Usage: veskar-check"));
  r = board.check({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "veskar-check 1.0\n");
  r = board.check({"--frobnicate"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(has(r.error, "--frobnicate"));
  // An argument reaches the terminal escaped: an OSC 52 sequence would set its clipboard.
  r = board.check({"\x1b]52;c;aGk=\x07"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(has(r.error, "unknown argument: \\x1b]52;c;aGk=\\x07\n")) << r.error;
  EXPECT_FALSE(has(r.error, "\x1b"));
  // No configuration: the run would stop.
  ::unlink(board.path("VESKAR.CFG").c_str());
  r = board.check();
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.output, "error 53 (File not found) opening VESKAR.CFG")) << r.output;
}

// A kind of warning accepted for the whole board or for some areas: still shown in the table
// and the JSON, marked so, left out of --quiet, and no longer a reason for status 1.
TEST(CheckTest, AcceptedWarningsAreShownMarkedAndGiveStatusZero) {
  Board board;
  board.plain_config();
  board.write("DATA/FAREA.DAT", Board::record("One", "LISTS\\ONE.LST") +
                                    Board::record("Two", "LISTS\\TWO.LST") +
                                    Board::record("Three", "LISTS\\THREE.LST"));
  const std::string lf = listing_entry("A.ZIP", "1") + "\n" + listing_entry("B.ZIP", "2") + "\n";
  board.write("LISTS/ONE.LST", lf);
  board.write("LISTS/TWO.LST", lf);
  board.write("LISTS/THREE.LST", listing_entry("A.ZIP", "1") + kCrLf + "SHORT" + kCrLf);
  const struct {
    std::vector<std::string> accept;
    int status;
    long accepted;  // of the three warnings
  } rows[] = {
      {{}, 1, 0},
      {{"--accept", "line_feeds:1"}, 1, 1},
      {{"--accept", "line_feeds:1-2"}, 1, 2},
      {{"--accept", "line_feeds:1,2", "--accept", "short_line:3"}, 0, 3},
      {{"--accept", "line_feeds", "--accept", "short_line"}, 0, 3},
      {{"--accept", "short_line:1-2", "--accept", "line_feeds:3"}, 1, 0},  // elsewhere
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = row.accept;
    const RunResult table = board.check(args);
    EXPECT_EQ(table.status, row.status) << table.output;
    EXPECT_EQ(has(table.output, "unix2dos -f) [line_feeds, accepted]"), row.accepted > 0)
        << table.output;
    args.push_back("--json");
    const RunResult json = board.check(args);
    EXPECT_EQ(json.status, row.status);
    EXPECT_TRUE(has(json.output, "\"accepted_warnings\": " + std::to_string(row.accepted) + ",\n"))
        << json.output;
    args.back() = "--quiet";
    const RunResult quiet = board.check(args);
    EXPECT_EQ(quiet.status, row.status);
    EXPECT_FALSE(has(quiet.output, "accepted]")) << quiet.output;
  }
  const RunResult wrong = board.check({"--accept", "line_feed"});
  EXPECT_EQ(wrong.status, 3);
  EXPECT_TRUE(has(wrong.error, "no warning is named \"line_feed\"")) << wrong.error;
}

// What standard output refuses, a reader that has gone or a file at its size limit, is a
// check that could not say what it found: status 3 and the reason, not an end by SIGPIPE or
// SIGXFSZ.
TEST(CheckTest, OutputThatNothingTakesIsStatusThreeNotASignal) {
  Board board;
  board.plain_config();
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\UPLOADS.LST"));
  board.write("LISTS/UPLOADS.LST", listing_entry("A.ZIP", "100") + kCrLf);
  const struct {
    std::vector<std::string> args;
    const char* said;  // the end of standard error, after the reason
  } rows[] = {
      {{"--help"}, "veskar-check: standard output: "},
      {{"--version"}, "veskar-check: standard output: "},
      {{}, "veskar-check: the report was not written: standard output: "},
      {{"--json"}, "veskar-check: the report was not written: standard output: "},
      {{"--quiet"}, "veskar-check: the report was not written: standard output: "},
      // The report goes to standard error, and the preview is what standard output refuses.
      {{"--preview", "-"}, "veskar-check: the preview was not written: writing standard output: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "the report" : row.args.front());
    RunOptions gone;
    gone.output_reader_gone = true;
    RunResult r = board.check(row.args, gone);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.error.ends_with(std::string(row.said) + "Broken pipe\n")) << r.error;

    if (kThreadSanitized) continue;  // its runtime cannot start at that limit
    RunOptions limited;              // ulimit -f 0
    limited.file_size_limit = 0;
    limited.error_to_pipe = true;
    r = board.check(row.args, limited);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(r.error.ends_with(std::string(row.said) + "File too large\n")) << r.error;
  }
}

// A board copied from DOS with lower-case names: the check lists its directories to find them,
// and leaves their access times as they were where the system permits it (the owner, here).
// Only where reading a directory changes its access time at all, as a control directory shows.
TEST(CheckTest, ListsTheBoardsDirectoriesWithoutChangingTheirAccessTimes) {
  Board board;
  board.plain_config();
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\UPLOADS.LST"));
  board.write("LISTS/uploads.lst", listing_entry("A.ZIP", "100") + kCrLf);
  fs::create_directory(board.path("CONTROL"));
  // Two days back: a mount with relatime updates an access time older than a day.
  const timespec old[2] = {{::time(nullptr) - 2 * 86400, 0}, {0, UTIME_OMIT}};
  auto access_time = [&](const std::string& relative) {
    struct stat st;
    EXPECT_EQ(::lstat(board.path(relative).c_str(), &st), 0);
    return st.st_atim.tv_sec;
  };
  for (const char* d : {".", "LISTS", "DATA", "CONTROL"})
    ASSERT_EQ(::utimensat(AT_FDCWD, board.path(d).c_str(), old, 0), 0);
  const std::vector<std::string> listed = board.entries();  // a listing of the board's own
  EXPECT_FALSE(listed.empty());
  const RunResult r = board.check();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "/LISTS/uploads.lst")) << r.output;
  for (const auto& e : fs::directory_iterator(board.path("CONTROL"))) (void)e;
  if (access_time("CONTROL") == old[0].tv_sec)
    GTEST_SKIP() << "reading a directory changes no access time here";
  EXPECT_EQ(access_time("LISTS"), old[0].tv_sec);
  EXPECT_EQ(access_time("DATA"), old[0].tv_sec);
  // The board's own directory was listed above, before the check: only the check counts.
}

// Where the system refuses O_NOATIME (not the directories' owner), the check lists them as
// anyone does, and finds the same listings.
TEST(CheckTest, ListsDirectoriesItDoesNotOwn) {
  if (!ids_can_run(65534, 65534)) GTEST_SKIP() << "needs root and setpriv";
  Board board;
  board.plain_config();
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\UPLOADS.LST"));
  board.write("LISTS/uploads.lst", listing_entry("A.ZIP", "100") + kCrLf);
  RunOptions options;
  options.uid = 65534;
  options.gid = 65534;
  const RunResult r = board.check({}, options);
  EXPECT_EQ(r.status, 0) << r.output << r.error;
  EXPECT_TRUE(has(r.output, "/LISTS/uploads.lst")) << r.output;
}

// The verdict is the run's first stop in the run's order, or what the check cannot know before
// it: each board differs from a good one of four areas in one way.
TEST(CheckTest, TheVerdictIsTheRunsFirstStopOrWhatCannotBeKnown) {
  const struct {
    const char* note;
    std::string area_2;  // area 2's listing path
    std::function<void(Board&)> more;
    int status;
    std::string result;  // a part of the result, unwrapped
  } rows[] = {
      {"the run stops at area 2, not at area 4", "PIPE:LIST", nullptr, 2,
       "the run would stop at its first error: veskar: error 68 (Device unavailable) opening "
       "the listing of area 2: PIPE:LIST"},
      {"the screen cannot be read", "SCRN:", nullptr, 2,
       "stop at its first error: veskar: error 54 (Bad file mode) opening the listing of area "
       "2"},
      {"a socket", "LISTS\\SOCK.LST",
       [](Board& b) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = b.path("LISTS/SOCK.LST");
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       2,
       "stop at its first error: veskar: error 68 (Device unavailable) opening the listing of "
       "area 2: LISTS\\SOCK.LST"},
      {"standard input, before area 4's missing listing", "KYBD:", nullptr, 2,
       "the run would not succeed, but the check cannot know how it ends: the listing of area 2 "
       "is the device KYBD: (standard input)"},
      {"/dev/zero never ends", "LISTS\\ZERO.LST",
       [](Board& b) { fs::create_symlink("/dev/zero", b.path("LISTS/ZERO.LST")); }, 2,
       "cannot know how it ends: the listing of area 2 is a character device: the run reads "
       "what it gives, which may never end (/dev/zero) and past that, the run would stop with: "
       "veskar: error 53 (File not found) opening the listing of area 4"},
      {"a FIFO bulletin", "LISTS\\B.LST",
       [](Board& b) {
         ::mkfifo(b.path("BULLETIN.BBS").c_str(), 0644);
         b.write("LISTS/D.LST", "");
       },
       1, "the check cannot know whether the run would succeed: the bulletin is a FIFO"},
      {"a second name and no temporary directory", "LISTS\\B.LST",
       [](Board& b) {
         b.write("LISTS/D.LST", "");
         b.write("BULLETIN.BBS", "old\r\n");
         fs::create_hard_link(b.path("BULLETIN.BBS"), b.path("BULLETIN.OLD"));
       },
       2, "stop at its first error: veskar: error 67 (Too many files) opening the bulletin"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Board board;
    board.plain_config();
    board.write("LISTS/A.LST", listing_entry("A.ZIP", "100") + kCrLf);
    board.write("LISTS/B.LST", listing_entry("B.ZIP", "200") + kCrLf);
    board.write("DATA/FAREA.DAT",
                Board::record("One", "LISTS\\A.LST") + Board::record("Two", row.area_2) +
                    Board::record("Three", "LISTS\\A.LST") + Board::record("Four", "LISTS\\D.LST"));
    if (row.more) row.more(board);
    const RunResult r = board.check({}, {"TMPDIR=" + board.path("NO-SUCH-DIRECTORY")});
    EXPECT_EQ(r.status, row.status) << r.output;
    // The result's lines, unwrapped.
    std::string result = r.output.substr(r.output.find("Result: "));
    for (std::size_t at; (at = result.find("\n  ")) != std::string::npos;)
      result.replace(at, 3, 1, ' ');
    EXPECT_TRUE(has(result, row.result)) << result;
  }
}

// The database's name is made inside the run's step that opens it, and so in the check's: a
// line 3 too long to take FAREA.DAT is the run's error 5 there, and the check goes on.
TEST(CheckTest, ALineThreeTooLongForTheDatabaseNameIsTheRunsStop) {
  Board board;
  board.config({"Board", "unused", std::string(32765, 'D'), "BULLETIN", "", "unused", "", "", "",
                "", "", "", "", "", "", ""});
  const RunResult run = board.run();
  const RunResult r = board.check();
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(has(run.error, "error 5 (Illegal function call) opening FAREA.DAT")) << run.error;
  EXPECT_TRUE(has(r.output, "error 5 (Illegal function call) opening FAREA.DAT")) << r.output;
  EXPECT_TRUE(has(r.output, "Bulletin: BULLETIN.BBS")) << r.output;
  EXPECT_EQ(r.error, "");
}

}  // namespace
}  // namespace veskar::testing
