// One run of the program, as an object that its caller makes and hands to every step.
//
// A Run owns the files layer's state (files/files_state.h) with the Host it calls, the console
// (console/screen.h) with the Terminal it drives, the step that the run has announced
// (run/steps.h) and the facts that it has learnt for its report. The process's main makes it
// with the real host and terminal; a test makes it with its fakes. The error stop reads the step
// and the facts of the run that it is given.
#pragma once

#include "console/screen.h"
#include "files/files_state.h"
#include "run/steps.h"

namespace veskar {

class Host;
class Terminal;

struct Run {
  Run(Host& host, Terminal& terminal, ReadAheadMode read_ahead_mode = {})
      : files(host, read_ahead_mode), console(terminal) {}

  // The files, the step and the facts as they are when made, at the start of a run
  // (run_to_end), which starts the console itself (start_console).
  void reset() {
    files.reset();
    step = Step::kStartUp;
    facts = RunFacts{};
  }

  // The run announces each of its steps; nothing else changes the step.
  void enter_step(Step next) { step = next; }

  Files files;
  Console console;
  Step step = Step::kStartUp;
  RunFacts facts;
};

}  // namespace veskar
