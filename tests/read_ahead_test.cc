// The read-ahead of listings changes nothing that a run shows: the same report, the same
// bulletin and the same files with it on and off (VESKAR_READ_AHEAD=0), and a FIFO listing is
// opened by the run in its turn, never early.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/sanitizers.h"

namespace veskar::testing {
namespace {

const std::string kOldBulletin = "the old bulletin\r\n";
constexpr int kAreas = 40;

std::string listing(int files, int size_each, const std::string& line_end = "\r\n") {
  std::string text;
  for (int i = 1; i <= files; ++i)
    text +=
        listing_entry("FILE" + std::to_string(i) + ".ZIP", std::to_string(size_each)) + line_end;
  return text;
}

// What a run showed.
struct Seen {
  RunResult result;
  std::string bulletin;
  std::vector<std::string> entries;
};

// The cores this process may run on, as the run counts them for its workers.
int usable_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
}

bool may_run_on_cores_0_and_1() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return ::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_ISSET(0, &cores) &&
         CPU_ISSET(1, &cores);
}

class ReadAheadTest : public ::testing::Test {
 protected:
  // Areas of every kind that a listing can be: plain ones, a FIFO at area 5, one of line feeds
  // alone, one much longer than what is read ahead, one stored in lower case, an empty one,
  // one cut short by Ctrl-Z, and from area 13 long ones that a worker cannot tally to the end.
  // `broken` puts the listing of that area wrong (a missing file, a directory), with `how`.
  void make_board(int broken = 0, const std::string& how = "") {
    board.plain_config("Read-Ahead Board");
    ::mkdir(board.path("LISTS").c_str(), 0777);
    ::mkfifo(board.path("LISTS/FIFO.LST").c_str(), 0666);
    ::mkdir(board.path("LISTS/ADIR.LST").c_str(), 0777);
    board.write("LISTS/LF.LST", listing(4, 100, "\n"));
    board.write("LISTS/BIG.LST", listing(6000, 12345));  // about 360 KB
    board.write("LISTS/lower.lst", listing(3, 7));
    board.write("LISTS/EMPTY.LST", "");
    board.write("LISTS/ZED.LST", listing(2, 5) + "\x1a" + listing(9, 9));
    // Longer than a block, each with the byte that needs a rule of its own far into it, after
    // a worker has tallied many lines: a NUL, a lone LF, a size that only the full parse reads.
    // And one with a heading, continuation lines and no line end at its very end.
    const std::string many = listing(3000, 777);
    board.write("LISTS/BIGNUL.LST", many + std::string("A\0B\r\n", 5) + many);
    board.write("LISTS/BIGLF.LST", many + "A\nB\r\n" + many);
    board.write("LISTS/BIGODD.LST", many + listing_entry("ODD.ZIP", "12.5") + "\r\n" + many);
    board.write("LISTS/BIGHEAD.LST", "--- Files of this area ---\r\n" + many +
                                         std::string(34, ' ') + "continued\r\n" + many +
                                         listing_entry("LAST.ZIP", "99"));
    std::string db;
    for (int area = 1; area <= kAreas; ++area) {
      std::string path = "LISTS\\A" + std::to_string(area) + ".LST";
      const std::vector<std::string> special = {"",
                                                "",
                                                "LISTS\\LF.LST",
                                                "LISTS\\BIG.LST",
                                                "LISTS\\LOWER.LST",
                                                "LISTS\\FIFO.LST",
                                                "LISTS\\EMPTY.LST",
                                                "LISTS\\ZED.LST",
                                                "",
                                                "",
                                                "",
                                                "",
                                                "",
                                                "LISTS\\BIGNUL.LST",
                                                "LISTS\\BIGLF.LST",
                                                "LISTS\\BIGODD.LST",
                                                "LISTS\\BIGHEAD.LST"};
      if (area < static_cast<int>(special.size()) && !special[area].empty()) {
        path = special[area];
      } else {
        board.write("LISTS/A" + std::to_string(area) + ".LST", listing(area, area * 10));
      }
      if (area == broken) path = how;
      db += Board::record("Area " + std::to_string(area), path);
    }
    board.write("DATA/FAREA.DAT", db);
  }

  // Runs the board, feeding the FIFO listing when the run opens it.
  Seen run(bool read_ahead, const std::vector<std::string>& wrapper = {}) {
    board.write("BULLETIN.BBS", kOldBulletin);
    RunOptions o;
    if (!read_ahead) o.env.push_back("VESKAR_READ_AHEAD=0");
    o.wrapper = wrapper;
    // The sanitizers' leak check cannot run under a tracer; the build without them ignores this.
    if (!wrapper.empty()) o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    if (::access(board.path("LISTS/FIFO.LST").c_str(), F_OK) == 0)
      o.while_running = [&](int) { feed_fifo(); };
    Seen seen;
    seen.result = board.run(o);
    seen.bulletin = board.read("BULLETIN.BBS");
    seen.entries = board.entries();
    return seen;
  }

  void feed_fifo() {
    const std::string path = board.path("LISTS/FIFO.LST");
    const int fd = wait_for_fifo_reader(path, 30);
    ASSERT_GE(fd, 0) << "the run never opened the FIFO listing";
    ::fcntl(fd, F_SETFL, 0);
    const std::string text = listing(5, 1000);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<long>(text.size()));
    ::close(fd);
  }

  Board board;
};

TEST_F(ReadAheadTest, OnAndOffShowTheSame) {
  const struct {
    int broken;
    std::string how;
    int status;
  } rows[] = {
      {0, "", 0},
      {9, "LISTS\\NOSUCH.LST", 53},
      {12, "LISTS\\ADIR.LST", 75},
      {kAreas, "LISTS\\NOSUCH.LST", 53},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how + " at area " + std::to_string(row.broken));
    make_board(row.broken, row.how);
    const Seen on = run(true);
    const Seen off = run(false);
    EXPECT_EQ(off.result.status, row.status) << off.result.output;
    EXPECT_EQ(on.result.status, off.result.status);
    EXPECT_EQ(on.result.output, off.result.output);
    EXPECT_EQ(on.result.error, off.result.error);
    EXPECT_EQ(on.bulletin, off.bulletin);
    EXPECT_EQ(on.entries, off.entries);
    if (row.status == 0) {
      EXPECT_NE(on.bulletin, kOldBulletin);
      EXPECT_NE(on.result.error.find("area 2"), std::string::npos) << "the line-feed warning";
    } else {
      EXPECT_EQ(on.bulletin, kOldBulletin);
    }
  }
}

// Many more areas than are read ahead at a time, each with a listing and a description of its
// own, so that an area's row shows at once when it was given another area's record or listing.
// Run several times, on every core and held to two (where the run catches up with the one
// worker and takes areas from it), each against the run without read-ahead.
TEST_F(ReadAheadTest, AroundTheRingManyTimesEveryAreaGetsItsOwnRecordAndListing) {
  constexpr int kManyAreas = 3000;
  board.plain_config("Ring Board");
  ::mkdir(board.path("LISTS").c_str(), 0777);
  std::string db;
  for (int area = 1; area <= kManyAreas; ++area) {
    const std::string name = std::string("L").append(std::to_string(area)).append(".LST");
    board.write("LISTS/" + name, listing(area % 7 + 1, area));
    db += Board::record("Area number " + std::to_string(area), "LISTS\\" + name);
  }
  board.write("DATA/FAREA.DAT", db);
  const Seen off = run(false);
  ASSERT_EQ(off.result.status, 0) << off.result.output << off.result.error;
  const bool two_cores = ::access("/usr/bin/taskset", X_OK) == 0 && may_run_on_cores_0_and_1();
  for (int i = 0; i < 6; ++i) {
    const bool held = two_cores && i % 2 == 1;
    SCOPED_TRACE(held ? "held to two cores" : "every core");
    const Seen on = run(true, held ? std::vector<std::string>{"/usr/bin/taskset", "-c", "0,1"}
                                   : std::vector<std::string>{});
    EXPECT_EQ(on.result.status, 0) << on.result.error;
    EXPECT_EQ(on.bulletin, off.bulletin);
  }
}

// The open calls of a traced run (traced with -y, which shows the path of a descriptor), as
// (thread, path) in the order made; the path of an open in an open directory is that
// directory's path and the name.
struct Open {
  int thread;
  std::string path;
};

std::vector<Open> opens_in(const std::string& log_path) {
  std::ifstream in(log_path);
  std::vector<Open> opens;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t call = line.find("openat(");
    if (call == std::string::npos) continue;
    const std::size_t quote = line.find('"', call);
    const std::size_t end = line.find('"', quote + 1);
    if (quote == std::string::npos || end == std::string::npos) continue;
    std::string path;
    const std::size_t directory = line.find('<', call);
    if (directory < quote) {
      const std::size_t directory_end = line.find('>', directory);
      if (directory_end > quote) continue;
      path = line.substr(directory + 1, directory_end - directory - 1);
      path += '/';
    }
    path += line.substr(quote + 1, end - quote - 1);
    opens.push_back({std::atoi(line.c_str()), path});
  }
  return opens;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(ReadAheadTest, AFifoListingIsOpenedByTheRunInItsTurn) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  if (std::system("/usr/bin/strace -f -qq -o /dev/null /bin/true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here";
  make_board();
  // Beside the board, under its own unique name: the temporary directory is shared with every
  // other run of this test on the machine.
  const std::string log = board.dir() + ".strace";
  for (const bool read_ahead : {true, false}) {
    SCOPED_TRACE(read_ahead ? "read-ahead on" : "read-ahead off");
    const Seen seen =
        run(read_ahead, {"/usr/bin/strace", "-f", "-qq", "-y", "-e", "trace=openat", "-o", log});
    ASSERT_EQ(seen.result.status, 0) << seen.result.output << seen.result.error;
    const std::vector<Open> opens = opens_in(log);
    ::unlink(log.c_str());
    ASSERT_FALSE(opens.empty());
    const int run_thread = opens.front().thread;  // the loader's opens come first
    int fifo_opens = 0;
    std::set<std::string> by_workers;
    for (const Open& open : opens) {
      if (ends_with(open.path, "LISTS/FIFO.LST")) {
        ++fifo_opens;
        // The run opens a listing only once the areas before it are scanned.
        EXPECT_EQ(open.thread, run_thread) << "the FIFO was opened ahead of its turn";
      } else if (open.path.find("/LISTS/") != std::string::npos && open.thread != run_thread) {
        by_workers.insert(open.path);
      }
    }
    EXPECT_EQ(fifo_opens, 1);
    if (read_ahead) {
      // On a single core no worker starts.
      if (usable_cores() > 1) {
        EXPECT_FALSE(by_workers.empty()) << "nothing was read ahead";
      }
    } else {
      EXPECT_TRUE(by_workers.empty());
    }
  }
}

// The wrapper that starts the run with at most `descriptors` open at once, as ulimit -n does.
std::vector<std::string> with_descriptors(int descriptors) {
  return {"/bin/sh", "-c", "ulimit -n " + std::to_string(descriptors) + " && exec \"$@\"", "sh"};
}

// At a descriptor limit that leaves the run just what it needs, a worker holding a listing
// would take the descriptor of the run's own open: the read-ahead keeps the run's room, and
// shows what the run shows alone, at the limit and on either side of it.
TEST_F(ReadAheadTest, AtEveryDescriptorLimitTheRunShowsWhatItShowsAlone) {
  if (kAddressSanitized) GTEST_SKIP() << "the sanitizer's own checks need descriptors";
  const auto same = [&](int limit) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    const Seen off = run(false, with_descriptors(limit));
    const Seen on = run(true, with_descriptors(limit));
    EXPECT_EQ(on.result.status, off.result.status) << on.result.output << on.result.error;
    EXPECT_EQ(on.result.output, off.result.output);
    EXPECT_EQ(on.result.error, off.result.error);
    EXPECT_EQ(on.bulletin, off.bulletin);
    EXPECT_EQ(on.entries, off.entries);
    return off.result.status == 0;
  };
  // Three hundred areas: the workers have time to hold listings while the run opens its own.
  board.plain_config("Descriptor Board");
  ::mkdir(board.path("LISTS").c_str(), 0777);
  std::string db;
  for (int area = 1; area <= 300; ++area) {
    const std::string name = std::string("L") + std::to_string(area) + ".LST";
    board.write("LISTS/" + name, listing(area % 5 + 1, area));
    db += Board::record("Area " + std::to_string(area), "LISTS\\" + name);
  }
  board.write("DATA/FAREA.DAT", db);
  // The lowest limit at which the run succeeds alone depends on what the test's own parent
  // leaves open: it is found, and the limits from just below it to well above it are tried.
  int lowest = 4;
  while (lowest < 40 && !same(lowest)) ++lowest;
  ASSERT_LT(lowest, 40) << "the run never succeeded alone";
  for (int limit = lowest + 1; limit <= lowest + 6; ++limit) EXPECT_TRUE(same(limit));
}

// A hundred thousand areas whose listings are stored in lower case, so that the run lists
// their directory, under address-space limits where the run alone just has room: the
// read-ahead's threads and buffers are only taken where the limit leaves the run its room
// besides, and the run shows what it shows alone. A sanitizer build cannot start under such
// a limit: there the limits are given through the Host (files/read_ahead_test.cc).
TEST_F(ReadAheadTest, UnderAnAddressSpaceLimitTheRunShowsWhatItShowsAlone) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer build cannot start under an address-space limit";
  constexpr int kManyAreas = 100000;
  board.plain_config("Big Board");
  ::mkdir(board.path("LISTS").c_str(), 0777);
  // One listing under every name: linked, it is written once for each 50,000 names (a file
  // system keeps fewer links than that to one file).
  board.write("LISTS/one0.lst", listing(5, 1234));
  board.write("LISTS/one1.lst", listing(5, 1234));
  std::string db;
  db.reserve(static_cast<std::size_t>(kManyAreas) * 1280);
  for (int area = 1; area <= kManyAreas; ++area) {
    const std::string name = "a" + std::to_string(area) + ".lst";
    const std::string one = "LISTS/one" + std::to_string(area / 50000 % 2) + ".lst";
    ASSERT_EQ(::link(board.path(one).c_str(), board.path("LISTS/" + name).c_str()), 0);
    db += Board::record("Area " + std::to_string(area), "LISTS\\A" + std::to_string(area) + ".LST");
  }
  board.write("DATA/FAREA.DAT", db);
  const auto limited = [](int kilobytes) {
    return std::vector<std::string>{
        "/bin/sh", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$@\"", "sh"};
  };
  for (const int kilobytes : {28000, 30000, 34000, 39000}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
    const Seen off = run(false, limited(kilobytes));
    ASSERT_EQ(off.result.status, 0) << off.result.output << off.result.error;
    const Seen on = run(true, limited(kilobytes));
    EXPECT_EQ(on.result.status, off.result.status) << on.result.error;
    EXPECT_EQ(on.result.output, off.result.output);
    EXPECT_EQ(on.result.error, off.result.error);
    EXPECT_TRUE(on.bulletin == off.bulletin);
  }
}

// A listing name that turns between a regular file and a FIFO while the workers look ahead:
// a worker's open never waits in the FIFO (it is made without waiting, and only the regular
// file that the look saw is read), and the run shows what it shows alone. The run is held at
// area 1, a FIFO of its own, until the name has stopped turning.
TEST_F(ReadAheadTest, ANameThatTurnsIntoAFifoIsNeverWaitedInAhead) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  if (std::system("/usr/bin/strace -f -qq -o /dev/null /bin/true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here";
  board.plain_config("Turning Board");
  ::mkdir(board.path("LISTS").c_str(), 0777);
  ::mkfifo(board.path("LISTS/GATE.LST").c_str(), 0666);
  const std::string text = listing(4, 321);
  board.write("LISTS/FLIP.REG", text);
  ::mkfifo(board.path("LISTS/FLIP.FIFO").c_str(), 0666);
  board.write("LISTS/FLIP.LST", text);
  std::string db = Board::record("The gate", "LISTS\\GATE.LST");
  for (int area = 2; area <= 60; ++area)
    db += Board::record("Area " + std::to_string(area), "LISTS\\FLIP.LST");
  board.write("DATA/FAREA.DAT", db);
  const std::string log = board.dir() + "/../turning.strace";
  const std::string flip = board.path("LISTS/FLIP.LST");
  const std::string step = board.path("LISTS/FLIP.NEXT");
  for (const bool read_ahead : {false, true}) {
    SCOPED_TRACE(read_ahead ? "read-ahead on" : "read-ahead off");
    board.write("BULLETIN.BBS", kOldBulletin);
    RunOptions o;
    if (!read_ahead) o.env.push_back("VESKAR_READ_AHEAD=0");
    o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    o.wrapper = {"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat", "-o", log};
    o.while_running = [&](int) {
      // The name turns, each turn one rename, until the run has waited a while at the gate.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      for (int turn = 0; std::chrono::steady_clock::now() < until; ++turn) {
        const std::string from = board.path(turn % 2 == 0 ? "LISTS/FLIP.FIFO" : "LISTS/FLIP.REG");
        ::unlink(step.c_str());
        ::link(from.c_str(), step.c_str());
        ::rename(step.c_str(), flip.c_str());
      }
      ::unlink(step.c_str());
      ::link(board.path("LISTS/FLIP.REG").c_str(), step.c_str());
      ::rename(step.c_str(), flip.c_str());
      const int fd = wait_for_fifo_reader(board.path("LISTS/GATE.LST"), 30);
      ASSERT_GE(fd, 0) << "the run never opened the gate";
      ::fcntl(fd, F_SETFL, 0);
      EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<long>(text.size()));
      ::close(fd);
    };
    const RunResult result = board.run(o);
    EXPECT_EQ(result.status, 0) << result.output << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_NE(board.read("BULLETIN.BBS"), kOldBulletin);
    // Every worker's open of the turning name was made without waiting.
    std::ifstream in(log);
    std::string line;
    int run_thread = -1;
    int waiting = 0;
    while (std::getline(in, line)) {
      if (line.find("openat(") == std::string::npos) continue;
      const int thread = std::atoi(line.c_str());
      if (run_thread < 0) run_thread = thread;
      if (thread != run_thread && line.find("LISTS/FLIP.LST") != std::string::npos &&
          line.find("O_NONBLOCK") == std::string::npos) {
        ++waiting;
      }
    }
    ::unlink(log.c_str());
    EXPECT_EQ(waiting, 0) << "opens of the turning name by a worker that could wait in a FIFO";
  }
}

// A board of 70 areas whose area 10 is a FIFO, the rest regular listings; `rewritten` and
// `replaced` say for each area whether its record's description and its listing are the ones
// that a change during the wait gives. With no FIFO, area 10 is a regular file holding what the
// FIFO gives: the board as a run that reads every record and every listing in its turn, after
// the change, sees it.
constexpr int kWaitAreas = 70;
constexpr int kWaitArea = 10;
const std::string kFifoText = listing(5, 1000);

std::string waiting_records(const std::function<bool(int)>& rewritten) {
  std::string db;
  for (int area = 1; area <= kWaitAreas; ++area) {
    const std::string name =
        area == kWaitArea ? "LISTS\\FIFO.LST" : "LISTS\\L" + std::to_string(area) + ".LST";
    db += Board::record((rewritten(area) ? "Rewritten " : "Area ") + std::to_string(area), name);
  }
  return db;
}

std::string waiting_listing(int area, bool replaced) {
  return replaced ? listing(1, 5) : listing(area % 5 + 1, area);
}

void write_waiting_listings(const Board& board, const std::function<bool(int)>& replaced) {
  for (int area = 1; area <= kWaitAreas; ++area) {
    if (area != kWaitArea)
      board.write("LISTS/L" + std::to_string(area) + ".LST", waiting_listing(area, replaced(area)));
  }
}

void make_waiting_board(const Board& board, const std::function<bool(int)>& rewritten,
                        const std::function<bool(int)>& replaced, bool fifo) {
  board.plain_config("Waiting Board");
  board.write("DATA/FAREA.DAT", waiting_records(rewritten));
  write_waiting_listings(board, replaced);
  if (fifo) {
    ::mkfifo(board.path("LISTS/FIFO.LST").c_str(), 0666);
  } else {
    board.write("LISTS/FIFO.LST", kFifoText);
  }
  board.write("BULLETIN.BBS", kOldBulletin);
}

// What changes while the run waits in the FIFO of area 10, with the workers far ahead of it
// and the first records read in a batch: whatever the run shows after the wait is read after
// it, with the read-ahead on and off, as a run that reads each record and listing in its turn.
TEST(ReadAheadWaitTest, WhatChangesDuringAWaitIsSeenFromTheNextAreaOn) {
  const auto none = [](int) { return false; };
  const auto after_wait = [](int area) { return area > kWaitArea; };
  const bool as_nobody = ::geteuid() == 0 && ids_can_run(65534, 65534);
  const struct {
    const char* note;
    std::function<void(const Board&)> change;
    // A run that stops: its status and the area it stops at. 0: it ends normally, with the
    // bulletin of the board that the rows below say.
    int status;
    int stop_area;
    std::function<bool(int)> rewritten;
    std::function<bool(int)> replaced;
    bool needs_another_user = false;  // the directory made unreadable: root reads it all
  } rows[] = {
      {"the records rewritten",
       [](const Board& b) { b.write("DATA/FAREA.DAT", waiting_records([](int) { return true; })); },
       0, 0, after_wait, none},
      {"the records cut to 40: record 41 is missing, its listing name empty",
       [](const Board& b) {
         ASSERT_EQ(::truncate(b.path("DATA/FAREA.DAT").c_str(), 40 * 1280), 0);
       },
       52, 41, none, none},
      {"one listing replaced",
       [](const Board& b) {
         b.write("LISTS/L20.NEW", waiting_listing(20, true));
         ASSERT_EQ(::rename(b.path("LISTS/L20.NEW").c_str(), b.path("LISTS/L20.LST").c_str()), 0);
       },
       0, 0, none, [](int area) { return area == 20; }},
      {"the listings' directory replaced",
       [](const Board& b) {
         ASSERT_EQ(::rename(b.path("LISTS").c_str(), b.path("LISTS.OLD").c_str()), 0);
         write_waiting_listings(b, [](int) { return true; });
       },
       0, 0, none, after_wait},
      {"the listings' directory gone",
       [](const Board& b) {
         ASSERT_EQ(::rename(b.path("LISTS").c_str(), b.path("LISTS.OLD").c_str()), 0);
       },
       76, 11, none, none},
      {"the listings' directory made unreadable",
       [](const Board& b) { ASSERT_EQ(::chmod(b.path("LISTS").c_str(), 0), 0); }, 75, 11, none,
       none, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    if (row.needs_another_user && ::geteuid() == 0 && !as_nobody) continue;
    std::string expected;
    if (row.status == 0) {
      Board in_turn;
      make_waiting_board(in_turn, row.rewritten, row.replaced, false);
      const RunResult r = in_turn.run();
      ASSERT_EQ(r.status, 0) << r.output << r.error;
      expected = in_turn.read("BULLETIN.BBS");
    }
    std::vector<Seen> seen;
    for (const bool read_ahead : {true, false}) {
      SCOPED_TRACE(read_ahead ? "read-ahead on" : "read-ahead off");
      Board board;
      make_waiting_board(board, none, none, true);
      RunOptions o;
      if (!read_ahead) o.env.push_back("VESKAR_READ_AHEAD=0");
      if (row.needs_another_user && as_nobody) {
        // The run's own user, for whom a directory without permissions is unreadable.
        for (const char* name : {"", "DATA", "LISTS", "LISTS/FIFO.LST", "BULLETIN.BBS"})
          ASSERT_EQ(::chown(board.path(name).c_str(), 65534, 65534), 0) << name;
        o.uid = o.gid = 65534;
      }
      o.while_running = [&](int) {
        const int fd = wait_for_fifo_reader(board.path("LISTS/FIFO.LST"), 30);
        ASSERT_GE(fd, 0) << "the run never opened the FIFO listing";
        // The run waits for the FIFO's lines: the workers, given the time, read far ahead.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        row.change(board);
        ::fcntl(fd, F_SETFL, 0);
        EXPECT_EQ(::write(fd, kFifoText.data(), kFifoText.size()),
                  static_cast<long>(kFifoText.size()));
        ::close(fd);
      };
      Seen s;
      s.result = board.run(o);
      ::chmod(board.path("LISTS").c_str(), 0755);
      s.bulletin = board.read("BULLETIN.BBS");
      EXPECT_EQ(s.result.status, row.status) << s.result.error;
      if (row.status == 0) {
        EXPECT_TRUE(s.bulletin == expected) << s.bulletin;
      } else {
        EXPECT_NE(s.result.error.find("area " + std::to_string(row.stop_area) + ":"),
                  std::string::npos)
            << s.result.error;
        EXPECT_EQ(s.bulletin, kOldBulletin);
      }
      seen.push_back(s);
    }
    EXPECT_EQ(seen[0].result.output, seen[1].result.output);
    // The error names the board's own directory, which differs between the two runs.
  }
}

// A run that fails at area 31, with long listings after it that the workers are reading: the
// error stop tells them to stop, and they end at their next block rather than at the end of
// their batches. Ends well within seconds where waiting for the batches would take far
// longer.
TEST_F(ReadAheadTest, AnErrorStopDoesNotWaitForTheWorkersLongListings) {
  if (usable_cores() < 2) GTEST_SKIP() << "no workers on a single core";
  board.plain_config("Long Board");
  ::mkdir(board.path("LISTS").c_str(), 0777);
  // One long listing under many names: the same file, linked, takes its room on the disk
  // once. Its lines are blank, so that a worker takes long to tally it: 64 MB of them, some
  // seconds for each batch of listings.
  {
    std::ofstream out(board.path("LISTS/LONG.LST"), std::ios::binary);
    std::string chunk;
    for (int i = 0; i < 512 * 1024; ++i) chunk += "\r\n";
    for (int i = 0; i < 64; ++i) out << chunk;
  }
  std::string db;
  for (int area = 1; area <= 200; ++area) {
    std::string name = "LISTS\\A" + std::to_string(area) + ".LST";
    if (area < 31) {
      board.write("LISTS/A" + std::to_string(area) + ".LST", listing(2, area));
    } else if (area == 31) {
      name = "LISTS\\NOSUCH.LST";
    } else {
      ::link(board.path("LISTS/LONG.LST").c_str(),
             board.path("LISTS/A" + std::to_string(area) + ".LST").c_str());
    }
    db += Board::record("Area " + std::to_string(area), name);
  }
  board.write("DATA/FAREA.DAT", db);
  board.write("BULLETIN.BBS", kOldBulletin);
  const auto start = std::chrono::steady_clock::now();
  const RunResult result = board.run();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result.status, 53) << result.output << result.error;
  EXPECT_NE(result.error.find("area 31"), std::string::npos) << result.error;
  EXPECT_EQ(board.read("BULLETIN.BBS"), kOldBulletin);
  EXPECT_LT(seconds, 2.0) << "the error stop waited for the workers";
}

}  // namespace
}  // namespace veskar::testing
