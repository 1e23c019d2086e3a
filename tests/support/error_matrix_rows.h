// Test support: the error matrix's rows, each an input that a run on Linux stops on with one
// numbered error, for the matrix test and for the check's agreement test.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/mounted_directory.h"

namespace veskar::testing {

inline const std::string kOldBulletin = "the old bulletin\r\n";

// The bulletin of the row whose line 4 names a link to /dev/full.
inline const std::string kFullDeviceLink = "FULLDEV.BBS";

inline std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The configuration with line 4 as given, the database in DATA\, every prefix empty.
inline void config_with_bulletin(const Board& board, const std::string& bulletin) {
  board.config({"Title", "", "DATA\\", bulletin, "", "", "", "", "", "", "", "", "", "", "", ""});
}

// One area whose listing path is `path`.
inline void one_area(const Board& board, const std::string& path) {
  board.write("DATA/FAREA.DAT", Board::record("Uploads", path));
}

// A good first area, then one whose listing path is `path`: the error is the second area's.
inline void second_area(const Board& board, const std::string& path) {
  board.write("DATA/FAREA.DAT",
              Board::record("Uploads", "LISTS\\A.LST") + Board::record("Second", path));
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

inline std::vector<Row> matrix() {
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
      // Full as a disk is: 27 is the printer's paper alone. The link stays a link to the
      // device, and the old bulletin beside it is not touched.
      {61,
       "1A3F:0160",
       "the bulletin a link to a full character device",
       {kFullDeviceLink, "No space left on device"},
       [](Board& b) {
         std::filesystem::create_symlink("/dev/full", b.path(kFullDeviceLink));
         config_with_bulletin(b, "FULLDEV");
       }},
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

// Sets a board up for a row: the usual configuration with one good area, the old bulletin (on
// the row's disk, a tmpfs mounted under it, when it has one) and then the row's input. False
// when the row needs a disk that cannot be mounted here (mounting needs root).
inline bool prepare_row(Board& board, const Row& row, std::unique_ptr<MountedDirectory>& disk) {
  board.plain_config();
  one_area(board, "LISTS\\A.LST");
  board.write("LISTS/A.LST", listing_entry("FILE.ZIP", "1000") + "\r\n");
  const std::string folder = std::filesystem::path(row.bulletin).parent_path();
  if (!row.disk.empty()) {
    disk = std::make_unique<MountedDirectory>(board, folder, row.disk);
    if (!disk->mounted()) return false;
  }
  board.write(row.bulletin, kOldBulletin);
  if (row.error == 70) disk->remount("ro");  // the write-protected disk
  row.make(board);
  return true;
}

}  // namespace veskar::testing
