// The seam between the run's process code and the operating system.
//
// What the start of a run and an ending signal ask of the host goes through one ProcessHost:
// the test for a missing standard descriptor and its reopening on the null device, the
// dispositions of the signals, the end of the process by a signal, and the user it runs as for
// the error stop's hints. Each method is one host call, so the rules of their use sit in
// run/process.cc, where the fake (run/fake_process_host.h) can check them. The process's main
// makes the real POSIX one and hands it to run_to_end; a test hands its fake. No call raises;
// none allocates but the user's name, and the ones a signal handler makes are
// async-signal-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace veskar {

class ProcessHost {
 public:
  virtual ~ProcessHost() = default;

  // Whether the process has no descriptor with this number.
  virtual bool descriptor_missing(int fd) = 0;
  // The null device opened for reading and writing: its descriptor, or -1.
  virtual int open_null_device() = 0;
  // dup2(from, to) and close(fd); failures are ignored.
  virtual void duplicate_descriptor(int from, int to) = 0;
  virtual void close_descriptor(int fd) = 0;

  // Whether the signal's disposition is to be ignored.
  virtual bool signal_ignored(int signal_number) = 0;
  virtual void ignore_signal(int signal_number) = 0;
  // The handler runs with the signals in `blocked` held back until it returns.
  virtual void set_signal_handler(int signal_number, void (*handler)(int),
                                  std::span<const int> blocked) = 0;

  // For the signal handler's end: the default disposition back, the signal let through, the
  // signal sent to the process itself, and the process ended at once with a status.
  virtual void set_default_action(int signal_number) = 0;
  virtual void unblock_signal(int signal_number) = 0;
  virtual void raise_signal(int signal_number) = 0;
  virtual void exit_now(int status) = 0;

  // For the hints of the error stop, which name users: the process's effective user id, and
  // the login name of a user id (getpwuid_r), false where it has none. These two may take
  // memory, inside the C library's user database; no signal handler makes them.
  virtual std::uint32_t effective_user() = 0;
  virtual bool user_name(std::uint32_t uid, std::string* name) = 0;
};

// The real POSIX ProcessHost.
std::unique_ptr<ProcessHost> make_posix_process_host();

}  // namespace veskar
