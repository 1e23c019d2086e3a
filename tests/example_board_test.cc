// The example board and synthetic boards: the program's bulletin against the one that the
// board generator worked out from what it wrote, and the check's verdict on a board that is
// right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/board.h"

namespace veskar::testing {
namespace {

namespace fs = std::filesystem;

TEST(ExampleBoard, BulletinMatchesTheCheckedInOne) {
  Board board;
  fs::copy(fs::path(VESKAR_SOURCE_DIR) / "examples" / "board", board.dir(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const RunResult r = board.run();
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(board.exists("EXPECTED.BBS"));
  EXPECT_EQ(board.read("BULLETIN.BBS"), board.read("EXPECTED.BBS"));
}

TEST(SyntheticBoard, BulletinMatchesTheGenerator) {
  Board board;
  const std::string command = "python3 " VESKAR_SOURCE_DIR
                              "/tools/make_board.py synthetic "
                              "--areas 60 --lines 300 --seed 7 " +
                              board.dir();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const RunResult r = board.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(board.read("BULLETIN.BBS"), board.read("EXPECTED.BBS"));
}

// The generator's board of `areas` areas of 10 lines into board's directory.
bool make_synthetic_board(const Board& board, int areas) {
  const std::string command =
      "python3 " VESKAR_SOURCE_DIR "/tools/make_board.py synthetic --areas " +
      std::to_string(areas) + " --lines 10 --seed 3 " + board.dir() + " >/dev/null";
  return std::system(command.c_str()) == 0;
}

// The generator's board, whose bulletin is right, gives the check nothing to warn of.
TEST(SyntheticBoard, CheckIsQuiet) {
  Board board;
  ASSERT_TRUE(make_synthetic_board(board, 2000));
  const RunResult r = board.check({"--quiet"});
  EXPECT_EQ(r.status, 0) << r.output;
}

// From 10,000 areas the area numbers are too wide for their column: with that known and
// accepted the check gives nothing to warn of, and --quiet only the result line.
TEST(SyntheticBoard, CheckIsQuietPastNineThousandNineHundredAndNinetyNineAreasAccepted) {
  Board board;
  ASSERT_TRUE(make_synthetic_board(board, 20000));
  const RunResult warned = board.check({"--quiet"});
  EXPECT_EQ(warned.status, 1) << warned.output;
  const RunResult r = board.check({"--quiet", "--accept", "many_areas"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "Result: the run would succeed, with 1 accepted warning.\n");
}

}  // namespace
}  // namespace veskar::testing
