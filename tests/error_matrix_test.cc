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
#include "tests/support/error_matrix_rows.h"
#include "tests/support/mounted_directory.h"

namespace veskar::testing {
namespace {

const std::string kBanner = " Veskar v1.0  Morvane Software \r\n";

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
    {27, "a printer out of paper: needs hardware"},
    {55, "the run never opens one name twice, nor two outputs"},
    {57, "a device failure not named elsewhere: only through the host seam"},
    {59, "the record length is fixed by the run"},
    {63, "a 32-bit file length never gives a record past 2^32 bytes"},
    {67, "a creation refused for another reason: only through the host seam"},
    {71, "a drive that is not ready: needs removable media"},
    {72, "an unrecognised medium: needs removable media"},
};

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
    std::unique_ptr<MountedDirectory> disk;
    if (!prepare_row(board, row, disk)) {
      std::cerr << "row " << row.error << " skipped: cannot mount a tmpfs here (needs root)\n";
      continue;
    }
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
    if (std::filesystem::is_symlink(board.path(kFullDeviceLink))) {
      EXPECT_EQ(std::filesystem::read_symlink(board.path(kFullDeviceLink)), "/dev/full");
      // Freed at its first refused write, as a full disk's channel is: one report, none at
      // the stop's close.
      EXPECT_EQ(count_of(r.output, " in module VESKAR10 "), 1) << r.output;
    }
    // Nothing new beside the bulletin, and nothing gone.
    EXPECT_EQ(entries_of(where), before);
  }
}

}  // namespace
}  // namespace veskar::testing
