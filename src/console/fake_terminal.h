// A Terminal for tests: keeps what the console writes and records the order of the calls.
//
// `output` holds the bytes for standard output, `error` those for standard error, `screen` the
// control sequences, and `calls` one letter per call in order: o (output), E (error), s (screen),
// b, p, d, r, e (the key wait's begin, pause, discard, read and end), g (restore_on_signal),
// G (resume_on_signal).
#pragma once

#include <string>

#include "console/terminal.h"

namespace veskar {

class FakeTerminal final : public Terminal {
 public:
  // The letter that `calls` gives each call: by name where a test looks for one alone.
  static constexpr char kOutput = 'o';
  static constexpr char kError = 'E';
  static constexpr char kScreen = 's';
  static constexpr char kBeginKeyMode = 'b';
  static constexpr char kPause = 'p';
  static constexpr char kDiscardTypedAhead = 'd';
  static constexpr char kReadKey = 'r';
  static constexpr char kEndKeyMode = 'e';
  static constexpr char kRestoreOnSignal = 'g';
  static constexpr char kResumeOnSignal = 'G';

  FakeTerminal(bool input_is_terminal, bool output_is_terminal)
      : input_is_terminal_(input_is_terminal), output_is_terminal_(output_is_terminal) {}

  bool is_terminal(int fd) override {
    return fd == 0 ? input_is_terminal_ : fd == 1 ? output_is_terminal_ : false;
  }
  void write_output(const Bytes& bytes) override {
    calls += kOutput;
    output += bytes;
  }
  void write_error(const Bytes& bytes) override {
    calls += kError;
    error += bytes;
  }
  bool error_is_screen() override { return error_on_screen; }
  void write_screen(const Bytes& bytes) override {
    calls += kScreen;
    screen += bytes;
  }
  bool begin_key_mode() override {
    calls += kBeginKeyMode;
    return key_mode_available;
  }
  void pause() override { calls += kPause; }
  void discard_typed_ahead() override { calls += kDiscardTypedAhead; }
  int read_key() override {
    calls += kReadKey;
    return key;
  }
  void end_key_mode() override { calls += kEndKeyMode; }
  void restore_on_signal() noexcept override { calls += kRestoreOnSignal; }
  void resume_on_signal() noexcept override { calls += kResumeOnSignal; }

  std::string output;
  std::string error;
  std::string screen;
  std::string calls;
  bool key_mode_available = true;
  bool error_on_screen = false;
  int key = 'x';

 private:
  bool input_is_terminal_;
  bool output_is_terminal_;
};

}  // namespace veskar
