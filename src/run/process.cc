#include "run/process.h"

#include <cstdint>
#include <new>

#include "base/error.h"

#include "console/report.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "files/channels.h"
#include "run/steps.h"

namespace veskar {

namespace {

// Each failed write-out at the error stop frees its channel, so after at most one report per
// channel the close comes through; the bound only guards against a close that never does.
constexpr int kMostChannels = 255;

// The exit status for an error number that no status can carry (0, or above 255).
constexpr int kStatusForUnnumberedStop = 255;

const Bytes kKeyPrompt = "Hit any key to return to system";
const Bytes kLineEnd = "\r\n";

class ErrorStop {
 public:
  bool stopped() const { return stopped_; }

  // Every report names the step that failed first: whatever fails later, while the files
  // are being closed, belongs to the stop of that step.
  void report(int number, Step step) {
    if (!stopped_) failing_step_ = step;
    stopped_ = true;
    last_number_ = number;
    write_plain(error_report(number, {kCodeSegment, step_offset(failing_step_)}));
  }

  int exit_status() const {
    if (!stopped_) return 0;
    if (last_number_ == 0 || last_number_ > 255) return kStatusForUnnumberedStop;
    return last_number_;
  }

 private:
  bool stopped_ = false;
  int last_number_ = 0;
  Step failing_step_ = Step::kStartUp;
};

// Runs `step`, reporting what it raises. Returns false when it raised. The memory that the
// host refuses is the run's error 7, raised where it happened.
template <typename Call>
bool reported(ErrorStop& stop, Call step) {
  try {
    step();
    return true;
  } catch (const Error& e) {
    stop.report(error_number(e.code), current_step());
  } catch (const std::bad_alloc&) {
    stop.report(error_number(ErrorCode::kOutOfMemory), current_step());
  }
  return false;
}

// One key, typed after the prompt has been seen: keys typed before it, while the run was
// going on, do not end the wait. The key mode comes before the prompt, so that no key typed
// once the prompt shows is echoed, and an interrupt typed then is a key, not a signal. A key
// that sends several bytes (an arrow, a function key) is taken whole, so that nothing of it
// reaches the shell after the run.
void wait_for_key() {
  Terminal& t = terminal();
  const bool key_mode = t.begin_key_mode();
  write_plain(kLineEnd + kKeyPrompt);
  t.pause();
  t.discard_typed_ahead();
  t.read_key();
  t.discard_typed_ahead();
  if (key_mode) t.end_key_mode();
  write_plain(kLineEnd);
}

}  // namespace

int run_to_end(void (*run)()) {
  // The DOS version check and the extended break flag have no counterpart here: any Linux
  // runs the program, and an interrupt is handled by the signals below.
  terminal().make_process_safe();
  start_console();
  ErrorStop stop;

  // The normal end closes and commits every channel; a failure there is an error stop too.
  reported(stop, [&] {
    run();
    close_all();
  });

  if (stop.stopped()) {
    // Unfinished replacements are abandoned; output written directly is written out, and
    // each failure of that gets its own report, until every channel is closed.
    for (int attempt = 0; attempt <= kMostChannels; ++attempt) {
      if (reported(stop, [] { abandon_all(); })) break;
    }
    const ConsoleFlags flags = console_flags();
    if (flags.input && flags.output) wait_for_key();
  }

  give_back_console();
  return stop.exit_status();
}

}  // namespace veskar
