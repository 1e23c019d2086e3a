// The seam between the console and the operating system.
//
// Everything that the banner, the error report and the end sequence ask of the host goes
// through one Terminal: whether a standard descriptor is a terminal, the bytes for standard
// output and standard error, the control sequences for the screen, the pause and the key, and the
// terminal given back when a signal ends the run. The process's main makes the real POSIX one and
// hands it down; a test hands down a fake (console/fake_terminal.h). No call raises, and
// none reports a failure: console output that the host does not take is lost, as the report's own
// rules want it.
#pragma once

#include <memory>

#include "text/bytes.h"

namespace veskar {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Whether standard input (0) or standard output (1) is a terminal: the console flags.
  virtual bool is_terminal(int fd) = 0;

  // Bytes for standard output, wherever it leads.
  virtual void write_output(const Bytes& bytes) = 0;

  // Bytes for standard error, wherever it leads.
  virtual void write_error(const Bytes& bytes) = 0;

  // Whether standard error is the terminal that the screen's control sequences go to: the
  // same terminal as standard output, or the controlling terminal when standard output is not
  // one. Its lines then move that terminal's cursor too.
  virtual bool error_is_screen() = 0;

  // Control sequences for the screen: standard output when it is a terminal, else the
  // process's controlling terminal if it has one, else nowhere.
  virtual void write_screen(const Bytes& bytes) = 0;

  // The key wait, in its steps. begin_key_mode switches standard input to single keys
  // without echo, with the interrupt character delivered as a key; it returns false (and
  // changes nothing) when the modes cannot be had. end_key_mode puts back the modes that
  // begin_key_mode found.
  virtual bool begin_key_mode() = 0;
  virtual void pause() = 0;
  virtual void discard_typed_ahead() = 0;
  // One byte from standard input; -1 at its end or on a failure.
  virtual int read_key() = 0;
  virtual void end_key_mode() = 0;

  // For a signal handler that ends the run: puts back the modes that begin_key_mode found, if
  // it changed them, and gives the screen its default colours and a visible cursor, if it was
  // written to. Async-signal-safe: it reads only what is kept ready in static storage.
  virtual void restore_on_signal() noexcept = 0;
  // For a signal handler when the run goes on after a stop (SIGCONT): sets again what
  // restore_on_signal gave back, the key wait's modes and a hidden cursor, where they were set.
  // Async-signal-safe, as restore_on_signal is.
  virtual void resume_on_signal() noexcept = 0;
};

// The process's Terminal.
// The Terminal of this POSIX process. What its signal calls read is the process's own, in
// static storage: make one for a process.
std::unique_ptr<Terminal> make_posix_terminal();

}  // namespace veskar
