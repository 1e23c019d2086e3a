#include "run/process.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_calls.h"

#include "console/report.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "files/channels.h"
#include "files/files_state.h"
#include "run/diagnostic.h"
#include "run/process_host.h"
#include "run/run.h"
#include "run/steps.h"
#include "run/stop_hints.h"

namespace veskar {

namespace {

// Each failed write-out at the error stop frees its channel, so after at most one report per
// channel the close comes through; the bound only guards against a close that never does.
constexpr int kMostChannels = 255;

// The exit status for an error number that no status can carry (0, or above 255).
constexpr int kStatusForUnnumberedStop = 255;

constexpr int kStandardDescriptors[] = {0, 1, 2};  // input, output, error
// Every signal whose default action ends the process, save the faults of the program itself
// (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL), which are left to their defaults and to the
// sanitizers, SIGPIPE and SIGXFSZ, which are ignored, and SIGKILL, which cannot be caught.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR};

// A status for a signal that did not end the process by its default action, as a shell
// reports a process ended by one.
constexpr int kStatusBaseForSignal = 128;

const Bytes kKeyPrompt = "Hit any key to return to system";
const Bytes kLineEnd = "\r\n";

// What the signal handlers reach: the terminal to give back and the process seam that ends the
// process by the signal, set by run_to_end before any handler is put in place.
struct SignalReach {
  Terminal* terminal = nullptr;
  ProcessHost* process = nullptr;
};
SignalReach signal_reach;

// An interrupted run leaves nothing behind: no temporary file, no hidden cursor, no terminal
// without echo. Then the process ends by the same signal, so that whoever started it sees
// how it ended. Only async-signal-safe calls.
extern "C" void end_by_signal(int signal_number) {
  remove_temporary_files_on_signal();
  signal_reach.terminal->restore_on_signal();
  ProcessHost& p = *signal_reach.process;
  p.set_default_action(signal_number);
  p.unblock_signal(signal_number);
  p.raise_signal(signal_number);
  p.exit_now(kStatusBaseForSignal + signal_number);  // not reached: the default action ends it
}

// A stop (Ctrl-Z) gives the terminal back as an ending signal does, then stops the process
// by the default action; once it goes on, the handler is put back.
extern "C" void stop_by_signal(int signal_number) {
  signal_reach.terminal->restore_on_signal();
  ProcessHost& p = *signal_reach.process;
  p.set_default_action(signal_number);
  p.unblock_signal(signal_number);
  p.raise_signal(signal_number);
  p.set_signal_handler(signal_number, stop_by_signal, kEndingSignals);
}

// The run goes on after a stop: the terminal is set as it was before it.
extern "C" void resume_after_stop(int) {
  signal_reach.terminal->resume_on_signal();
}

// The memory held back for the error stop, and given back at the first refusal in the run's
// thread: the exception, the unwinding and the error stop's report then find room where the
// run found none. A worker's refusal leaves it to the run, whose stop needs it more.
constexpr std::size_t kStopReserve = 64 * 1024;

// What the new handler and the terminate handler reach, both of which may run in any thread
// and before main: set up by guard_memory before every other static object, so constant
// initialised, never initialised again after it.
struct MemoryReach {
  std::atomic<void*> reserve{nullptr};
  std::atomic<bool> refused{false};
  std::terminate_handler ending_before = nullptr;
  // The thread that guard_memory is called in, which runs the run: set before any other thread
  // is started, only read afterwards.
  pthread_t run_thread{};
  bool run_thread_set = false;
};
constinit MemoryReach memory_reach;

bool in_run_thread() {
  return memory_reach.run_thread_set && ::pthread_equal(::pthread_self(), memory_reach.run_thread);
}

// The end where the memory is too short even for the error stop: the exception could not be
// had, or its report could not. One line on each stream, and the run's temporary files are
// removed and the terminal given back as an ending signal has them. Nothing here allocates.
constexpr std::string_view kOutOfMemoryShort = "\r\nOut of memory\r\n";
constexpr std::string_view kOutOfMemoryLine =
    "veskar: error 7 (Out of memory): too little memory even to report the failing step\n";

void on_memory_refused() {
  memory_reach.refused.store(true);
  if (in_run_thread()) std::free(memory_reach.reserve.exchange(nullptr));
  throw std::bad_alloc();
}

[[noreturn]] void end_for_memory() {
  // Any other end of this kind is a fault of the program: left to the default, which aborts.
  if (!memory_reach.refused.load()) memory_reach.ending_before();
  remove_temporary_files_on_signal();
  if (signal_reach.terminal != nullptr) signal_reach.terminal->restore_on_signal();
  (void)write_all_posix(1, kOutOfMemoryShort);  // nothing is left to report a failure with
  (void)write_all_posix(2, kOutOfMemoryLine);
  std::_Exit(error_number(ErrorCode::kOutOfMemory));
}

void make_process_safe(ProcessHost& p) {
  // In number order, so that each open of the null device takes the missing number.
  for (int fd : kStandardDescriptors) {
    if (!p.descriptor_missing(fd)) continue;
    const int null_fd = p.open_null_device();
    if (null_fd >= 0 && null_fd != fd) {
      p.duplicate_descriptor(null_fd, fd);
      p.close_descriptor(null_fd);
    }
  }
  ignore_write_signals(p);
  for (int s : kEndingSignals) {
    // Started with the signal ignored (nohup, a background job): the caller wants it so.
    if (p.signal_ignored(s)) continue;
    p.set_signal_handler(s, end_by_signal, kEndingSignals);  // one clean-up at a time
  }
  if (!p.signal_ignored(SIGTSTP)) p.set_signal_handler(SIGTSTP, stop_by_signal, kEndingSignals);
  p.set_signal_handler(SIGCONT, resume_after_stop, kEndingSignals);
}

class ErrorStop {
 public:
  ErrorStop(Run& run, ProcessHost& process) : run_(run), process_(process) {}

  bool stopped() const { return stopped_; }

  // Every report names the step that failed first: whatever fails later, while the files
  // are being closed, belongs to the stop of that step. Standard output has the report;
  // standard error then says, for the operator, what failed and why.
  void report(const Error& error, Step step) {
    const bool first = !stopped_;
    if (first) failing_step_ = step;
    stopped_ = true;
    const int number = error_number(error.code);
    last_number_ = number;
    write_plain(run_.console, error_report(number, {kCodeSegment, step_offset(failing_step_)}));
    // A later report comes from closing the files at the stop, and says so.
    const Step doing = first ? failing_step_ : Step::kClose;
    StopFacts facts = stop_facts(doing, run_.facts);
    look_for_hints(run_.files.host, error, facts);
    name_users(facts.host);
    write_error_line(run_.console, diagnostic_line(error, facts));
  }

  int exit_status() const {
    if (!stopped_) return 0;
    if (last_number_ == 0 || last_number_ > 255) return kStatusForUnnumberedStop;
    return last_number_;
  }

 private:
  // Who the run runs as, and who owns the directory that its hint names: only the process
  // knows its own user.
  void name_users(HostHints& hints) {
    if (!hints.unwritable) return;
    HostHints::Directory& d = *hints.unwritable;
    d.user = process_.effective_user();
    std::string name;
    if (process_.user_name(*d.user, &name)) d.user_name = name;
    if (process_.user_name(d.owner, &name)) d.owner_name = name;
  }

  Run& run_;
  ProcessHost& process_;
  bool stopped_ = false;
  int last_number_ = 0;
  Step failing_step_ = Step::kStartUp;
};

// Runs `step`, reporting what it raises. Returns false when it raised. The memory that the
// host refuses is the run's error 7, raised where it happened.
template <typename Call>
bool reported(const Run& run, ErrorStop& stop, Call step) {
  try {
    step();
    return true;
  } catch (const Error& e) {
    stop.report(e, run.step);
  } catch (const std::bad_alloc&) {
    stop.report(Error{ErrorCode::kOutOfMemory, {}}, run.step);
  }
  return false;
}

// One key, typed after the prompt has been seen: keys typed before it, while the run was
// going on, do not end the wait. The key mode comes before the prompt, so that no key typed
// once the prompt shows is echoed, and an interrupt typed then is a key, not a signal. A key
// that sends several bytes (an arrow, a function key) is taken whole, so that nothing of it
// reaches the shell after the run.
void wait_for_key(Console& console) {
  Terminal& t = console.terminal;
  const bool key_mode = t.begin_key_mode();
  write_plain(console, kLineEnd + kKeyPrompt);
  t.pause();
  t.discard_typed_ahead();
  t.read_key();
  t.discard_typed_ahead();
  if (key_mode) t.end_key_mode();
  write_plain(console, kLineEnd);
}

}  // namespace

void ignore_write_signals(ProcessHost& process) {
  // A report that nobody reads is lost without a further error.
  process.ignore_signal(SIGPIPE);
  // A file-size limit makes the write fail with EFBIG, which is the disk full.
  process.ignore_signal(SIGXFSZ);
}

void guard_memory() {
  memory_reach.run_thread = ::pthread_self();
  memory_reach.run_thread_set = true;
  memory_reach.reserve.store(std::malloc(kStopReserve));
  if (memory_reach.reserve.load() == nullptr) memory_reach.refused.store(true);
  memory_reach.ending_before = std::set_terminate(end_for_memory);
  std::set_new_handler(on_memory_refused);
  if (memory_reach.refused.load()) end_for_memory();
}

int run_to_end(Run& run, ProcessHost& process, void (*steps)(Run&)) {
  // The DOS version check and the extended break flag have no counterpart here: any Linux
  // runs the program, and an interrupt is handled by the signals below.
  signal_reach = {&run.console.terminal, &process};
  make_process_safe(process);
  start_console(run.console);
  // A run starts from nothing that an earlier run in the same process left: its facts, its
  // step and the files layer's state.
  run.reset();
  ErrorStop stop(run, process);

  // The normal end closes and commits every channel; a failure there is an error stop too.
  reported(run, stop, [&] {
    steps(run);
    close_all(run.files);
  });

  if (stop.stopped()) {
    // Unfinished replacements are abandoned; output that streams is written out, and each
    // failure of that gets its own report, until every channel is closed.
    for (int attempt = 0; attempt <= kMostChannels; ++attempt) {
      if (reported(run, stop, [&] { abandon_all(run.files); })) break;
    }
    const ConsoleFlags flags = console_flags(run.console);
    if (flags.input && flags.output) wait_for_key(run.console);
  } else {
    for (const std::string& warning : run.facts.warnings) write_error_line(run.console, warning);
    if (run.files.directory_flush_skipped)
      write_error_line(run.console, directory_not_flushed_warning());
  }

  give_back_console(run.console);
  return stop.exit_status();
}

}  // namespace veskar
