// veskar-check: checks the board in the working directory as veskar would run it, and changes
// nothing. See check/board_check.h for what it looks at and man/veskar-check.1 for its use.
//
// This file holds the command line, the read-only Host put in place for the whole check, and
// the one write of the report to standard output.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "check/board_check.h"
#include "check/check_report.h"
#include "check/read_only_host.h"
#include "files/host.h"
#include "text/display.h"

namespace {

constexpr int kUsageError = 3;  // also a check that could not run

constexpr std::string_view kUsage =
    "Usage: veskar-check [--json]\n"
    "       veskar-check --help | --version\n"
    "\n"
    "Checks the board in the working directory as veskar would run it, with the same\n"
    "VESKAR_DRIVE_<letter> settings, and changes nothing: reads VESKAR.CFG, FAREA.DAT\n"
    "and every listing, and tells what the run would do and what looks wrong.\n"
    "\n"
    "  --json     the same facts as one JSON document, for scripts\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit status: 0 the run would succeed with no warning; 1 only warnings, or how\n"
    "the run ends cannot be known (a FIFO, a device); 2 the run would fail; 3 a usage\n"
    "error, or the check could not run.\n";

constexpr std::string_view kVersion = "veskar-check 1.0\n";

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") return write_all(STDOUT_FILENO, kUsage) ? 0 : kUsageError;
    if (arg == "--version") return write_all(STDOUT_FILENO, kVersion) ? 0 : kUsageError;
    if (arg == "--json") {
      json = true;
      continue;
    }
    // Shown as veskar shows a host's text, so that no byte of it reaches the terminal as a
    // control sequence.
    write_all(STDERR_FILENO,
              "veskar-check: unknown argument: " + veskar::shown_host_path(arg) + "\n");
    write_all(STDERR_FILENO, kUsage);
    return kUsageError;
  }
  veskar::ReadOnlyHost read_only(veskar::host());
  veskar::ScopedHost scoped(read_only);
  const veskar::BoardCheck check = veskar::check_board();
  const std::string report = json ? veskar::report_json(check) : veskar::report_table(check);
  if (!write_all(STDOUT_FILENO, report)) return kUsageError;
  return veskar::check_status(check);
}
