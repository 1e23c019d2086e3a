// Fault injection over a whole run of the example board, in process, through the files
// layer's host seam: every host call of the run in turn fails with each failure class, and
// the run must stop with the error that the kind of call and the class give, by the literal
// table below, leave the old bulletin byte for byte (or the complete new one after a run that
// ended normally), and leave no temporary file and no descriptor behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/fake_terminal.h"
#include "files/fake_host.h"
#include "files/files_state.h"
#include "files/host.h"
#include "run/fake_process_host.h"
#include "run/process.h"
#include "run/process_host.h"
#include "run/run.h"
#include "run/statistics_run.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

namespace fs = std::filesystem;

const std::string kOldBulletin = "the old bulletin\r\n";

enum class Fault { kNoSpace, kShort, kIo, kAccess, kMissing };
constexpr Fault kFaults[] = {Fault::kNoSpace, Fault::kShort, Fault::kIo, Fault::kAccess,
                             Fault::kMissing};

const char* fault_name(Fault f) {
  switch (f) {
    case Fault::kNoSpace:
      return "ENOSPC";
    case Fault::kShort:
      return "short";
    case Fault::kIo:
      return "EIO";
    case Fault::kAccess:
      return "EACCES";
    case Fault::kMissing:
      return "ENOENT";
  }
  return "?";
}

int fault_errno(Fault f) {
  switch (f) {
    case Fault::kNoSpace:
      return ENOSPC;
    case Fault::kIo:
      return EIO;
    case Fault::kAccess:
      return EACCES;
    default:
      return ENOENT;
  }
}

// What a host call was for, from its name and the file it touched.
std::string kind_of(const FakeHost::Call& call, const std::string& board) {
  const std::string& p = call.path;
  const auto has = [&](const char* part) { return p.find(part) != std::string::npos; };
  std::string role = "other";
  if (p == board) {
    role = "directory";
  } else if (p == board + "/LISTS") {
    role = "listings";
  } else if (has("VESKAR.CFG")) {
    role = "config";
  } else if (has("FAREA.DAT")) {
    role = "database";
  } else if (has(".LST")) {
    role = "listing";
  } else if (has(".tmp") || has(FakeHost::kUnnamed)) {
    role = "temporary";
  } else if (has("BULLETIN.BBS")) {
    role = "bulletin";
  }
  return std::string(call.name()) + " " + role;
}

// The outcome of each kind of call failing with each class: the exit status, and whether the
// old bulletin stays (true) or the new one is in place (false). A kind missing from the table
// is a failure of the test: every call the run makes must have its row.
struct Outcome {
  int status;
  bool old_bulletin;
};

// The classes of a failed transfer or a refused call on a disk: a full disk is 61, a device
// failure 57, a refusal 75 (a vanished file is refused too).
const std::map<Fault, Outcome> kTransfer = {{Fault::kNoSpace, {61, true}},
                                            {Fault::kIo, {57, true}},
                                            {Fault::kAccess, {75, true}},
                                            {Fault::kMissing, {75, true}}};
// An input file's open: file not found is 53, access denied 75, the device conditions as
// anywhere.
const std::map<Fault, Outcome> kInputOpen = {{Fault::kNoSpace, {61, true}},
                                             {Fault::kIo, {57, true}},
                                             {Fault::kAccess, {75, true}},
                                             {Fault::kMissing, {53, true}}};
// A call whose failure the run gets over: the listing of a directory stands in for a lookup
// that failed, a temporary file that cannot be removed is left to the next abandon.
const std::map<Fault, Outcome> kGetsOver = {{Fault::kNoSpace, {0, false}},
                                            {Fault::kIo, {0, false}},
                                            {Fault::kAccess, {0, false}},
                                            {Fault::kMissing, {0, false}}};
// The bulletin as it stands is looked at: one that seems gone is made anew.
const std::map<Fault, Outcome> kSeemsGone = {{Fault::kNoSpace, {61, true}},
                                             {Fault::kIo, {57, true}},
                                             {Fault::kAccess, {75, true}},
                                             {Fault::kMissing, {0, false}}};
// The working directory or the root of C: cannot be had: a relative name is on a drive
// without a current directory.
const std::map<Fault, Outcome> kNoDrive = {{Fault::kNoSpace, {68, true}},
                                           {Fault::kIo, {68, true}},
                                           {Fault::kAccess, {68, true}},
                                           {Fault::kMissing, {68, true}}};

// The same errors once the new bulletin is in place.
std::map<Fault, Outcome> committed(std::map<Fault, Outcome> rows) {
  for (auto& row : rows) row.second.old_bulletin = false;
  return rows;
}

std::map<Fault, Outcome> with_short(std::map<Fault, Outcome> rows, Outcome short_outcome) {
  rows[Fault::kShort] = short_outcome;
  return rows;
}

const std::map<std::string, std::map<Fault, Outcome>>& table() {
  static const std::map<std::string, std::map<Fault, Outcome>> t = {
      {"getcwd other", kNoDrive},
      {"stat other", kNoDrive},
      {"lstat other", kGetsOver},
      {"lstat directory", kGetsOver},
      // A directory that cannot be listed is searched name by name instead.
      {"list_directory other", kGetsOver},
      {"list_directory directory", kGetsOver},
      {"lstat config", kGetsOver},
      {"lstat database", kGetsOver},
      {"lstat listing", kGetsOver},
      {"open config", kInputOpen},
      {"fstat config", kTransfer},
      // A read that comes up short is read again: nothing is lost.
      {"read config", with_short(kTransfer, {0, false})},
      {"close config", kTransfer},
      {"open database", kInputOpen},
      {"fstat database", kTransfer},
      // A read of many records that fails is made again for one record alone.
      {"pread database", with_short(kGetsOver, {0, false})},
      // The database is closed after the bulletin is committed.
      {"close database", committed(kTransfer)},
      // A listing is opened in its directory, held open from the first listing to the end of
      // the run; a directory that cannot be held has its listings opened by their whole paths,
      // and so does an open in it that fails, which stands or falls with that open (below).
      {"open listings", kGetsOver},
      {"open_at listing", kInputOpen},
      {"close listings", kGetsOver},
      {"fstat listing", kTransfer},
      {"read listing", with_short(kTransfer, {0, false})},
      {"close listing", kTransfer},
      // The old bulletin: links followed, looked up, checked, opened to see that it may be
      // written. A bulletin that seems gone is made anew.
      // The same kind of call twice: the name's lookup, then the look at what stands there.
      {"lstat bulletin #1", kGetsOver},
      {"lstat bulletin #2", kSeemsGone},
      // The commit's lock is the bulletin's own file's, opened for it and looked at before and
      // after the lock is taken: a bulletin that cannot be looked at, opened or locked there
      // (a file system that refuses the lock) is committed unlocked, and a look that fails
      // after the lock looks again.
      {"lstat bulletin #3", kGetsOver},
      {"open bulletin #2", kGetsOver},
      {"fstat bulletin #2", kGetsOver},
      {"try_lock bulletin", kGetsOver},
      {"lstat bulletin #4", kGetsOver},
      // Its close gives the lock back after the directory's flush: nothing is lost.
      {"close bulletin #2", kGetsOver},
      // ... and last, under the commit's lock just before the rename, whether what stands
      // there now (another run may have renamed its own in) is a file that may be replaced:
      // one that cannot be looked at is refused, and kept ...
      {"lstat bulletin #5",
       {{Fault::kNoSpace, {75, true}},
        {Fault::kIo, {75, true}},
        {Fault::kAccess, {75, true}},
        {Fault::kMissing, {75, true}}}},
      // ... and so is one that this user may not be told to write.
      {"access bulletin #2", kTransfer},
      {"stat bulletin", kSeemsGone},
      // Whether the bulletin may be written, asked without writing: refused as its open would
      // be refused.
      {"access bulletin", kInputOpen},
      // A directory that takes no new file has the bulletin written in place.
      {"access directory", kGetsOver},
      {"open bulletin", kInputOpen},
      {"fstat bulletin", kTransfer},
      {"close bulletin", kTransfer},
      // The temporary file: a directory that refuses it has the bulletin written in place; any
      // other refusal of the creation is 67.
      // An unnamed file that the directory will not make for another reason is made with
      // a name instead.
      {"open temporary",
       {{Fault::kNoSpace, {61, true}},
        {Fault::kIo, {57, true}},
        {Fault::kAccess, {0, false}},
        {Fault::kMissing, {0, false}}}},
      // The unnamed file is named just before the rename.
      {"link_unnamed temporary", kTransfer},
      {"fchown temporary", kGetsOver},  // the owner is kept where the user may
      {"fchmod temporary", kTransfer},
      // A short write is a full disk.
      {"write temporary", with_short(kTransfer, {61, true})},
      {"fsync temporary", kTransfer},
      // The unnamed file is closed after the rename, its bytes flushed before it: a failing
      // close is told, with the new bulletin in place.
      {"close temporary", committed(kTransfer)},
      {"rename temporary", kTransfer},
      // The directory is opened for its flush before the rename: one that cannot be opened is
      // not flushed, and the bulletin is committed all the same. Its flush fails after the
      // rename, with the new bulletin in place; its close changes nothing.
      {"open directory", kGetsOver},
      {"fsync directory", committed(kTransfer)},
      {"close directory", kGetsOver},
  };
  return t;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

int open_descriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

class WholeRunFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("veskar-faults");
    dir_ = temp_->path();
    expected_ = read_file(fs::path(VESKAR_SOURCE_DIR) / "examples/board/EXPECTED.BBS");
  }
  void TearDown() override { temp_.reset(); }

  // A fresh copy of the example board with an old bulletin in place; with lower_case, its
  // listings stored under lower-case names, found through their directory's listing.
  fs::path fresh_board(bool lower_case = false) {
    const fs::path board = dir_ / "board";
    fs::remove_all(board);
    fs::copy(fs::path(VESKAR_SOURCE_DIR) / "examples/board", board, fs::copy_options::recursive);
    std::ofstream(board / "BULLETIN.BBS", std::ios::binary) << kOldBulletin;
    if (lower_case) {
      for (const std::string& name : names_in(board / "LISTS")) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        fs::rename(board / "LISTS" / name, board / "LISTS" / lower);
      }
    }
    return board;
  }

  // One run in process, with `arrange` setting the faults and the read-ahead run as `mode`
  // says; gives the exit status, and what the run wrote to standard error in *error when asked.
  template <typename Arrange>
  int run(const fs::path& board, FakeHost& fake, Arrange arrange, std::string* error = nullptr,
          ReadAheadMode mode = {}) {
    fake.cwd = board.string();
    arrange(fake);
    FakeTerminal terminal(false, false);
    veskar::Run one(fake, terminal, mode);
    FakeProcessHost process;
    const int status = run_to_end(one, process, &statistics_run);
    if (error != nullptr) *error = terminal.error;
    return status;
  }

  // What a run leaves and shows.
  struct Seen {
    int status;
    std::string error;
    std::string bulletin;
    std::vector<std::string> names;
    bool operator==(const Seen&) const = default;
  };
  // A run with the read-ahead stepped in the run's thread, its workers' calls made through
  // `ahead`; without `ahead`, a run without read-ahead.
  Seen outcome(FakeHost* ahead, bool lower_case) {
    const fs::path board = fresh_board(lower_case);
    FakeHost fake;
    ReadAheadMode mode;
    if (ahead != nullptr) mode = ReadAheadMode{.how = ReadAheadMode::How::kStepped, .host = ahead};
    Seen seen;
    seen.status = run(
        board, fake, [](FakeHost&) {}, &seen.error, mode);
    seen.bulletin = read_file(board / "BULLETIN.BBS");
    seen.names = names_in(board);
    return seen;
  }

  std::optional<testing::TemporaryDirectory> temp_;
  fs::path dir_;
  std::string expected_;
};

TEST_F(WholeRunFaults, EveryCallFailsInTurnWithEachClass) {
  // The run as it goes without a fault: its calls, in order.
  std::vector<FakeHost::Call> calls;
  {
    const fs::path board = fresh_board();
    FakeHost fake;
    ASSERT_EQ(run(board, fake, [](FakeHost&) {}), 0);
    ASSERT_EQ(read_file(board / "BULLETIN.BBS"), expected_);
    calls = fake.calls;
  }
  const int descriptors = open_descriptors();
  const std::string board_path = (dir_ / "board").string();
  const std::vector<std::string> board_names = names_in(fresh_board());
  int tried = 0;
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const FakeHost::Call& call = calls[i];
    // getenv and getpid cannot fail.
    if (call.kind == HostCall::kGetenv || call.kind == HostCall::kGetpid) continue;
    // A kind that the run makes more than once for different ends has a row for each, by its
    // place among the calls of that kind ("lstat bulletin #2").
    std::string kind = kind_of(call, board_path);
    const std::string numbered = kind + " #" + std::to_string(++seen[kind]);
    if (table().count(numbered) != 0) kind = numbered;
    const auto row = table().find(kind);
    if (row == table().end()) {
      ADD_FAILURE() << "call " << i << " (" << call.name() << " " << call.path
                    << "): no row for its kind \"" << kind << "\"";
      continue;
    }
    const bool transfer = host_call_transfers(call.kind);
    for (const Fault fault : kFaults) {
      if (fault == Fault::kShort && !transfer) continue;
      const auto expected = row->second.find(fault);
      ASSERT_NE(expected, row->second.end()) << kind << " " << fault_name(fault);
      const fs::path board = fresh_board();
      FakeHost fake;
      const int status = run(board, fake, [&](FakeHost& f) {
        if (fault == Fault::kShort) {
          f.shorten_call(i, 1);
        } else {
          f.fail_call(i, fault_errno(fault));
          // An open in a held directory that fails is made again by the whole path: that open
          // fails too, as the host would fail it.
          if (call.kind == HostCall::kOpenAt)
            f.fail(HostCall::kOpen, fault_errno(fault), call.path);
        }
      });
      ++tried;
      const std::string bulletin = read_file(board / "BULLETIN.BBS");
      const char* left = bulletin == kOldBulletin ? "old" : bulletin == expected_ ? "new" : "other";
      const bool old_wanted = expected->second.status != 0 && expected->second.old_bulletin;
      if (status != expected->second.status || left != std::string(old_wanted ? "old" : "new")) {
        ADD_FAILURE() << "call " << i << " " << kind << " (" << call.path << "), "
                      << fault_name(fault) << ": status " << status << " and the " << left
                      << " bulletin; the table wants " << expected->second.status << " and the "
                      << (old_wanted ? "old" : "new");
      }
      EXPECT_EQ(names_in(board), board_names) << "call " << i << " " << kind;
      EXPECT_EQ(open_descriptors(), descriptors);
    }
  }
  EXPECT_GT(tried, 100);
}

// The read-ahead's workers make their calls at fixed points when it is stepped: each of them
// fails in turn, with each class and with those of a process short of descriptors or memory,
// and the run shows and leaves exactly what it does without read-ahead. On the example board,
// and on one with its listings stored in lower case, found through their directory's listing.
TEST_F(WholeRunFaults, EveryCallOfTheReadAheadFailsInTurnAndTheRunStaysTheSame) {
  for (const bool lower_case : {false, true}) {
    SCOPED_TRACE(lower_case ? "listings in lower case" : "the example board");
    const Seen without = outcome(nullptr, lower_case);
    ASSERT_EQ(without.status, 0) << without.error;
    ASSERT_EQ(without.bulletin, expected_);
    std::vector<FakeHost::Call> calls;
    {
      FakeHost ahead(posix_host());
      EXPECT_EQ(outcome(&ahead, lower_case), without);
      calls = ahead.calls;
    }
    // The workers read the database and opened the listings.
    const auto made = [&](HostCall kind, const std::string& part) {
      return std::count_if(calls.begin(), calls.end(), [&](const FakeHost::Call& c) {
        return c.kind == kind && c.path.find(part) != std::string::npos;
      });
    };
    EXPECT_GT(made(HostCall::kPread, ""), 0);
    EXPECT_GE(made(HostCall::kOpenAt, lower_case ? ".lst" : ".LST"), 10);
    if (lower_case) {
      EXPECT_GT(made(HostCall::kListDirectory, "LISTS"), 0);
    }
    const int descriptors = open_descriptors();
    const int errors[] = {ENOSPC, EIO, EACCES, ENOENT, EMFILE, ENFILE, ENOMEM, EAGAIN};
    int tried = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const FakeHost::Call& call = calls[i];
      const bool transfer = call.kind == HostCall::kRead || call.kind == HostCall::kPread;
      for (int fault = -1; fault < static_cast<int>(std::size(errors)); ++fault) {
        if (fault < 0 && !transfer) continue;  // -1: the transfer comes up short
        FakeHost ahead(posix_host());
        if (fault < 0) {
          ahead.shorten_call(i, 1);
        } else {
          ahead.fail_call(i, errors[fault]);
        }
        const Seen seen = outcome(&ahead, lower_case);
        ++tried;
        EXPECT_EQ(seen, without) << "call " << i << " (" << call.name() << " " << call.path << ") "
                                 << (fault < 0 ? "short" : std::strerror(errors[fault]))
                                 << ": status " << seen.status << ", " << seen.error;
        EXPECT_EQ(open_descriptors(), descriptors);
      }
    }
    EXPECT_GT(tried, 100);
  }
}

// The listings' directory that cannot be held changes nothing that a run does or shows: each
// listing is opened by its whole path instead, and the run reads, writes and reports exactly
// what it does when the directory is held, on a board that runs to its end and on one that
// stops at a missing listing, with and without the read-ahead. Whatever a run opened through
// the host is closed by its end, the directory too.
TEST_F(WholeRunFaults, AListingsDirectoryThatCannotBeHeldChangesNothing) {
  struct Board {
    const char* name;
    bool lower_case;
    const char* missing;  // a listing removed, or nullptr
  };
  const Board boards[] = {{"the example board", false, nullptr},
                          {"listings in lower case", true, nullptr},
                          {"a missing listing", false, "LISTS/GAMES.LST"}};
  for (const Board& b : boards) {
    for (const bool stepped : {false, true}) {
      SCOPED_TRACE(std::string(b.name) + (stepped ? ", read ahead" : ""));
      // What a run shows and leaves, and its reads and writes in order, with the listings'
      // directory failing to open with `error` (0: held).
      const auto run_with = [&](int error) {
        const fs::path board = fresh_board(b.lower_case);
        if (b.missing != nullptr) fs::remove(board / b.missing);
        const std::string lists = (board / "LISTS").string();
        FakeHost fake;
        FakeHost ahead(posix_host());
        ReadAheadMode mode;
        if (stepped) mode = ReadAheadMode{.how = ReadAheadMode::How::kStepped, .host = &ahead};
        Seen seen;
        seen.status = run(
            board, fake,
            [&](FakeHost& f) {
              // The directory's open comes before every listing's.
              if (error == 0) return;
              f.fail(HostCall::kOpen, error, lists);
              ahead.fail(HostCall::kOpen, error, lists);
            },
            &seen.error, mode);
        seen.bulletin = read_file(board / "BULLETIN.BBS");
        seen.names = names_in(board);
        EXPECT_TRUE(fake.open_descriptors().empty()) << fake.open_descriptors().front();
        EXPECT_TRUE(ahead.open_descriptors().empty()) << ahead.open_descriptors().front();
        // The run's own calls and the read-ahead's, one after the other.
        const auto trace = [&](const std::set<HostCall>& kinds) {
          std::vector<std::string> calls = fake.trace(kinds);
          for (std::string& call : ahead.trace(kinds)) calls.push_back("ahead " + call);
          return calls;
        };
        const std::vector<std::string> opens_at = trace({HostCall::kOpenAt});
        EXPECT_EQ(opens_at.empty(), error != 0) << opens_at.size() << " listings opened in it";
        return std::make_pair(
            seen, trace({HostCall::kRead, HostCall::kPread, HostCall::kWrite, HostCall::kFstat}));
      };
      const auto held = run_with(0);
      EXPECT_EQ(held.first.status, b.missing != nullptr ? 53 : 0) << held.first.error;
      for (const int error : {EMFILE, EACCES, ENOENT}) {
        SCOPED_TRACE(std::strerror(error));
        const auto not_held = run_with(error);
        EXPECT_EQ(not_held.first, held.first);
        EXPECT_EQ(not_held.second, held.second);
      }
    }
  }
}

}  // namespace
}  // namespace veskar
