// A run short of memory stops with error 7, as for any error: the report, the old bulletin
// kept and no temporary file left, with the read-ahead on and off. Where even the report finds
// no room, the run says so in one line and still ends with 7; it never aborts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/sanitizers.h"

namespace veskar::testing {
namespace {

const std::string kOldBulletin = "the old bulletin\r\n";
const std::string kReport = "\r\nOut of memory in module VESKAR10 at address ";
const std::string kShortForm = "\r\nOut of memory\r\n";
const std::string kOneLine =
    "veskar: error 7 (Out of memory): too little memory even to report the failing step\n";

// The dynamic loader's own refusal (a library or its thread data that cannot be mapped),
// before any of the program runs: nothing of the program can answer that.
bool not_loaded(const RunResult& r) {
  return r.status == 127 && r.output.empty();
}

class OutOfMemoryTest : public ::testing::Test {
 protected:
  // A small board whose second listing is stored in lower case, in a directory of 4,000 long
  // names: the run lists that directory at the second area, and holding its names takes more
  // than the rest of the run, so that the limits just too low for it fail mid-run, with the
  // bulletin's replacement begun.
  void SetUp() override {
    board.plain_config("Memory Board");
    ::mkdir(board.path("LISTS").c_str(), 0777);
    ::mkdir(board.path("MANY").c_str(), 0777);
    board.write("LISTS/ONE.LST", listing_entry("ONE.ZIP", "1024") + "\r\n");
    board.write("MANY/two.lst", listing_entry("TWO.ZIP", "2048") + "\r\n");
    for (int i = 0; i < 4000; ++i) {
      const std::string name = "MANY/" + std::string(200, 'n') + std::to_string(i);
      ASSERT_EQ(::link(board.path("MANY/two.lst").c_str(), board.path(name).c_str()), 0);
    }
    board.write("DATA/FAREA.DAT", Board::record("First", "LISTS\\ONE.LST") +
                                      Board::record("Listed", "MANY\\TWO.LST"));
    entries = board.entries();
    entries.push_back("BULLETIN.BBS");
    std::sort(entries.begin(), entries.end());
  }

  RunResult run(long kilobytes, bool read_ahead) {
    board.write("BULLETIN.BBS", kOldBulletin);
    RunOptions o;
    o.address_space_limit = kilobytes * 1024;
    if (!read_ahead) o.env.push_back("VESKAR_READ_AHEAD=0");
    return board.run(o);
  }

  Board board;
  std::vector<std::string> entries;  // the board's with the old bulletin
};

// The lowest limit at which the run succeeds is searched, by halving from a limit that leaves
// it ample room and then narrowing. Below it, down to where the program cannot even be loaded,
// every run ends with 0 (the heap may land where it fits after all) or with error 7, which
// leaves the board as it was; a run ended by a signal, or with another error, fails.
TEST_F(OutOfMemoryTest, ARunShortOfMemoryStopsWithErrorSevenAndKeepsTheOldBulletin) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer build cannot start under an address-space limit";
  for (const bool read_ahead : {true, false}) {
    SCOPED_TRACE(read_ahead ? "read-ahead on" : "read-ahead off");
    int mid_run = 0;   // stops with the report, at the listing's directory
    int reported = 0;  // stops with the report, anywhere
    int short_form = 0;
    const auto ends = [&](long kilobytes) {
      SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
      const RunResult r = run(kilobytes, read_ahead);
      if (r.status == 0 || not_loaded(r)) return r.status;
      EXPECT_EQ(r.status, 7) << r.output << r.error;
      if (r.output.find(kReport) != r.output.npos) {
        ++reported;
        if (r.error.find("listing of area 2") != r.error.npos) ++mid_run;
      } else {
        EXPECT_TRUE(r.output.ends_with(kShortForm)) << r.output;
        EXPECT_EQ(r.error, kOneLine);
        ++short_form;
      }
      EXPECT_EQ(board.read("BULLETIN.BBS"), kOldBulletin);
      EXPECT_EQ(board.entries(), entries);
      return r.status;
    };
    long works = 256 * 1024;
    ASSERT_EQ(ends(works), 0) << "the run fails with ample room";
    long fails = works / 2;
    while (ends(fails) == 0) {
      works = fails;
      fails /= 2;
      ASSERT_GT(fails, 256) << "no limit made the run fail";
    }
    while (works - fails > 4) {
      const long middle = (works + fails) / 2;
      (ends(middle) == 0 ? works : fails) = middle;
    }
    for (long kilobytes = works - 16; kilobytes > 0; kilobytes -= 16) {
      const RunResult r = run(kilobytes, read_ahead);
      if (not_loaded(r)) break;
      ends(kilobytes);
    }
    // Which limit stops where depends on the host's libraries and layout; what holds at every
    // limit is checked above. The stops met are shown for the one who reads the log.
    EXPECT_GT(reported, 0) << "no limit stopped the run with its report";
    std::printf(
        "read-ahead %s: %d stops with the report, %d of them at area 2's listing, %d in "
        "one line\n",
        read_ahead ? "on" : "off", reported, mid_run, short_form);
  }
}

}  // namespace
}  // namespace veskar::testing
