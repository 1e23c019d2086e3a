// Test support: a board in a fresh temporary directory, and runs of the real program in it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace veskar::testing {

// How long a run may take before it is taken to hang: it is then killed, with every process
// it started, and the test fails with a message that says so. Far beyond the second or so that
// the slowest run of the tests takes; a sanitizer slows a run several times.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kRunDeadlineSeconds = 240;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int kRunDeadlineSeconds = 240;
#else
inline constexpr int kRunDeadlineSeconds = 60;
#endif
#else
inline constexpr int kRunDeadlineSeconds = 60;
#endif

// How a run is started, beyond the board itself.
struct RunOptions {
  // Numeric ids to run as, through setpriv (never a named user); -2: nobody (65534), set by the
  // child itself with no setpriv; no change for another uid < 0.
  int uid = -1;
  int gid = -1;
  std::vector<int> groups;        // the supplementary groups; none when empty
  long file_size_limit = -1;      // RLIMIT_FSIZE in bytes, as ulimit -f sets it; -1 for none
  long address_space_limit = -1;  // RLIMIT_AS in bytes, as ulimit -v sets it; -1 for none
  // Standard output a pipe whose reader has gone before the program starts, as `veskar | head`
  // gives once head has ended; `output` is then empty.
  bool output_reader_gone = false;
  // Standard error a pipe that the test reads, not a file: its lines arrive under any
  // file-size limit.
  bool error_to_pipe = false;
  std::vector<std::string> env;
  std::vector<std::string> args;  // the program's command line after its name
  // A program and its arguments that the run is started under (e.g. strace), with the
  // program's own command line after them; the program's absolute path first.
  std::vector<std::string> wrapper;
  std::function<void(int pid)> while_running;
  int deadline_seconds = kRunDeadlineSeconds;  // from the start, while_running included
};

struct RunResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // everything written to standard output
  std::string error;   // everything written to standard error
};

class Board {
 public:
  Board();  // makes the directory; it is removed with everything in it at the end
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& relative) const { return dir_ + "/" + relative; }

  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // The names in the board's top directory, sorted.
  std::vector<std::string> entries() const;

  // VESKAR.CFG from 16 lines, each ended by CR LF.
  void config(const std::array<std::string, 16>& lines) const;
  // The usual test configuration: the given title, database in DATA\, bulletin BULLETIN.BBS,
  // every prefix empty.
  void plain_config(const std::string& title = "Example Board") const;

  // A 1280-byte record with the description and path fields as given (each NUL-terminated
  // unless it fills its field) and filler bytes elsewhere.
  static std::string record(const std::string& description, const std::string& path);

  // Runs the program in the board's directory, with no terminal, standard input from
  // /dev/null and standard output and standard error captured. `as_nobody` drops to an unprivileged
  // user first. `while_running`, when given, is called with the program's process id once it has
  // been started, before the run is waited for. A run past its deadline is killed (status
  // 128 + SIGKILL) and the test fails.
  RunResult run(bool as_nobody = false, const std::vector<std::string>& extra_env = {},
                const std::function<void(int pid)>& while_running = {}) const;
  RunResult run(const RunOptions& options) const;

  // Runs veskar-check in the board's directory the same way, with its arguments.
  RunResult check(const std::vector<std::string>& args = {},
                  const std::vector<std::string>& extra_env = {}) const;
  RunResult check(const std::vector<std::string>& args, const RunOptions& options) const;

 private:
  TemporaryDirectory temp_;
  std::string dir_;
};

// Whether an unprivileged user can run the program where it was built (the tests that drop
// privileges skip otherwise, for example when the build lies under a private home directory).
bool nobody_can_run();

// Whether the program can be run as these numeric ids through setpriv: the tests run as root,
// setpriv is installed and the ids can reach the program. The tests that need it skip
// otherwise.
bool ids_can_run(int uid, int gid);

// Waits until a run has opened the FIFO for reading (the FIFO then takes a writer that does not
// wait) and gives the writer's descriptor, or -1 after `seconds`.
int wait_for_fifo_reader(const std::string& fifo, int seconds = 10);

// A listing line: name in columns 1-12, a blank, size right-aligned in columns 14-24, rest.
std::string listing_entry(const std::string& name, const std::string& size,
                          const std::string& rest = " 01-15-26 A file");

}  // namespace veskar::testing
