// The program started without its standard descriptors: no file of the run may take their
// numbers, or the error report would land in the bulletin.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/board.h"

namespace veskar::testing {
namespace {

int run_without_standard_descriptors(const Board& board) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::setsid();
    if (::chdir(board.dir().c_str()) != 0) ::_exit(120);
    ::close(0);
    ::close(1);
    ::close(2);
    char* argv[] = {const_cast<char*>(VESKAR_BINARY), nullptr};
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    ::execve(VESKAR_BINARY, argv, envp);
    ::_exit(122);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return -1;  // any other failure would never end
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

TEST(ConsoleDescriptors, ReportOfARunWithoutStandardDescriptorsGoesNowhere) {
  Board board;
  board.plain_config();
  board.write("DATA/FAREA.DAT", Board::record("Uploads", "LISTS\\MISSING.LST"));
  board.write("LISTS/OTHER.LST", "");
  // A bulletin with a second link is written in place: its new bytes wait apart until the
  // commit, so neither they nor whatever else reaches their descriptor ever reach it.
  board.write("BULLETIN.BBS", "old\r\n");
  ASSERT_EQ(::link(board.path("BULLETIN.BBS").c_str(), board.path("LINK.BBS").c_str()), 0);

  EXPECT_EQ(run_without_standard_descriptors(board), 53);  // the missing listing
  EXPECT_EQ(board.read("BULLETIN.BBS"), "old\r\n");
  EXPECT_EQ(board.read("LINK.BBS"), "old\r\n");
}

}  // namespace
}  // namespace veskar::testing
