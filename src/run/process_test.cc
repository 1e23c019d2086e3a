#include "run/process.h"
#include "run/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "console/banner.h"
#include "console/fake_terminal.h"
#include "files/channels.h"
#include "files/fake_host.h"
#include "files/files_state.h"
#include "files/host.h"
#include "run/fake_process_host.h"
#include "run/process_host.h"
#include "run/steps.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

namespace fs = std::filesystem;

const std::string kBannerText = " Veskar v1.0  Morvane Software \r\n";
const std::string kKeyWait = "\r\nHit any key to return to system\r\n";

std::string report(const std::string& text, const std::string& location) {
  return "\r\n" + text + " in module VESKAR10 at address " + location + "\r\n";
}

// The bulletin is a FIFO with a reader, so that its waiting bytes are written out at the stop
// as they are at the normal end, and every write to it is refused as on a full disk. Gives
// the reader's descriptor.
int stream_to_a_full_disk(FakeHost& fake_host) {
  fake_host.fail(HostCall::kWrite, ENOSPC, "STREAM.BBS", 0, 1000);
  if (::mkfifo("STREAM.BBS", 0600) != 0) return -1;
  return ::open("STREAM.BBS", O_RDONLY | O_NONBLOCK);
}

// Each test runs in a directory of its own, as the program runs in the board's, and with a
// fake process seam: no test may change the test process's descriptors or signals.
class TerminationTest : public ::testing::Test {
 protected:
  static void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing::ScratchDir dir_;
  FakeProcessHost process_;
};

TEST_F(TerminationTest, NormalEndShowsOnlyTheBannerAndCommitsTheBulletin) {
  FakeTerminal fake(true, true);
  veskar::Run run(posix_host(), fake);
  process_.order = &fake.calls;
  const int status = run_to_end(run, process_, [](veskar::Run& run) {
    run.enter_step(Step::kBanner);
    show_banner(run.console);
    run.enter_step(Step::kOpenBulletin);
    open_channel(run.files, "OUT.BBS", 2, Mode::kOutput);
    text_write(run.files, 2, "row", true);
    run.enter_step(Step::kEnd);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fake.calls.substr(0, 1), "m");  // the process is made safe before anything
  EXPECT_EQ(fake.calls.find(FakeTerminal::kBeginKeyMode), std::string::npos);  // no key wait
  EXPECT_EQ(fake.output,
            "\x1b[0;30;46m Veskar v1.0 \x1b[0m\x1b[0;30;47m Morvane Software \x1b[0m\r\n");
  EXPECT_EQ(fake.screen.substr(fake.screen.size() - 10), "\x1b[0m\x1b[?25h");
  EXPECT_EQ(read_file("OUT.BBS"), "row\r\n");
  EXPECT_EQ(fake.error, "");  // a clean run says nothing on standard error
}

TEST_F(TerminationTest, ErrorStopReportsWaitsForOneKeyAndEndsWithTheErrorsNumber) {
  FakeTerminal fake(true, true);
  veskar::Run run(posix_host(), fake);
  const int status = run_to_end(run, process_, [](veskar::Run& run) {
    run.enter_step(Step::kBanner);
    show_banner(run.console);
    run.enter_step(Step::kOpenConfig);
    raise(ErrorCode::kFileNotFound);
  });
  EXPECT_EQ(status, 53);
  const std::string after_banner = fake.output.substr(fake.output.find("\r\n") + 2);
  EXPECT_EQ(after_banner, report("File not found", "1A3F:0080") + kKeyWait);
  // Key mode before the prompt, so that no key typed once it shows is echoed; keys typed
  // ahead are dropped, one is read, and what is left of a many-byte key is dropped too.
  const std::string key_wait = fake.calls.substr(fake.calls.find(FakeTerminal::kBeginKeyMode));
  EXPECT_EQ(key_wait, "bopdrdeos");  // then the prompt's line end, then the cursor back
}

// The hint of a bulletin that the run's user may not create names that user and the
// directory's owner as the process seam gives them, by number where they have no name.
TEST_F(TerminationTest, TheErrorStopNamesTheUsersThatItsHintNames) {
  fs::create_directory("DISPLAY");
  struct stat st;
  ASSERT_EQ(::stat("DISPLAY", &st), 0);
  process_.user = 4242;
  for (const bool named : {true, false}) {
    process_.user_names.clear();
    if (named) process_.user_names = {{4242, "bbs"}, {st.st_uid, "sysop"}};
    FakeTerminal fake(false, false);
    veskar::Run run(posix_host(), fake);
    EXPECT_EQ(run_to_end(run, process_,
                         [](veskar::Run& run) {
                           run.enter_step(Step::kOpenBulletin);
                           ErrorContext c;
                           c.operation = Operation::kOpen;
                           c.given_name = "DISPLAY\\FILESTAT.BBS";
                           c.host_path = fs::current_path().string() + "/DISPLAY/FILESTAT.BBS";
                           c.host_errno = EACCES;
                           raise(ErrorCode::kPathFileAccessError, c);
                         }),
              75);
    const std::string owner = std::to_string(st.st_uid);
    EXPECT_NE(fake.error.find(named ? "the run's user bbs (uid 4242) may not create a file in "
                                    : "the run's user uid 4242 may not create a file in "),
              std::string::npos)
        << fake.error;
    EXPECT_NE(fake.error.find(named ? "/DISPLAY, owned by sysop (uid " + owner + ") with mode "
                                    : "/DISPLAY, owned by uid " + owner + " with mode "),
              std::string::npos)
        << fake.error;
  }
}

TEST_F(TerminationTest, KeyWaitOnlyWhenBothStandardHandlesAreTerminals) {
  struct Row {
    bool input;
    bool output;
    bool waits;
  };
  const Row rows[] = {
      {true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
  for (const Row& row : rows) {
    FakeTerminal fake(row.input, row.output);
    veskar::Run run(posix_host(), fake);
    EXPECT_EQ(run_to_end(run, process_,
                         [](veskar::Run& run) {
                           run.enter_step(Step::kReadConfig);
                           raise(ErrorCode::kInputPastEndOfFile);
                         }),
              62);
    std::string expected = report("Input past end of file", "1A3F:00A0");
    if (row.waits) expected += kKeyWait;
    EXPECT_EQ(fake.output, expected) << row.input << row.output;
    EXPECT_EQ(fake.calls.find(FakeTerminal::kBeginKeyMode) != std::string::npos, row.waits)
        << row.input << row.output;
  }
}

TEST_F(TerminationTest, KeyIsStillAwaitedWhenTheModesCannotBeHad) {
  FakeTerminal fake(true, true);
  fake.key_mode_available = false;
  veskar::Run run(posix_host(), fake);
  process_.order = &fake.calls;
  EXPECT_EQ(run_to_end(run, process_, [](veskar::Run&) { raise(ErrorCode::kIllegalFunctionCall); }),
            5);
  EXPECT_EQ(fake.calls, "moEbopdrdo");  // and no modes to put back
}

TEST_F(TerminationTest, RedirectedOutputGetsThePlainBannerAndTheReport) {
  FakeTerminal fake(true, false);
  veskar::Run run(posix_host(), fake);
  run_to_end(run, process_, [](veskar::Run& run) {
    run.enter_step(Step::kBanner);
    show_banner(run.console);
    run.enter_step(Step::kOpenConfig);
    raise(ErrorCode::kFileNotFound);
  });
  EXPECT_EQ(fake.output, kBannerText + report("File not found", "1A3F:0080"));
  // On the screen the cursor goes below the banner and the report's two line ends.
  EXPECT_EQ(fake.screen.substr(fake.screen.size() - 16), "\x1b[0m\x1b[4;1H\x1b[?25h");
}

TEST_F(TerminationTest, ErrorStopAbandonsAReplacementAndLeavesTheOldFile) {
  FakeTerminal fake(false, false);
  veskar::Run run(posix_host(), fake);
  write_file("OUT.BBS", "the old bulletin\r\n");
  EXPECT_EQ(run_to_end(run, process_,
                       [](veskar::Run& run) {
                         open_channel(run.files, "OUT.BBS", 2, Mode::kOutput);
                         text_write(run.files, 2, std::string(2000, 'x'),
                                    true);  // past the first write-out
                         run.enter_step(Step::kListingScan);
                         raise(ErrorCode::kFileNotFound);
                       }),
            53);
  EXPECT_EQ(read_file("OUT.BBS"), "the old bulletin\r\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

// The line follows its report, before the key wait, and carries what the run knew.
TEST_F(TerminationTest, ErrorLineFollowsTheReportWithTheRunsFacts) {
  FakeTerminal fake(true, true);
  veskar::Run run(posix_host(), fake);
  run_to_end(run, process_, [](veskar::Run& run) {
    run.facts.area = 7;
    run.enter_step(Step::kListingScan);
    raise(ErrorCode::kFileNotFound,
          {Operation::kOpen, "D:\\X.LST", "D:\\X.LST", "", 0, Cause::kNoSuchDrive, false});
  });
  EXPECT_EQ(fake.calls.substr(0, 3), "oEb");
  EXPECT_EQ(fake.error,
            "veskar: error 53 (File not found) opening the listing of area 7: D:\\X.LST: drive "
            "D: is not mapped (set VESKAR_DRIVE_D)\n");
}

// With standard output elsewhere, the cursor is placed by the count of line ends: the rows
// of standard error count when it is the screen's terminal, and only then.
TEST_F(TerminationTest, ErrorLineRowsCountWhenStandardErrorIsTheScreen) {
  for (const bool on_screen : {false, true}) {
    FakeTerminal fake(true, false);
    fake.error_on_screen = on_screen;
    veskar::Run run(posix_host(), fake);
    run_to_end(run, process_, [](veskar::Run& run) {
      run.enter_step(Step::kBanner);
      show_banner(run.console);
      run.enter_step(Step::kOpenConfig);
      raise(ErrorCode::kFileNotFound,
            {Operation::kOpen, "VESKAR.CFG", "", "", 0, Cause::kNone, false});
    });
    const std::string row = on_screen ? "5" : "4";
    EXPECT_EQ(fake.screen.substr(fake.screen.size() - 16), "\x1b[0m\x1b[" + row + ";1H\x1b[?25h");
  }
}

TEST_F(TerminationTest, WarningsOnlyOnANormalEnd) {
  for (const bool fails : {false, true}) {
    FakeTerminal fake(false, false);
    veskar::Run run(posix_host(), fake);
    static bool failing;
    failing = fails;
    run_to_end(run, process_, [](veskar::Run& run) {
      run.facts.warnings.push_back("veskar: warning: a listing read as one line");
      if (failing) raise(ErrorCode::kFileNotFound);
    });
    EXPECT_EQ(fake.error.find("warning") != std::string::npos, !fails) << fake.error;
  }
}

// Output that streams (here: a FIFO) is written out at the stop as at the normal end, and a
// full disk then is error 61 at the step where it happens: a second report after the first at
// the stop, with one key wait, its line from closing the files; at the normal end, an error
// stop, its line from committing the bulletin.
TEST_F(TerminationTest, FullDiskWhenStreamedOutputIsWrittenOut) {
  const struct {
    const char* note;
    bool input_is_terminal;  // output is a terminal in both
    void (*after_the_row)(veskar::Run&);
    std::string output;
    std::vector<std::string> errors;  // the start of each line of standard error
  } rows[] = {
      {"at the stop",
       true,
       [](veskar::Run& run) {
         run.enter_step(Step::kListingScan);
         raise(ErrorCode::kFileNotFound);
       },
       report("File not found", "1A3F:01C0") + report("Disk full", "1A3F:01C0") + kKeyWait,
       {"veskar: error 53 (File not found)", "veskar: error 61 (Disk full) closing"}},
      {"at the normal end",
       false,
       [](veskar::Run& run) { run.enter_step(Step::kEnd); },
       report("Disk full", "1A3F:0260"),
       {"veskar: error 61 (Disk full) committing the bulletin"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    FakeTerminal fake(row.input_is_terminal, true);
    FakeHost full_disk;
    const int reader = stream_to_a_full_disk(full_disk);
    ASSERT_GE(reader, 0);
    veskar::Run run(full_disk, fake);
    static void (*after_the_row)(veskar::Run&);  // run_to_end takes a plain function
    after_the_row = row.after_the_row;
    EXPECT_EQ(run_to_end(run, process_,
                         [](veskar::Run& run) {
                           open_channel(run.files, "STREAM.BBS", 2, Mode::kOutput);
                           text_write(run.files, 2, "a row", true);  // waits in the buffer
                           after_the_row(run);
                         }),
              61);
    EXPECT_EQ(fake.output, row.output);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), FakeTerminal::kReadKey),
              row.input_is_terminal ? 1 : 0);
    std::vector<std::string> lines;
    std::istringstream error(fake.error);
    for (std::string line; std::getline(error, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), row.errors.size()) << fake.error;
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind(row.errors[i], 0), 0u) << lines[i];
    EXPECT_NE(lines.back().find("STREAM.BBS"), std::string::npos) << lines.back();
    ::close(reader);
    ::unlink("STREAM.BBS");
  }
}

TEST_F(TerminationTest, RefusedMemoryIsErrorSevenAtItsStep) {
  FakeTerminal fake(false, false);
  veskar::Run run(posix_host(), fake);
  EXPECT_EQ(run_to_end(run, process_,
                       [](veskar::Run& run) {
                         run.enter_step(Step::kAreaTexts);
                         throw std::bad_alloc();
                       }),
            7);
  EXPECT_EQ(fake.output, report("Out of memory", "1A3F:01A0"));
}

// --- The process seam ------------------------------------------------------------------------
// Signal numbers as on Linux.

// The calls that repair the standard descriptors: those before SIGPIPE is ignored.
std::vector<std::string> descriptor_calls(const FakeProcessHost& process) {
  std::vector<std::string> calls;
  for (const std::string& call : process.calls) {
    if (call == "ignore 13") break;  // SIGPIPE
    calls.push_back(call);
  }
  return calls;
}

TEST_F(TerminationTest, MissingStandardDescriptorsAreReopenedInNumberOrder) {
  struct Row {
    std::set<int> open;
    int null_device_number;  // -1: the lowest free number, as open(2) gives it
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {{0, 1, 2}, -1, {}},
      {{}, -1, {"open 0", "open 1", "open 2"}},
      {{0, 2}, -1, {"open 1"}},
      {{0, 1}, -1, {"open 2"}},
      // A null device that comes up on another number is moved to the missing one.
      {{1, 2}, 5, {"open 5", "dup2 5 0", "close 5"}},
  };
  for (const Row& row : rows) {
    FakeTerminal fake(false, false);
    veskar::Run run(posix_host(), fake);
    FakeProcessHost process;
    process.open = row.open;
    process.null_device_number = row.null_device_number;
    EXPECT_EQ(run_to_end(run, process, [](veskar::Run&) {}), 0);
    EXPECT_EQ(descriptor_calls(process), row.calls) << row.calls.size();
    EXPECT_TRUE(process.open.count(0) && process.open.count(1) && process.open.count(2));
  }
}

// SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
// SIGPOLL, SIGPWR; and SIGTSTP, SIGCONT, SIGPIPE, SIGXFSZ.
const std::vector<int> kEnding = {1, 2, 3, 15, 10, 12, 14, 26, 27, 24, 29, 30};
constexpr int kStop = 20;
constexpr int kContinue = 18;

TEST_F(TerminationTest, EndingSignalsGetTheHandlerUnlessIgnoredAtStart) {
  const auto handled = [](const std::set<int>& ignored) {
    std::vector<std::string> calls = {"ignore 13", "ignore 25"};
    for (int s : kEnding)
      if (!ignored.count(s)) calls.push_back("handle " + std::to_string(s));
    if (!ignored.count(kStop)) calls.push_back("handle 20");
    calls.push_back("handle 18");
    return calls;
  };
  std::set<int> all(kEnding.begin(), kEnding.end());
  all.insert(kStop);
  for (const std::set<int>& ignored_at_start : {std::set<int>{}, std::set<int>{1}, all}) {
    FakeTerminal fake(false, false);
    veskar::Run run(posix_host(), fake);
    FakeProcessHost process;
    process.ignored = ignored_at_start;
    EXPECT_EQ(run_to_end(run, process, [](veskar::Run&) {}), 0);
    EXPECT_EQ(process.calls, handled(ignored_at_start));
    for (int s : ignored_at_start) {
      EXPECT_TRUE(process.ignored.count(s)) << s;
      EXPECT_EQ(process.handlers.count(s), 0u) << s;
    }
    // One handler for all the ending signals, and each of them held back while it runs: one
    // clean-up at a time. The faults of the program itself keep their defaults.
    void (*ending)(int) = nullptr;
    for (const auto& [number, handler] : process.handlers) {
      EXPECT_EQ(handler.blocked, kEnding) << number;
      if (number == kStop || number == kContinue) continue;
      if (ending == nullptr) ending = handler.function;
      EXPECT_EQ(handler.function, ending) << number;
    }
    for (int fault : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
      EXPECT_EQ(process.handlers.count(fault), 0u) << fault;
  }
}

TEST_F(TerminationTest, AStopGivesTheTerminalBackAndTheContinueSetsItAgain) {
  FakeTerminal fake(false, false);
  veskar::Run run(posix_host(), fake);
  EXPECT_EQ(run_to_end(run, process_, [](veskar::Run&) {}), 0);
  process_.calls.clear();
  fake.calls.clear();
  process_.handlers.at(kStop).function(kStop);
  EXPECT_EQ(fake.calls, "g");
  EXPECT_EQ(process_.calls,
            (std::vector<std::string>{"default 20", "unblock 20", "raise 20", "handle 20"}));
  process_.handlers.at(kContinue).function(kContinue);
  EXPECT_EQ(fake.calls, "gG");
}

TEST_F(TerminationTest, ASignalCleansUpGivesTheTerminalBackAndEndsByTheSameSignal) {
  FakeTerminal fake(false, false);
  veskar::Run run(posix_host(), fake);
  EXPECT_EQ(run_to_end(run, process_, [](veskar::Run&) {}), 0);
  ASSERT_EQ(process_.handlers.count(15), 1u);
  void (*const handler)(int) = process_.handlers[15].function;

  write_file("OUT.BBS", "old");
  open_channel(run.files, "OUT.BBS", 2, Mode::kOutput);
  text_write(run.files, 2, std::string(2000, 'x'), true);  // past the first write-out
  process_.calls.clear();
  fake.calls.clear();
  handler(15);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
  EXPECT_EQ(read_file("OUT.BBS"), "old");
  EXPECT_EQ(fake.calls, "g");
  // The default action ends the process; the status of an end by the signal is the fallback.
  EXPECT_EQ(process_.calls,
            (std::vector<std::string>{"default 15", "unblock 15", "raise 15", "exit 143"}));
  abandon_all(run.files);
}

}  // namespace
}  // namespace veskar
