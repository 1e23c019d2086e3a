#include "files/locate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "base/error.h"
#include "files/channel_fixture_for_tests.h"
#include "files/channels.h"
#include "files/fake_host.h"
#include "files/host.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

// A board's directory of the test's own as drive C:'s working directory, with LISTS holding
// one listing stored as the name rules spell it and one stored in lower case, and drive D:
// mapped to a directory that does not exist.
class LocateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("veskar-locate");
    top_ = temp_->path();
    temp_->write("LISTS/AREA1.LST", "1\r\n");
    temp_->write("LISTS/area2.lst", "2\r\n");
    host_.cwd = top_;
    host_.environment["VESKAR_DRIVE_D"] = at("missing");
    drives_ = drives_from_host(host_);
  }
  void TearDown() override { temp_.reset(); }

  std::string at(const std::string& relative) const { return top_ + "/" + relative; }
  // How often the LISTS directory has been listed.
  std::size_t lists_listed() const {
    std::size_t n = 0;
    for (const std::string& call : host_.trace({HostCall::kListDirectory})) {
      if (call == "list_directory " + at("LISTS")) ++n;
    }
    return n;
  }

  std::optional<testing::TemporaryDirectory> temp_;
  std::string top_;
  FakeHost host_;
  DriveMap drives_;
};

// How each kind of lookup finds a name, and what a stat of it as an input open reaches it
// finds: the exact spelling first while the directory is unlisted, then the listing's.
TEST_F(LocateTest, WhereANameLands) {
  enum class Look { kFresh, kListings, kExactFirst };
  struct Case {
    const char* note;
    Look look;
    const char* name;
    const char* located;  // the host path that locate gives, below the board
    bool exact_first;
    std::size_t listed_by_locate;  // listings of LISTS that locate took
    int stat;                      // what stat_located gives
    const char* stated;            // the host path after it
    std::size_t listed_by_stat;
  };
  const Case cases[] = {
      {"stored as spelt: found with no listing", Look::kExactFirst, "LISTS\\AREA1.LST",
       "LISTS/AREA1.LST", true, 0, 0, "LISTS/AREA1.LST", 0},
      {"stored in lower case: the listing's spelling after ENOENT", Look::kExactFirst,
       "lists\\area2.lst", "LISTS/AREA2.LST", true, 0, 0, "LISTS/area2.lst", 1},
      {"missing under every spelling: kept as resolved", Look::kExactFirst, "LISTS\\AREA3.LST",
       "LISTS/AREA3.LST", true, 0, -ENOENT, "LISTS/AREA3.LST", 1},
      {"the records open: listings kept, no exact spelling first", Look::kListings,
       "LISTS\\AREA2.LST", "LISTS/area2.lst", false, 1, 0, "LISTS/area2.lst", 0},
      {"the output plan's fresh look: lstat, then the listing", Look::kFresh, "LISTS\\AREA2.LST",
       "LISTS/area2.lst", false, 1, 0, "LISTS/area2.lst", 0},
      {"a fresh look at a name stored as spelt lists nothing", Look::kFresh, "LISTS\\AREA1.LST",
       "LISTS/AREA1.LST", false, 0, 0, "LISTS/AREA1.LST", 0},
      {"a new file's name stays in upper case", Look::kFresh, "LISTS\\new.bbs", "LISTS/NEW.BBS",
       false, 1, -ENOENT, "LISTS/NEW.BBS", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    host_.calls.clear();
    DirectoryCache listings;
    const NameLookup lookup{host_, drives_, c.look == Look::kFresh ? nullptr : &listings,
                            c.look == Look::kExactFirst};
    Located where = locate(c.name, lookup);
    EXPECT_EQ(where.device, nullptr);
    EXPECT_EQ(where.host_path, at(c.located));
    EXPECT_EQ(where.exact_first, c.exact_first);
    EXPECT_EQ(where.missing_drive, Cause::kNone);
    EXPECT_EQ(lists_listed(), c.listed_by_locate);
    const std::optional<Located> quiet = locate_quietly(c.name, lookup);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->resolved, where.resolved);
    EXPECT_EQ(quiet->host_path, where.host_path);
    host_.calls.clear();
    HostStat st;
    EXPECT_EQ(stat_located(where, lookup, &st), c.stat);
    EXPECT_EQ(where.host_path, at(c.stated));
    EXPECT_EQ(lists_listed(), c.listed_by_stat);
  }
}

// Whether a host path was made by C: as the host's root, no mapping moving it: the diagnostic
// then names VESKAR_DRIVE_C.
TEST_F(LocateTest, SaysWhenCAsTheHostsRootMadeThePath) {
  const NameLookup by_default{host_, drives_, nullptr, false};
  EXPECT_TRUE(locate("C:\\BBS\\LISTS\\A.LST", by_default).default_drive_c);
  EXPECT_TRUE(locate("LISTS\\AREA1.LST", by_default).default_drive_c);
  EXPECT_FALSE(locate("D:\\A.LST", by_default).default_drive_c);  // no host path at all
  FakeHost mapped_host;
  mapped_host.cwd = top_;
  mapped_host.environment["VESKAR_DRIVE_C"] = top_;
  const DriveMap mapped = drives_from_host(mapped_host);
  const NameLookup lookup{mapped_host, mapped, nullptr, false};
  const Located where = locate("C:\\LISTS\\AREA1.LST", lookup);
  EXPECT_EQ(where.host_path, at("LISTS/AREA1.LST"));
  EXPECT_FALSE(where.default_drive_c);
}

// The second spelling is had once: the directory is listed at the first name not stored as
// spelt, and every later name in it goes by that listing.
TEST_F(LocateTest, TheSecondSpellingListsTheDirectoryOnce) {
  DirectoryCache listings;
  const NameLookup lookup{host_, drives_, &listings, true};
  Located second = locate("LISTS\\AREA2.LST", lookup);
  EXPECT_TRUE(respell(second, lookup));
  EXPECT_EQ(second.host_path, at("LISTS/area2.lst"));
  EXPECT_FALSE(respell(second, lookup));  // no third spelling
  Located first = locate("LISTS\\AREA1.LST", lookup);
  EXPECT_FALSE(first.exact_first);
  EXPECT_EQ(first.host_path, at("LISTS/AREA1.LST"));
  EXPECT_FALSE(respell(first, lookup));
  Located again = locate("LISTS\\AREA2.LST", lookup);
  EXPECT_FALSE(again.exact_first);
  EXPECT_EQ(again.host_path, at("LISTS/area2.lst"));
  EXPECT_EQ(lists_listed(), 1u);
}

// A listing that the host finds no memory for is the memory refused, not a name that seems
// missing for want of the lower-case spelling; a look ahead leaves the directory to the run.
TEST_F(LocateTest, ADirectoryListingShortOfMemoryIsMemoryRefused) {
  DirectoryCache listings;
  std::string entry;
  host_.fail(HostCall::kListDirectory, ENOMEM);
  EXPECT_EQ(listings.find(host_, at("LISTS"), "AREA2.LST", &entry, true),
            DirectoryCache::Found::kUnlisted);
  host_.fail(HostCall::kListDirectory, ENOMEM);
  EXPECT_THROW(listings.find(host_, at("LISTS"), "AREA2.LST", &entry), std::bad_alloc);
  EXPECT_FALSE(listings.looked_in(at("LISTS")));
  EXPECT_EQ(listings.find(host_, at("LISTS"), "AREA2.LST", &entry), DirectoryCache::Found::kEntry);
  EXPECT_EQ(entry, "area2.lst");
}

TEST_F(LocateTest, DeviceWordsLookUpNothing) {
  struct Case {
    const char* name;
    DeviceWord word;
  };
  const Case cases[] = {
      {"LPT1:", DeviceWord::kLpt1},
      {"kybd:anything", DeviceWord::kKybd},  // whatever follows the colon
      {"Pipe:", DeviceWord::kPipe},          // a word with nothing behind it here
  };
  const NameLookup lookup{host_, drives_, nullptr, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.calls.clear();
    for (const std::optional<Located>& where :
         {std::optional<Located>(locate(c.name, lookup)), locate_quietly(c.name, lookup)}) {
      ASSERT_TRUE(where);
      ASSERT_NE(where->device, nullptr);
      EXPECT_EQ(where->device->id, c.word);
      EXPECT_EQ(where->resolved, "");
      EXPECT_FALSE(where->host_path);
    }
    EXPECT_TRUE(host_.calls.empty());
  }
}

TEST_F(LocateTest, AMissingDriveReachesNoHostPathAndItsOpenIsRefusedByMode) {
  struct Case {
    const char* name;
    Cause cause;
  };
  const Case cases[] = {
      {"Q:\\X.LST", Cause::kNoSuchDrive},
      {"d:\\x.lst", Cause::kDriveNotADirectory},  // VESKAR_DRIVE_D names no directory
  };
  const NameLookup lookup{host_, drives_, nullptr, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Located where = locate(c.name, lookup);
    EXPECT_FALSE(where.host_path);
    EXPECT_EQ(where.missing_drive, c.cause);
    for (const bool output : {false, true}) {
      const OpenRefusal refusal = missing_drive_refusal(where, c.name, output);
      EXPECT_EQ(error_number(refusal.code), output ? 67 : 53);
      EXPECT_EQ(refusal.context.operation, Operation::kOpen);
      EXPECT_EQ(refusal.context.given_name, c.name);
      EXPECT_EQ(refusal.context.resolved_name, where.resolved);
      EXPECT_EQ(refusal.context.host_path, "");
      EXPECT_EQ(refusal.context.host_errno, 0);
      EXPECT_EQ(refusal.context.cause, c.cause);
      try {
        refuse_missing_drive(where, c.name, output);
        ADD_FAILURE() << "not refused";
      } catch (const Error& e) {
        EXPECT_EQ(e.code, refusal.code);
        EXPECT_EQ(e.context.resolved_name, refusal.context.resolved_name);
        EXPECT_EQ(e.context.cause, c.cause);
      }
    }
  }
}

// locate raises what the name rules raise, with their context; locate_quietly gives no value;
// neither asks the host anything.
TEST_F(LocateTest, NameErrorsRaisedOrQuiet) {
  std::string too_long = "\\";
  for (int i = 0; i < 15; ++i) too_long += "ABCDEFGH\\";  // 3 + 15 * 9 bytes resolved
  too_long += "X";
  struct Case {
    std::string name;
    int error;
    Cause cause;
  };
  const Case cases[] = {
      {"BAD*.LST", 64, Cause::kNone},
      {"\\..", 64, Cause::kNone},  // above the root
      {too_long, 64, Cause::kNameTooLong},
      {"Q:X.LST", 68, Cause::kNoSuchDrive},  // relative, on a drive that is not there
      {"D:X.LST", 68, Cause::kDriveNotADirectory},
  };
  DirectoryCache listings;
  const NameLookup lookup{host_, drives_, &listings, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.calls.clear();
    try {
      locate(c.name, lookup);
      ADD_FAILURE() << "not raised";
    } catch (const Error& e) {
      EXPECT_EQ(error_number(e.code), c.error);
      EXPECT_EQ(e.context.operation, Operation::kResolve);
      EXPECT_EQ(e.context.given_name, c.name);
      EXPECT_EQ(e.context.cause, c.cause);
    }
    EXPECT_FALSE(locate_quietly(c.name, lookup));
    EXPECT_TRUE(host_.calls.empty());
  }
}

TEST_F(LocateTest, TheFailureClassAtAPath) {
  struct Case {
    int error;
    const char* path;  // below the board
    Failure failure;
  };
  const Case cases[] = {
      {ENOENT, "LISTS/AREA3.LST", Failure::kFileNotFound},  // its directory is there
      {ENOENT, "NODIR/X.LST", Failure::kPathNotFound},
      {ENOENT, "LISTS/AREA1.LST/X", Failure::kPathNotFound},  // its "directory" is a file
      {EACCES, "NODIR/X.LST", Failure::kAccessDenied},        // only ENOENT looks further
      {EMFILE, "LISTS/AREA3.LST", Failure::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(failure_at(host_, c.error, at(c.path)), c.failure);
  }
}

// The board checker's look at an input finds each listing as the run's open does, through
// the listings that the run keeps: one listing of the directory for every lower-case name.
class LocateInputTest : public ChannelFixture {};

TEST_F(LocateInputTest, FindsListingsAsTheRunDoesWithOneListingOfTheirDirectory) {
  std::filesystem::create_directory(path("LISTS"));
  for (int i = 1; i <= 5; ++i) write_file("LISTS/area" + std::to_string(i) + ".lst", "X\r\n");
  write_file("LISTS/AREA6.LST", "X\r\n");
  std::filesystem::create_directory(path("LISTS/area7.lst"));
  write_file("DB.DAT", "");
  open_records_read_only(files_, "DB.DAT", 1, 1280);
  const std::size_t before = board_.calls.size();
  for (int i = 1; i <= 8; ++i) {
    const Bytes name = "LISTS\\AREA" + std::to_string(i) + ".LST";
    SCOPED_TRACE(name);
    const InputLook look = locate_input(files_, name);
    ASSERT_TRUE(look.where.host_path);
    std::string expected = path("LISTS/area" + std::to_string(i) + ".lst");
    if (i >= 6) expected = path("LISTS/AREA" + std::to_string(i) + ".LST");
    if (i == 7) expected = path("LISTS/area7.lst");
    EXPECT_EQ(*look.where.host_path, expected);
    EXPECT_EQ(look.found.has_value(), i != 8);
    if (i == 7) {
      EXPECT_TRUE(S_ISDIR(look.found->mode));
    }
    if (i <= 6) {
      // The run's own open reaches the same file.
      open_channel(files_, name, 3, Mode::kInput);
      EXPECT_EQ(read_line(files_, 3), "X");
      close_channels(files_, {3});
    }
  }
  std::size_t listed = 0;
  for (std::size_t i = before; i < board_.calls.size(); ++i) {
    if (board_.calls[i].kind == HostCall::kListDirectory) ++listed;
  }
  EXPECT_EQ(listed, 1u);
  // A device word is looked at no further.
  EXPECT_NE(locate_input(files_, "LPT1:").where.device, nullptr);
  close_channels(files_, {1});
}

// A Located filled in again, as an open after another fills in its own, holds what a new one
// would: nothing is left of the name before, whichever kind either name is.
TEST_F(LocateTest, ALocatedFilledInAgainHoldsWhatANewOneHolds) {
  const char* const names[] = {"LISTS\\AREA1.LST", "LPT1:", "A", "D:\\X.LST", "lists\\area2.lst"};
  for (const char* before : names) {
    for (const char* name : names) {
      SCOPED_TRACE(std::string(before) + " then " + name);
      const NameLookup lookup{host_, drives_, nullptr, false};
      Located kept = locate(before, lookup);
      locate_name_into(kept, name, drives_.state);
      const Located fresh = locate_name(name, drives_.state);
      EXPECT_EQ(kept.device, fresh.device);
      EXPECT_EQ(kept.resolved, fresh.resolved);
      EXPECT_EQ(kept.host_path, fresh.host_path);
      EXPECT_EQ(kept.missing_drive, fresh.missing_drive);
      EXPECT_EQ(kept.exact_first, fresh.exact_first);
      EXPECT_EQ(kept.default_drive_c, fresh.default_drive_c);
    }
  }
  // A name refused leaves no part of itself behind.
  Located kept = locate_name("LISTS\\AREA1.LST", drives_.state);
  EXPECT_THROW(locate_name_into(kept, "LISTS\\BAD*.LST", drives_.state), Error);
  EXPECT_EQ(kept.resolved, "");
}

}  // namespace
}  // namespace veskar
