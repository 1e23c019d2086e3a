#include "files/drives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/directory_cache.h"
#include "files/fake_host.h"
#include "files/host.h"
#include "files/host_walk.h"
#include "files/names.h"
#include "tests/expect_error.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

// The number of directory listings the fake host was asked for.
std::size_t listings(const FakeHost& host) {
  return host.trace({HostCall::kListDirectory}).size();
}

// A fresh directory of the test's own, removed with everything in it at the end.
class DrivesTest : public ::testing::Test {
 protected:
  // The working directory as getcwd would spell it: no symbolic links.
  void SetUp() override {
    temp_.emplace("veskar-drives");
    top_ = temp_->path();
  }
  void TearDown() override { temp_.reset(); }

  std::string at(const std::string& relative) const { return top_ + "/" + relative; }
  void make_directory(const std::string& relative) const {
    std::filesystem::create_directories(at(relative));
  }
  void make_file(const std::string& relative) const {
    const int fd = ::open(at(relative).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(::close(fd), 0);
  }
  // The top directory as a current directory below the host's root.
  Bytes top_below_root() const {
    Bytes d = top_.substr(1);
    for (char& c : d) {
      if (c == '/') c = '\\';
    }
    return d;
  }

  std::optional<veskar::testing::TemporaryDirectory> temp_;
  std::string top_;
  FakeHost host_;
};

TEST_F(DrivesTest, WithoutSettingsDriveCIsTheHostRoot) {
  make_directory("BBS");
  host_.cwd = at("BBS");
  const DriveMap drives = drives_from_host(host_);
  EXPECT_EQ(drives.state.current_drive, 'C');
  EXPECT_EQ(drives.root['C' - 'A'], "/");
  EXPECT_TRUE(drives.c_by_default);
  EXPECT_EQ(drives.state.current_directory['C' - 'A'], top_below_root() + "\\BBS");
  for (int d = 0; d < 26; ++d) {
    if (d == 'C' - 'A') continue;
    EXPECT_FALSE(drives.root[d]) << d;
    EXPECT_FALSE(drives.state.current_directory[d]) << d;
  }
  // A relative name reaches the working directory; C:\SOME\PATH reaches /SOME/PATH.
  const Bytes resolved = resolve_name("farea.dat", drives.state);
  EXPECT_EQ(resolved, "C:\\" + top_below_root() + "\\BBS\\FAREA.DAT");
  EXPECT_EQ(host_path(resolved, drives, host_), at("BBS/FAREA.DAT"));
  EXPECT_EQ(host_path("C:\\SOME\\PATH", drives, host_), "/SOME/PATH");
  EXPECT_EQ(host_path("C:\\", drives, host_), "/");
}

TEST_F(DrivesTest, MappedDriveHoldsTheWorkingDirectory) {
  make_directory("board/BBS/Lists");
  host_.environment["VESKAR_DRIVE_C"] = at("board");
  host_.cwd = at("board/BBS/Lists");
  const DriveMap drives = drives_from_host(host_);
  EXPECT_EQ(drives.state.current_drive, 'C');
  EXPECT_EQ(drives.root['C' - 'A'], at("board"));
  // The host's spelling, neither upper-cased nor shaped.
  EXPECT_EQ(drives.state.current_directory['C' - 'A'], "BBS\\Lists");
  EXPECT_EQ(resolve_name("x.lst", drives.state), "C:\\BBS\\Lists\\X.LST");
  EXPECT_EQ(host_path("C:\\BBS\\LISTS\\AREA1.LST", drives, host_), at("board/BBS/Lists/AREA1.LST"));
}

TEST_F(DrivesTest, NearestMappingIsTheCurrentDrive) {
  make_directory("board/BBS");
  make_directory("other");
  host_.environment["VESKAR_DRIVE_C"] = at("");
  host_.environment["VESKAR_DRIVE_D"] = at("board");
  host_.environment["VESKAR_DRIVE_E"] = at("other");
  host_.cwd = at("board/BBS");
  const DriveMap drives = drives_from_host(host_);
  EXPECT_EQ(drives.state.current_drive, 'D');
  EXPECT_EQ(drives.state.current_directory['D' - 'A'], "BBS");
  // Another drive that holds the working directory has it as its current directory too, so
  // that C:FILE and FILE are the same file; one that does not is at its root.
  EXPECT_EQ(drives.state.current_directory['C' - 'A'], "board\\BBS");
  EXPECT_EQ(drives.state.current_directory['E' - 'A'], "");
  EXPECT_EQ(host_path(resolve_name("C:F", drives.state), drives, host_),
            host_path(resolve_name("F", drives.state), drives, host_));
  EXPECT_EQ(host_path("E:\\X", drives, host_), at("other/X"));
}

TEST_F(DrivesTest, TwoLettersForOneDirectoryGiveTheFirst) {
  make_directory("board");
  host_.environment["VESKAR_DRIVE_F"] = at("board");
  host_.environment["VESKAR_DRIVE_E"] = at("board");
  host_.cwd = at("board");
  EXPECT_EQ(drives_from_host(host_).state.current_drive, 'E');
}

TEST_F(DrivesTest, WorkingDirectoryOutsideEveryMapping) {
  make_directory("board");
  make_directory("elsewhere");
  host_.environment["VESKAR_DRIVE_C"] = at("board");
  host_.cwd = at("elsewhere");
  const DriveMap drives = drives_from_host(host_);
  EXPECT_EQ(drives.state.current_drive, 'C');
  EXPECT_FALSE(drives.c_by_default);
  EXPECT_EQ(drives.state.current_directory['C' - 'A'], "");
  EXPECT_EQ(resolve_name("VESKAR.CFG", drives.state), "C:\\VESKAR.CFG");
  EXPECT_EQ(host_path("C:\\VESKAR.CFG", drives, host_), at("board/VESKAR.CFG"));
}

TEST_F(DrivesTest, MappingSpellings) {
  make_directory("board/BBS");
  make_file("plain");
  host_.cwd = top_;
  // Trailing and doubled slashes and "." are spelling only; a relative mapping is taken from
  // the working directory; an empty one is no setting.
  host_.environment["VESKAR_DRIVE_D"] = top_ + "//board/./";
  host_.environment["VESKAR_DRIVE_E"] = "board/BBS/";
  host_.environment["VESKAR_DRIVE_C"] = "";
  // A mapping to a missing directory or to a file is no drive.
  host_.environment["VESKAR_DRIVE_F"] = at("missing");
  host_.environment["VESKAR_DRIVE_G"] = at("plain");
  const DriveMap drives = drives_from_host(host_);
  EXPECT_EQ(drives.root['C' - 'A'], "/");
  EXPECT_EQ(drives.root['D' - 'A'], at("board"));
  EXPECT_EQ(drives.root['E' - 'A'], at("board/BBS"));
  EXPECT_FALSE(drives.root['F' - 'A']);
  EXPECT_FALSE(drives.root['G' - 'A']);
  EXPECT_FALSE(drives.state.current_directory['F' - 'A']);
  EXPECT_EQ(drives.state.current_drive, 'C');
  EXPECT_RAISES(resolve_name("F:X", drives.state), 68);
}

TEST_F(DrivesTest, MappingThroughASymbolicLink) {
  make_directory("board/BBS");
  ASSERT_EQ(::symlink(at("board").c_str(), at("alias").c_str()), 0);
  host_.environment["VESKAR_DRIVE_C"] = at("alias");
  host_.environment["VESKAR_DRIVE_D"] = at("board/BBS/..");
  host_.cwd = at("board/BBS");  // getcwd spells it without the link
  const DriveMap drives = drives_from_host(host_);
  EXPECT_EQ(drives.root['C' - 'A'], at("alias"));
  EXPECT_EQ(drives.state.current_directory['C' - 'A'], "BBS");
  EXPECT_EQ(drives.state.current_directory['D' - 'A'], "BBS");
  EXPECT_EQ(drives.state.current_drive, 'C');
}

TEST_F(DrivesTest, WithoutAWorkingDirectoryRelativeNamesHaveNoPlace) {
  make_directory("board");
  host_.environment["VESKAR_DRIVE_C"] = at("board");
  host_.environment["VESKAR_DRIVE_D"] = "board";     // relative: means nothing now
  host_.fail(HostCall::kGetcwd, ENOENT, "", 0, -1);  // every time
  const DriveMap drives = drives_from_host(host_);
  EXPECT_EQ(drives.state.current_drive, 'C');
  EXPECT_EQ(drives.root['C' - 'A'], at("board"));
  EXPECT_FALSE(drives.root['D' - 'A']);
  EXPECT_RAISES(resolve_name("VESKAR.CFG", drives.state), 68);
  EXPECT_EQ(host_path(resolve_name("C:\\VESKAR.CFG", drives.state), drives, host_),
            at("board/VESKAR.CFG"));
}

// A relative name on the current drive shows no letter of its own: its 68 says which drive,
// and why that drive has no place for it.
TEST_F(DrivesTest, TheRefusalOfARelativeNameSaysWhichDriveAndWhy) {
  make_directory("board");
  struct Case {
    const char* note;
    const char* drive_c;  // VESKAR_DRIVE_C; nullptr for none
    bool cwd_gone;
    Cause cause;
  };
  const Case cases[] = {
      {"C: mapped to no directory", "/no/such/dir", false, Cause::kDriveNotADirectory},
      {"the working directory removed", nullptr, true, Cause::kNoWorkingDirectory},
      {"both: the mapping is the first to mend", "/no/such/dir", true, Cause::kDriveNotADirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    FakeHost host;
    host.cwd = at("board");
    if (c.drive_c != nullptr) host.environment["VESKAR_DRIVE_C"] = c.drive_c;
    if (c.cwd_gone) host.fail(HostCall::kGetcwd, ENOENT, "", 0, -1);
    const DriveMap drives = drives_from_host(host);
    try {
      resolve_name("VESKAR.CFG", drives.state);
      ADD_FAILURE() << "resolved";
    } catch (const Error& e) {
      EXPECT_EQ(error_number(e.code), 68);
      EXPECT_EQ(e.context.cause, c.cause);
      EXPECT_EQ(e.context.drive, 'C');
    }
  }
}

TEST_F(DrivesTest, ComponentsAreFoundWithoutRegardToLetterCase) {
  make_directory("Bbs/Lists");
  make_file("Bbs/Lists/area1.lst");
  make_file("Bbs/Lists/\xE9T\xC9.lst");
  // Several spellings: the exact one, else the first in byte order.
  make_file("Bbs/FILES.LST");
  make_file("Bbs/files.lst");
  make_file("Bbs/Files.lst");
  make_file("Bbs/ReadMe.Txt");
  make_file("Bbs/readme.txt");
  host_.environment["VESKAR_DRIVE_C"] = top_;
  host_.cwd = top_;
  const DriveMap drives = drives_from_host(host_);
  struct Row {
    Bytes resolved;
    std::string path;
  };
  const Row rows[] = {
      {"C:\\BBS\\LISTS\\AREA1.LST", "Bbs/Lists/area1.lst"},
      {"C:/BBS/LISTS\\AREA1.LST", "Bbs/Lists/area1.lst"},
      {"C:\\BBS\\FILES.LST", "Bbs/FILES.LST"},
      {"C:\\BBS\\README.TXT", "Bbs/ReadMe.Txt"},
      {"C:\\BBS\\LISTS\\\xE9T\xE9.LST", "Bbs/Lists/\xE9T\xE9.LST"},  // a-z only fold
      {"C:\\BBS\\NEW.LST", "Bbs/NEW.LST"},             // a new file: created as resolved
      {"C:\\BBS\\NEWDIR\\x.LST", "Bbs/NEWDIR/x.LST"},  // nothing below a missing directory
      {"C:\\BBS\\LISTS\\", "Bbs/Lists/"},              // a directory stays one
  };
  for (const Row& row : rows) {
    EXPECT_EQ(host_path(row.resolved, drives, host_), at(row.path)) << row.resolved;
  }
  // From the kept listings, the same paths; the rows again, to find them in the cache.
  DirectoryCache cache;
  for (int round = 0; round < 2; ++round) {
    for (const Row& row : rows) {
      EXPECT_EQ(host_path(row.resolved, drives, host_, cache), at(row.path)) << row.resolved;
    }
  }
}

TEST_F(DrivesTest, WithACacheEachDirectoryIsListedOnceAndNoNameIsStatted) {
  make_directory("BBS/lists");
  for (const char* name : {"AREA1.LST", "area2.lst", "Area3.Lst"})
    make_file(std::string("BBS/lists/") + name);
  host_.environment["VESKAR_DRIVE_C"] = top_;
  host_.cwd = top_;
  const DriveMap drives = drives_from_host(host_);
  DirectoryCache cache;
  const std::size_t calls_before = host_.calls.size();
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(host_path("C:\\BBS\\LISTS\\AREA1.LST", drives, host_, cache),
              at("BBS/lists/AREA1.LST"));
    EXPECT_EQ(host_path("C:\\BBS\\LISTS\\AREA2.LST", drives, host_, cache),
              at("BBS/lists/area2.lst"));
    EXPECT_EQ(host_path("C:\\BBS\\LISTS\\AREA3.LST", drives, host_, cache),
              at("BBS/lists/Area3.Lst"));
    EXPECT_EQ(host_path("C:\\BBS\\LISTS\\AREA4.LST", drives, host_, cache),
              at("BBS/lists/AREA4.LST"));
  }
  // One listing of the top directory, of BBS and of BBS/lists; nothing else.
  std::vector<std::string> made;
  for (std::size_t i = calls_before; i < host_.calls.size(); ++i)
    made.push_back(host_.calls[i].name());
  EXPECT_EQ(made, std::vector<std::string>(3, "list_directory"));
}

TEST_F(DrivesTest, WithACacheADirectoryThatCannotBeListedIsLookedInByName) {
  make_directory("BBS/lists");
  make_file("BBS/lists/AREA1.LST");
  make_file("BBS/lists/area2.lst");
  host_.environment["VESKAR_DRIVE_C"] = top_;
  host_.cwd = top_;
  const DriveMap drives = drives_from_host(host_);
  host_.fail(HostCall::kListDirectory, EACCES, "lists", 0, -1);
  DirectoryCache cache;
  EXPECT_EQ(host_path("C:\\BBS\\LISTS\\AREA1.LST", drives, host_, cache),
            at("BBS/lists/AREA1.LST"));
  EXPECT_EQ(host_path("C:\\BBS\\LISTS\\AREA2.LST", drives, host_, cache),
            at("BBS/lists/AREA2.LST"));  // kept as resolved, as without the cache
}

TEST_F(DrivesTest, ListsOnlyWhereTheExactSpellingIsMissing) {
  make_directory("BBS/lists");
  make_file("BBS/lists/AREA1.LST");
  host_.environment["VESKAR_DRIVE_C"] = top_;
  host_.cwd = top_;
  const DriveMap drives = drives_from_host(host_);
  std::size_t before = listings(host_);
  EXPECT_EQ(host_path("C:\\BBS\\LISTS\\AREA1.LST", drives, host_), at("BBS/lists/AREA1.LST"));
  EXPECT_EQ(listings(host_) - before, 1u);
  before = listings(host_);
  EXPECT_EQ(host_path("C:\\BBS\\MISSING\\A\\B\\C", drives, host_), at("BBS/MISSING/A/B/C"));
  EXPECT_EQ(listings(host_) - before, 1u);
}

// The host's listing of a directory whose names take more room than one chunk of the reading:
// every name once, each followed by its NUL.
TEST_F(DrivesTest, TheHostListsABigDirectoryWhole) {
  make_directory("BIG");
  std::vector<std::string> made;
  for (int i = 0; i < 15000; ++i) {
    made.push_back("LISTING-NAME-" + std::to_string(100000 + i) + ".LST");  // 24 bytes
    make_file("BIG/" + made.back());
  }
  std::string packed;
  ASSERT_EQ(posix_host().list_directory_packed(at("BIG"), &packed, 0), 0);
  ASSERT_GT(packed.size(), 256u * 1024u);
  ASSERT_EQ(packed.back(), '\0');
  std::vector<std::string> listed;
  for (std::size_t start = 0; start < packed.size(); start = packed.find('\0', start) + 1)
    listed.push_back(packed.substr(start, packed.find('\0', start) - start));
  std::sort(listed.begin(), listed.end());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(listed, made);
}

TEST_F(DrivesTest, NamesOnAMissingDriveReachNoPath) {
  host_.cwd = top_;
  const DriveMap drives = drives_from_host(host_);
  ASSERT_FALSE(drives.root['Q' - 'A']);
  // Nothing on the host stands for the drive, so nothing there can be opened or made by it.
  EXPECT_EQ(host_path(resolve_name("Q:\\FILE.LST", drives.state), drives, host_), std::nullopt);
  EXPECT_EQ(host_path("FILE.LST", drives, host_), std::nullopt);  // no drive letter at all
}

// All the names of a directory that spell a component but for case, in byte order; the one
// find gives is the exact spelling when it is there, else the first of them.
TEST_F(DrivesTest, TheCacheGivesEveryCaseInsensitiveMatchInByteOrder) {
  make_directory("lists");
  for (const char* name : {"area1.lst", "AREA1.LST", "Area1.lst", "AREA2.LST", "area10.lst"})
    make_file(std::string("lists/") + name);
  DirectoryCache cache;
  const std::string lists = at("lists");
  const std::vector<std::string> twins = {"AREA1.LST", "Area1.lst", "area1.lst"};
  EXPECT_EQ(cache.matches(host_, lists, "AREA1.LST"), twins);
  EXPECT_EQ(cache.matches(host_, lists, "aREA1.lST"), twins);
  EXPECT_EQ(cache.matches(host_, lists, "AREA2.LST"), std::vector<std::string>{"AREA2.LST"});
  EXPECT_EQ(cache.matches(host_, lists, "AREA3.LST"), std::vector<std::string>{});
  EXPECT_EQ(cache.matches(host_, at("missing"), "AREA1.LST"), std::vector<std::string>{});
  EXPECT_TRUE(cache.has_case_twins(host_, lists));
  make_directory("other");
  for (const char* name : {"area1.lst", "AREA2.LST", "area10.lst"})
    make_file(std::string("other/") + name);
  EXPECT_FALSE(cache.has_case_twins(host_, at("other")));
  EXPECT_FALSE(cache.has_case_twins(host_, at("missing")));
  std::string entry;
  ASSERT_EQ(cache.find(host_, lists, "aREA1.lST", &entry), DirectoryCache::Found::kEntry);
  EXPECT_EQ(entry, "AREA1.LST");
  ASSERT_EQ(cache.find(host_, lists, "area1.lst", &entry), DirectoryCache::Found::kEntry);
  EXPECT_EQ(entry, "area1.lst");
}

}  // namespace
}  // namespace veskar
