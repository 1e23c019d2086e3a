// Every numbered error that a run on Linux can end with: the input that raises it, the report,
// the exit status, what standard error says and what is left of the old bulletin. A row an
// error at least; a second input that reaches the same error the other way has a row too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "tests/support/board.h"
#include "tests/support/mounted_directory.h"

namespace veskar::testing {
namespace {

const std::string kBanner = " Veskar v1.0  Morvane Software \r\n";
const std::string kOldBulletin = "the old bulletin\r\n";

std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The configuration with line 4 as given, the database in DATA\, every prefix empty.
void config_with_bulletin(const Board& board, const std::string& bulletin) {
  board.config({"Title", "", "DATA\\", bulletin, "", "", "", "", "", "", "", "", "", "", "", ""});
}

// One area whose listing path is `path`.
void one_area(const Board& board, const std::string& path) {
  board.write("DATA/FAREA.DAT", Board::record("Uploads", path));
}

// A good first area, then one whose listing path is `path`: the error is the second area's.
void second_area(const Board& board, const std::string& path) {
  board.write("DATA/FAREA.DAT",
              Board::record("Uploads", "LISTS\\A.LST") + Board::record("Second", path));
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<std::string> entries_of(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct Row {
  Row(int error, std::string address, std::string note, std::vector<std::string> said,
      std::function<void(Board&)> make, std::string bulletin = "BULLETIN.BBS",
      std::string disk = "")
      : error(error),
        address(std::move(address)),
        note(std::move(note)),
        said(std::move(said)),
        make(std::move(make)),
        bulletin(std::move(bulletin)),
        disk(std::move(disk)) {}

  int error;
  std::string address;
  std::string note;  // what the input is
  // What the first line of standard error holds besides the error: the operator's facts (the
  // step, the area, the names, the host's reason), never checked for their exact wording.
  std::vector<std::string> said;
  std::function<void(Board&)> make;
  std::string bulletin;  // where the old bulletin stands
  std::string disk;      // a tmpfs of these options under the bulletin's folder
};

// Errors the message table holds that no input of a run on Linux can raise, and why. Each is
// still reached by the fault-injection tests through the host seam where a host call can give it.
struct Absent {
  int error;
  const char* why;
};
constexpr Absent kAbsent[] = {
    {7, "the host's refused memory: not reproducible from the input"},
    {14, "the host's refused memory in a string operation"},
    {24, "a character device that is not ready: needs hardware"},
    {25, "a write fault reported by a disk: needs hardware"},
    {55, "the run never opens one name twice, nor two outputs"},
    {57, "a device failure not named elsewhere: only through the host seam"},
    {59, "the record length is fixed by the run"},
    {63, "a 32-bit file length never gives a record past 2^32 bytes"},
    {67, "a creation refused for another reason: only through the host seam"},
    {71, "a drive that is not ready: needs removable media"},
    {72, "an unrecognised medium: needs removable media"},
};

std::vector<Row> matrix() {
  return {
      {5,
       "1A3F:0160",
       "a title of 81 bytes",
       {"writing the bulletin's head lines"},
       [](Board& b) { b.plain_config(std::string(81, 'T')); }},
      {6,
       "1A3F:01C0",
       "a size column beyond binary64",
       {"area 1"},
       [](Board& b) { b.write("LISTS/A.LST", listing_entry("FILE.ZIP", "1E400") + "\r\n"); }},
      {13,
       "1A3F:01C0",
       "a size with a type mark its value does not fit",
       {"area 1"},
       [](Board& b) { b.write("LISTS/A.LST", listing_entry("FILE.ZIP", "40000%") + "\r\n"); }},
      // The link stays a link to the device, and the old bulletin beside it is not touched.
      {27,
       "1A3F:0160",
       "the bulletin a link to a full character device",
       {"FULLDEV.BBS", "No space left on device"},
       [](Board& b) {
         std::filesystem::create_symlink("/dev/full", b.path("FULLDEV.BBS"));
         config_with_bulletin(b, "FULLDEV");
       }},
      {52,
       "1A3F:01C0",
       "a listing path that begins with a NUL",
       {"listing of area 1"},
       [](Board& b) { one_area(b, ""); }},
      {53,
       "1A3F:01C0",
       "a listing that is missing",
       {"area 2", "LISTS\\NOSUCH.LST", "No such file or directory"},
       [](Board& b) { second_area(b, "LISTS\\NOSUCH.LST"); }},
      // A printer cannot be read.
      {54,
       "1A3F:01C0",
       "a listing path that names a printer",
       {"area 2", "LPT1:", "opening"},
       [](Board& b) { second_area(b, "LPT1:"); }},
      {61,
       "1A3F:01E0",
       "a bulletin disk that fills up",
       {"FULL\\BULLETIN.BBS", "No space left on device"},
       [](Board& b) {
         std::string db;
         for (int i = 0; i < 400; ++i) db += Board::record("Uploads", "LISTS\\A.LST");
         b.write("DATA/FAREA.DAT", db);
         config_with_bulletin(b, "FULL\\BULLETIN");
       },
       "FULL/BULLETIN.BBS",
       "size=16k"},
      {62,
       "1A3F:00A0",
       "a configuration of 15 lines",
       {"reading VESKAR.CFG"},
       [](Board& b) { b.write("VESKAR.CFG", lines_of(std::vector<std::string>(15, ""))); }},
      {64,
       "1A3F:01C0",
       "a listing path with a wildcard",
       {"area 1", "LISTS\\A*.LST"},
       [](Board& b) { one_area(b, "LISTS\\A*.LST"); }},
      {64,
       "1A3F:01C0",
       "a listing name of nine bytes before its period",
       {"area 2", "LISTS\\DOWNLOADS.LST", "resolving"},
       [](Board& b) { second_area(b, "LISTS\\DOWNLOADS.LST"); }},
      {68,
       "1A3F:01C0",
       "a relative listing path on a drive that does not exist",
       {"area 2", "Q:UPLOADS.LST", "VESKAR_DRIVE_Q"},
       [](Board& b) { second_area(b, "Q:UPLOADS.LST"); }},
      {70,
       "1A3F:0120",
       "a bulletin on a write-protected disk",
       {"RO\\BULLETIN.BBS", "Read-only file system"},
       [](Board& b) { config_with_bulletin(b, "RO\\BULLETIN"); },
       "RO/BULLETIN.BBS",
       "size=64k"},
      {75,
       "1A3F:01C0",
       "a listing path that names a directory",
       {"listing of area 1", "LISTS"},
       [](Board& b) { one_area(b, "LISTS"); }},
      {76,
       "1A3F:01C0",
       "a listing in a directory that does not exist",
       {"area 2", "NODIR\\UPLOADS.LST", "No such file or directory"},
       [](Board& b) { second_area(b, "NODIR\\UPLOADS.LST"); }},
  };
}

TEST(ErrorMatrix, EveryErrorOfTheTableHasARowOrAReason) {
  std::vector<int> covered;
  for (const Row& row : matrix()) covered.push_back(row.error);
  std::sort(covered.begin(), covered.end());
  covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
  for (const Absent& absent : kAbsent) covered.push_back(absent.error);
  std::sort(covered.begin(), covered.end());
  std::vector<int> table;
  for (const ErrorCode code : all_error_codes()) table.push_back(error_number(code));
  EXPECT_EQ(covered, table);
}

TEST(ErrorMatrix, EachInputStopsWithItsErrorAndLeavesTheOldBulletin) {
  for (const Row& row : matrix()) {
    SCOPED_TRACE(std::to_string(row.error) + ": " + row.note);
    Board board;
    board.plain_config();
    one_area(board, "LISTS\\A.LST");
    board.write("LISTS/A.LST", listing_entry("FILE.ZIP", "1000") + "\r\n");
    const std::string folder = std::filesystem::path(row.bulletin).parent_path();
    std::unique_ptr<MountedDirectory> disk;
    if (!row.disk.empty()) {
      disk = std::make_unique<MountedDirectory>(board, folder, row.disk);
      if (!disk->mounted()) {
        std::cerr << "row " << row.error << " skipped: cannot mount a tmpfs here (needs root)\n";
        continue;
      }
    }
    board.write(row.bulletin, kOldBulletin);
    if (row.error == 70) disk->remount("ro");  // the write-protected disk
    row.make(board);
    const std::filesystem::path where =
        std::filesystem::path(board.path(row.bulletin)).parent_path();
    const std::vector<std::string> before = entries_of(where);
    const RunResult r = board.run();
    EXPECT_EQ(r.status, row.error) << r.output;
    EXPECT_EQ(r.output.substr(0, kBanner.size()), kBanner);
    const std::string message = message_text(row.error);
    const std::string report =
        "\r\n" + message + " in module VESKAR10 at address " + row.address + "\r\n";
    EXPECT_NE(r.output.find(report), std::string::npos) << r.output;
    // A line on standard error for each report, the first naming the error with its facts.
    const std::string first = r.error.substr(0, r.error.find('\n'));
    EXPECT_EQ(first.rfind("veskar: error " + std::to_string(row.error) + " (" + message + ") ", 0),
              0)
        << r.error;
    for (const std::string& fact : row.said)
      EXPECT_NE(first.find(fact), std::string::npos) << fact << " not in: " << first;
    EXPECT_EQ(count_of(r.error, "veskar: error "), count_of(r.output, " in module VESKAR10 "))
        << r.error;
    EXPECT_EQ(r.error.back(), '\n');
    EXPECT_EQ(board.read(row.bulletin), kOldBulletin);
    if (row.error == 27) {
      EXPECT_EQ(std::filesystem::read_symlink(board.path("FULLDEV.BBS")), "/dev/full");
    }
    // Nothing new beside the bulletin, and nothing gone.
    EXPECT_EQ(entries_of(where), before);
  }
}

}  // namespace
}  // namespace veskar::testing
