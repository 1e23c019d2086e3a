// veskar-check: checks the board in the working directory as veskar would run it, and changes
// nothing of the board. See check/board_check.h for what it looks at and man/veskar-check.1
// for its use.
//
// This file holds the command line, the read-only Host put in place for the whole check, the
// progress line on a terminal, where the report goes as the check writes it, and the preview,
// written after the check and outside its read-only Host.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/file_calls.h"
#include "base/write_all.h"
#include "check/acceptance.h"
#include "check/board_check.h"
#include "check/check_report.h"
#include "check/preview.h"
#include "check/progress.h"
#include "check/read_only_host.h"
#include "files/host.h"
#include "text/display.h"

namespace {

constexpr int kUsageError = 3;  // also a check that could not run, or a preview refused

constexpr std::string_view kUsage =
    "Usage: veskar-check [--json] [--quiet] [--accept NAME[:AREAS]]... [--preview FILE]\n"
    "       veskar-check --help | --version\n"
    "\n"
    "Checks the board in the working directory as veskar would run it, with the same\n"
    "VESKAR_DRIVE_<letter> settings, and changes nothing of the board: reads VESKAR.CFG,\n"
    "FAREA.DAT and every listing, and tells what the run would do and what looks wrong.\n"
    "\n"
    "  --json          the same facts as one JSON document, for scripts\n"
    "  --quiet         only the problems and the result line, and no progress line\n"
    "  --accept NAME[:AREAS]\n"
    "                  a kind of warning known and meant, by the name shown beside it:\n"
    "                  marked accepted in the table and the JSON, left out of --quiet,\n"
    "                  not counted for the status; for the whole board, or only in\n"
    "                  AREAS (3,7,10-20); repeatable\n"
    "  --preview FILE  write the bulletin that the run would write to FILE (replaced\n"
    "                  whole), or with - to standard output (the report then goes to\n"
    "                  standard error); never one of the board's own files\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Exit status: 0 the run would succeed with no warning but accepted ones; 1 only\n"
    "warnings, or how the run ends cannot be known (a FIFO, a device); 2 the run would\n"
    "fail; 3 a usage error, a preview refused or not written, or the check could not\n"
    "run.\n";

constexpr std::string_view kVersion = "veskar-check 1.0\n";

bool write_all(int fd, std::string_view text) {
  return veskar::write_all_posix(fd, text) == 0;
}

// A write to a pipe whose reader has gone, or past the file-size limit, fails with EPIPE or
// EFBIG and is reported, rather than ending the check by SIGPIPE or SIGXFSZ with nothing said.
void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// The report, the usage or the version written whole to fd; where it is not, the reason goes to
// standard error after `what`, and the check ends with kUsageError.
bool written(int fd, std::string_view text, const std::string& what) {
  const int r = veskar::write_all_posix(fd, text);
  if (r == 0) return true;
  const std::string where = fd == STDOUT_FILENO ? "standard output" : "standard error";
  write_all(STDERR_FILENO, "veskar-check: " + what + where + ": " + std::strerror(-r) + "\n");
  return false;
}

// The report to its descriptor as the check writes it: in blocks of kReportBlock, or each part at
// once on a terminal, where a person reads the rows as they come; or held whole until the end
// (hold), where a preview's target is still to be judged and a refused one gets no report. A
// write that fails is said once on standard error, and the rest of the report refused.
class ReportToDescriptor final : public veskar::ReportOutput {
 public:
  static constexpr std::size_t kReportBlock = 64 * 1024;

  ReportToDescriptor(int fd, bool hold) : fd_(fd), hold_(hold), at_once_(::isatty(fd) == 1) {}

  bool put(const std::string& text) override {
    if (failed_) return false;
    pending_ += text;
    if (hold_ || (!at_once_ && pending_.size() < kReportBlock)) return true;
    return flush();
  }

  // What is held, written; false once a write has failed.
  bool flush() {
    if (failed_) return false;
    failed_ = !written(fd_, pending_, "the report was not written: ");
    pending_.clear();
    hold_ = false;
    return !failed_;
  }

  bool failed() const { return failed_; }
  // Whether what is put reaches the descriptor before the check's end.
  bool writes_as_it_goes() const { return !hold_; }

 private:
  int fd_;
  bool hold_;
  bool at_once_;
  bool failed_ = false;
  std::string pending_;
};

// A device, a FIFO, a directory or a link is never replaced by a preview: renaming over it
// would put a file where a stream or a link was.
void refuse_kind(const std::string& path, const std::string& kind) {
  write_all(STDERR_FILENO, "veskar-check: --preview " + veskar::shown_host_path(path) + ": " +
                               kind +
                               ", not a regular file: --preview replaces only a regular "
                               "file\n");
}

int usage_error(const std::string& text) {
  write_all(STDERR_FILENO, "veskar-check: " + text + "\n");
  write_all(STDERR_FILENO, kUsage);
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  ignore_write_signals();
  bool json = false;
  bool quiet = false;
  std::optional<std::string> preview;
  veskar::AcceptedWarnings accepted;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") return written(STDOUT_FILENO, kUsage, "") ? 0 : kUsageError;
    if (arg == "--version") return written(STDOUT_FILENO, kVersion, "") ? 0 : kUsageError;
    if (arg == "--json") {
      json = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--preview") {
      if (i + 1 == argc || argv[i + 1][0] == '\0') return usage_error("--preview needs a FILE");
      preview = argv[++i];
    } else if (arg == "--accept") {
      if (i + 1 == argc || argv[i + 1][0] == '\0') return usage_error("--accept needs a NAME");
      std::string why_not;
      if (!accepted.add(argv[++i], &why_not))
        return usage_error("--accept: " + veskar::shown_host_path(why_not));
    } else {
      // Shown as veskar shows a host's text, so that no byte of it reaches the terminal as a
      // control sequence.
      return usage_error("unknown argument: " + veskar::shown_host_path(arg));
    }
  }
  const std::unique_ptr<veskar::Host> posix = veskar::make_posix_host();
  veskar::Host& real = *posix;
  const bool preview_to_output = preview && *preview == "-";
  // Standard output carries the preview when asked to: the report goes beside it.
  const int report_fd = preview_to_output ? STDERR_FILENO : STDOUT_FILENO;

  // A preview's target is judged once the check knows every file of the board: the report waits.
  ReportToDescriptor report(report_fd, preview && !preview_to_output);
  veskar::ReportWriter writer(json    ? veskar::ReportForm::kJson
                              : quiet ? veskar::ReportForm::kProblems
                                      : veskar::ReportForm::kTable,
                              report);

  // The progress line, where nothing shows the report while it is made: it waits for the end,
  // or goes to a file. On a terminal its rows show how far the check is, and what reads a pipe
  // (less, tee) may show them on the progress line's terminal.
  veskar::HostStat report_st;
  const bool to_a_file = real.fstat(report_fd, &report_st) == 0 && S_ISREG(report_st.mode);
  std::optional<veskar::ProgressLine> progress;
  if (!quiet && ::isatty(STDERR_FILENO) == 1 && (!report.writes_as_it_goes() || to_a_file))
    progress.emplace(real, STDERR_FILENO);
  veskar::CheckOptions options;
  options.preview = preview.has_value();
  if (progress) options.progress = [&](long area, long areas) { progress->show(area, areas); };
  options.listener = &writer;
  options.accepted = &accepted;
  options.read_ahead = {.how = veskar::ReadAheadMode::How::kByCores};
  veskar::BoardCheck check;
  {
    veskar::ReadOnlyHost read_only(real);
    check = veskar::check_board(read_only, options);
  }
  if (progress) progress->erase();
  // A report cut short by a write that failed: said on standard error, and the check ended.
  if (report.failed()) return kUsageError;

  if (preview && !preview_to_output) {
    if (const auto what = veskar::preview_target_refusal(real, *preview, check.board_files)) {
      write_all(STDERR_FILENO, "veskar-check: --preview " + veskar::shown_host_path(*preview) +
                                   ": " + *what +
                                   ", and a preview never replaces a file of the board\n");
      return kUsageError;
    }
    if (const auto kind = veskar::preview_kind_refusal(real, *preview)) {
      refuse_kind(*preview, *kind);
      return kUsageError;
    }
  }

  if (!writer.finish(check) || !report.flush()) return kUsageError;
  const int status = veskar::check_status(check);
  if (!preview) return status;

  std::string why_not;
  if (!veskar::preview_ready(check, &why_not)) {
    write_all(STDERR_FILENO, "veskar-check: no preview: " + why_not + "\n");
    return status;
  }
  std::string failed_call = "writing standard output";
  const int r = preview_to_output
                    ? veskar::write_all(
                          [&](const char* bytes, std::size_t count) {
                            return real.write(STDOUT_FILENO, bytes, count);
                          },
                          check.preview)
                    : veskar::write_preview(real, *preview, check.preview, &failed_call);
  if (r == veskar::kTargetNotRegular) {
    // Put there while the check ran: left as it is, as it would have been at the start.
    refuse_kind(*preview, veskar::preview_kind_refusal(real, *preview).value_or("not a file"));
    return kUsageError;
  }
  if (r < 0) {
    write_all(STDERR_FILENO,
              "veskar-check: the preview was not written: " + veskar::shown_host_path(failed_call) +
                  ": " + std::strerror(-r) + "\n");
    return kUsageError;
  }
  return status;
}
