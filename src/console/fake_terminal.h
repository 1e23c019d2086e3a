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
  FakeTerminal(bool input_is_terminal, bool output_is_terminal)
      : input_is_terminal_(input_is_terminal), output_is_terminal_(output_is_terminal) {}

  bool is_terminal(int fd) override {
    return fd == 0 ? input_is_terminal_ : fd == 1 ? output_is_terminal_ : false;
  }
  void write_output(const Bytes& bytes) override {
    calls += 'o';
    output += bytes;
  }
  void write_error(const Bytes& bytes) override {
    calls += 'E';
    error += bytes;
  }
  bool error_is_screen() override { return error_on_screen; }
  void write_screen(const Bytes& bytes) override {
    calls += 's';
    screen += bytes;
  }
  bool begin_key_mode() override {
    calls += 'b';
    return key_mode_available;
  }
  void pause() override { calls += 'p'; }
  void discard_typed_ahead() override { calls += 'd'; }
  int read_key() override {
    calls += 'r';
    return key;
  }
  void end_key_mode() override { calls += 'e'; }
  void restore_on_signal() noexcept override { calls += 'g'; }
  void resume_on_signal() noexcept override { calls += 'G'; }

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
