#include "files/names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/expect_error.h"

namespace veskar {
namespace {

TEST(ClassifyName, DeviceWordsAndFileNames) {
  struct Row {
    Bytes name;
    DeviceWord device;
  };
  const Row rows[] = {
      {"KYBD:", DeviceWord::kKybd},
      {"SCRN:", DeviceWord::kScrn},
      {"CONS:", DeviceWord::kCons},
      {"COM1:9600,N,8,1", DeviceWord::kCom1},
      {"COM2:", DeviceWord::kCom2},
      {"LPT1:", DeviceWord::kLpt1},
      {"lpt1:", DeviceWord::kLpt1},  // any letter case
      {"lPt2:", DeviceWord::kLpt2},
      {"LPT3:", DeviceWord::kLpt3},
      {"PIPE:", DeviceWord::kPipe},
      {"lpt1:.BBS", DeviceWord::kLpt1},  // an empty-based bulletin name on a printer
      {"cons: x ", DeviceWord::kCons},   // whatever follows the colon
      {"LPT1", DeviceWord::kNone},       // no colon: a file
      {"LPT1.BBS", DeviceWord::kNone},
      {"LPT4:", DeviceWord::kNone},
      {"LPT:", DeviceWord::kNone},  // colon is the fourth byte
      {"C:LPT1:", DeviceWord::kNone},
      {" LPT1:", DeviceWord::kNone},                    // no trimming
      {std::string("LPT\xB1:", 5), DeviceWord::kNone},  // letter case on a-z only
      {"X", DeviceWord::kNone},
  };
  for (const Row& row : rows) {
    const Device* device = classify_name(row.name);
    EXPECT_EQ(device == nullptr ? DeviceWord::kNone : device->id, row.device) << row.name;
  }
}

// Drive C: current, at \BBS; drive D: exists at its root; every other letter is missing.
DriveState board_drives(const Bytes& c_directory = "BBS") {
  DriveState d;
  d.current_drive = 'C';
  d.current_directory['C' - 'A'] = c_directory;
  d.current_directory['D' - 'A'] = "";
  return d;
}

TEST(ResolveName, Table) {
  struct Row {
    Bytes name;
    Bytes resolved;
  };
  const Row rows[] = {
      {"AREAS\\FILES.LST", "C:\\BBS\\AREAS\\FILES.LST"},
      {"..\\X.LST", "C:\\X.LST"},
      {"files.lst", "C:\\BBS\\FILES.LST"},
      {"C:\\BBSFAREA.DAT", "C:\\BBSFAREA.DAT"},  // the name part has exactly 8 bytes
      {"CONFIGURATION", "C:\\BBS\\CONFIGUR.ATI"},
      {"LPT1", "C:\\BBS\\LPT1"},
      {"LPT1.BBS", "C:\\BBS\\LPT1.BBS"},
      {"FILES.LST ", "C:\\BBS\\FILES.LST"},  // the blank is a fourth extension byte: dropped
      {"FILES ", "C:\\BBS\\FILES "},         // a trailing blank stays
      {"MY FILE.TXT", "C:\\BBS\\MY FILE.TXT"},
      {"VESKAR.CFG", "C:\\BBS\\VESKAR.CFG"},
      {"C:FAREA.DAT", "C:\\BBS\\FAREA.DAT"},
      {"d:x.y", "D:\\X.Y"},
      {"D:\\A\\B", "D:\\A\\B"},
      {"d:/a/b", "D:/A/B"},  // separators stay as typed
      {"A/B\\C", "C:\\BBS\\A/B\\C"},
      {"Q:\\FILE.LST", "Q:\\FILE.LST"},  // a missing drive is not looked at for an absolute name
      {"\\FILE.LST", "C:\\FILE.LST"},
      {".\\X", "C:\\BBS\\X"},
      {"A\\.\\B", "C:\\BBS\\A\\B"},
      {"A\\..\\B", "C:\\BBS\\B"},
      {".", "C:\\BBS"},
      {"..", "C:\\"},
      {"A\\", "C:\\BBS\\A\\"},
      {"", "C:\\BBS\\"},
      {"C:", "C:\\BBS\\"},
      {"ABCDEFGHI", "C:\\BBS\\ABCDEFGH.I"},  // ninth byte: inserted period
      {"ABCDEFGHIJKLM", "C:\\BBS\\ABCDEFGH.IJK"},
      {"ABCDEFGH.IJKLM", "C:\\BBS\\ABCDEFGH.IJK"},  // extension bytes after the third dropped
      {"ABCDEFGH.", "C:\\BBS\\ABCDEFGH."},
      {"ABC.D", "C:\\BBS\\ABC.D"},
      {"\xE9t\xE9.txt", "C:\\BBS\\\xE9T\xE9.TXT"},  // a-z only are upper-cased
      {"A~B!#$%&'()-@^_`{}", "C:\\BBS\\A~B!#$%&.'()"},
  };
  const DriveState drives = board_drives();
  for (const Row& row : rows) {
    EXPECT_EQ(resolve_name(row.name, drives), row.resolved) << row.name;
  }
}

TEST(ResolveName, BadNamesAndMissingDrives) {
  struct Row {
    Bytes name;
    int error;
  };
  const Row rows[] = {
      {".BBS", 64},
      {"DOWNLOADS.LST", 64},  // the inserted period meets a second one
      {"C:\\BBS\\DATAFAREA.DAT", 64},
      {"A.B.C", 64},
      {"...", 64},
      {"..X", 64},
      {"A\\.X\\B", 64},
      {"..\\..\\X", 64},  // ".." at the root
      {"\\..", 64},
      {"FILE*.LST", 64},
      {"FILE?.LST", 64},
      {"A\"B", 64},
      {"A+B", 64},
      {"A,B", 64},
      {"AB:C", 64},
      {"A:B", 68},  // a colon as the second byte names drive A:
      {"A;B", 64},
      {"A<B", 64},
      {"A=B", 64},
      {"A>B", 64},
      {"A[B", 64},
      {"A]B", 64},
      {"A|B", 64},
      {"A\tB", 64},
      {std::string("A\0B", 3), 64},
      {"A\x1F", 64},
      {"CONFIGURATION*", 64},  // even in bytes that would be dropped
      {"Q:FILE.LST", 68},
      {"q:FILE.LST", 68},
      {"Q:", 68},
      {"1:FILE.LST", 68},
      {"Q:FILE*", 68},  // the drive is needed before any byte is looked at
  };
  const DriveState drives = board_drives();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_RAISES(resolve_name(row.name, drives), row.error);
  }
}

TEST(ResolveName, CurrentDirectoryIsTakenAsItStands) {
  // The host's directory names are neither upper-cased nor shaped, and not checked.
  const DriveState drives = board_drives("tmp\\veskar-e2e-Ab12+x\\long directory name");
  EXPECT_EQ(resolve_name("farea.dat", drives),
            "C:\\tmp\\veskar-e2e-Ab12+x\\long directory name\\FAREA.DAT");
  EXPECT_EQ(resolve_name("..\\x", drives), "C:\\tmp\\veskar-e2e-Ab12+x\\X");
}

// A current directory made of whole components goes into the name at once, any other component
// by component: the same directory with empty components gives the same names, "." and ".."
// counting its components alike.
TEST(ResolveName, CurrentDirectoryWithEmptyComponents) {
  const struct {
    Bytes name;
    Bytes resolved;
  } rows[] = {
      {"X.LST", "C:\\BBS\\AREAS\\X.LST"},
      {".", "C:\\BBS\\AREAS"},
      {"..", "C:\\BBS"},
      {"..\\..", "C:\\"},
      {"..\\..\\X", "C:\\X"},
      {"A\\..\\..\\Y", "C:\\BBS\\Y"},
  };
  for (const Bytes& directory : {Bytes("BBS\\AREAS"), Bytes("\\BBS\\\\AREAS\\")}) {
    SCOPED_TRACE(directory);
    const DriveState drives = board_drives(directory);
    for (const auto& row : rows)
      EXPECT_EQ(resolve_name(row.name, drives), row.resolved) << row.name;
    EXPECT_RAISES(resolve_name("..\\..\\..", drives), 64);
  }
}

TEST(ResolveName, LengthLimitCountsTheCurrentDirectory) {
  // "C:\" + directory + "\" + "ABCDEFGH.IJK" (12 bytes).
  const Bytes at_limit(kMaxResolvedName - 3 - 1 - 12, 'd');
  EXPECT_EQ(resolve_name("ABCDEFGH.IJK", board_drives(at_limit)).size(), kMaxResolvedName);
  const Bytes over(kMaxResolvedName - 3 - 1 - 12 + 1, 'd');
  EXPECT_RAISES(resolve_name("ABCDEFGH.IJK", board_drives(over)), 64);
  // A long name that comes back under the limit through ".." is fine.
  Bytes name;
  for (int i = 0; i < 40; ++i) name += "ABCDEFGH\\";
  for (int i = 0; i < 40; ++i) name += "..\\";
  name += "X";
  EXPECT_EQ(resolve_name(name, board_drives()), "C:\\BBS\\X");
}

TEST(ResolveName, RootCurrentDirectory) {
  const DriveState drives = board_drives("");
  EXPECT_EQ(resolve_name("FAREA.DAT", drives), "C:\\FAREA.DAT");
  EXPECT_EQ(resolve_name("", drives), "C:\\");
  EXPECT_RAISES(resolve_name("..", drives), 64);
}

}  // namespace
}  // namespace veskar
