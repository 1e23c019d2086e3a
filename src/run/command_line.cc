/*
 * Matches a command line against two literal options and, when one fits, sends a fixed text to
 * standard output. The text that answer_for gives is what print_answer takes, and the number
 * print_answer returns is the exit status. Both texts are compile-time constants, so a view of
 * them stays valid for the whole program. A failed write and a failed close share one path, which
 * reports on standard error and gives the same status.
 */
#include "run/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/write_all.h"
#include "files/host.h"
#include "run/process.h"

namespace veskar {

namespace {

constexpr std::string_view kUsage =
    "Usage: veskar\n"
    "       veskar --help | --version\n"
    "\n"
    "Writes the file-area bulletin of the board in the working directory, and asks nothing.\n"
    "Reads VESKAR.CFG there (16 lines, CR LF, code page 437), FAREA.DAT from the directory\n"
    "that its line 3 names and one listing file per area, and writes the bulletin that its\n"
    "line 4 names, followed by .BBS. The screen shows a banner, and on a failure a report.\n"
    "Any other arguments are ignored.\n"
    "\n"
    "  --help     this text; nothing is read or written\n"
    "  --version  the version\n"
    "\n"
    "VESKAR_DRIVE_<letter>=<directory> maps a DOS drive of the board onto a host directory,\n"
    "e.g. VESKAR_DRIVE_C=/srv/board.\n"
    "\n"
    "veskar-check checks a board as veskar would run it, and changes nothing; veskar-view\n"
    "shows the bulletin as the board's callers see it.\n"
    "\n"
    "The manual: man veskar (and man veskar-check, man veskar-view). The README, an example\n"
    "board and the nightly-run files are in /usr/share/doc/veskar/ when installed from the\n"
    "Debian package, and in PREFIX/share/doc/veskar/ by cmake --install --prefix PREFIX\n"
    "(/usr/local/share/doc/veskar/ without --prefix).\n"
    "\n"
    "Exit status: 0 when the bulletin was written (or this text shown); otherwise the number\n"
    "of the error that stopped the run (53 File not found, ...), or 128 + n for signal n.\n";

// VESKAR_VERSION must be a macro that expands to a string literal, because the compiler joins it
// to the literals beside it.
constexpr std::string_view kVersion = "veskar " VESKAR_VERSION "\n";

}  // namespace

// args must leave out the program's own name, since an option counts only as the sole element.
// "--help x" has two elements and gives nothing.
std::optional<std::string_view> answer_for(std::span<const std::string_view> args) {
  if (args.size() != 1) return std::nullopt;
  if (args[0] == "--help") return kUsage;
  if (args[0] == "--version") return kVersion;
  return std::nullopt;
}

namespace {

// error is a positive errno value, as strerror expects. The result of this write is not looked at:
// the status is already decided.
int not_written(Host& h, int error) {
  const std::string line = "veskar: standard output: " + std::string(std::strerror(error)) + "\n";
  h.write(STDERR_FILENO, line.data(), line.size());
  return kAnswerNotWritten;
}

}  // namespace

int print_answer(Host& h, ProcessHost& process, std::string_view text) {
  ignore_write_signals(process);
  const int r = write_all(
      [&](const char* bytes, std::size_t count) { return h.write(STDOUT_FILENO, bytes, count); },
      text);
  // Failures come back as negated errno values, so the sign is turned for the report: -ENOSPC
  // becomes ENOSPC.
  if (r < 0) return not_written(h, -r);
  // The close is where a file on a network file system says that the bytes did not arrive.
  const int closed = h.close(STDOUT_FILENO);
  if (closed < 0) return not_written(h, -closed);
  return 0;
}

}  // namespace veskar
