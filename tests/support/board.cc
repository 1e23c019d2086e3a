/*
 * Gives a test a scratch directory laid out as the program expects and runs the built binaries
 * against it in a child process. Tests fill the directory through the write, config and record
 * helpers, and each run or check call gathers its settings into RunOptions and ends in
 * run_program. That function forks, prepares descriptors, environment, ids and limits in the
 * child, and execs, while the parent watches the time, waits and collects the output. The free
 * functions at the end tell tests whether a change of ids can work here, and help with FIFOs and
 * listing lines.
 */
#include "tests/support/board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace veskar::testing {

namespace fs = std::filesystem;

// dir_ is copied from temp_, so temp_ has to stay declared before dir_ in the class.
Board::Board() : temp_("veskar-e2e"), dir_(temp_.path()) {
  // Readable by the unprivileged user of the access tests.
  ::chmod(dir_.c_str(), 0777);
}

void Board::write(const std::string& relative, const std::string& bytes) const {
  temp_.write(relative, bytes);
}

// A file that cannot be opened gives the text "<missing>" instead of an exception, so a comparison
// in a test fails with a readable value. Binary mode keeps CR LF as written.
std::string Board::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Board::exists(const std::string& relative) const {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing.
  return fs::symlink_status(path(relative), ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> Board::entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  // A directory iterator gives no fixed order; sorting lets tests compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

void Board::config(const std::array<std::string, 16>& lines) const {
  std::string cfg;
  for (const auto& l : lines) cfg += l + "\r\n";
  write("VESKAR.CFG", cfg);
}

void Board::plain_config(const std::string& title) const {
  config({title, "unused", "DATA\\", "BULLETIN", "", "unused", "", "", "", "", "", "", "", "", "",
          ""});
}

// The description starts at offset 6 and the path at 209. "Uploads" becomes 8 bytes with its NUL
// and fills offsets 6 to 13; filler follows from 14. A description of 41 bytes or a path of 81
// gets no NUL, and longer ones are not cut. An empty path puts a NUL at 209.
std::string Board::record(const std::string& description, const std::string& path) {
  std::string r(1280, '\x5A');
  std::string d = description;
  if (d.size() < 41) d += '\0';
  std::string p = path;
  if (p.size() < 81) p += '\0';
  r.replace(6, d.size(), d);
  r.replace(209, p.size(), p);
  return r;
}

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// The setpriv command line that runs `command` as the ids of options.
std::vector<std::string> as_ids(const RunOptions& options, const std::string& command) {
  // A caller that sets uid must set gid as well, since both go into the command as they stand.
  std::vector<std::string> argv = {kSetpriv, "--reuid=" + std::to_string(options.uid),
                                   "--regid=" + std::to_string(options.gid)};
  // setpriv wants to be told what to do with supplementary groups when the group id changes.
  // Groups 5 and 20 give "--groups=5,20".
  if (options.groups.empty()) {
    argv.push_back("--clear-groups");
  } else {
    std::string list;
    for (int g : options.groups) {
      if (!list.empty()) list += ',';
      list += std::to_string(g);
    }
    argv.push_back("--groups=" + list);
  }
  // Ends setpriv's own options, so that arguments of the command which begin with a dash are left
  // to the command.
  argv.push_back("--");
  argv.push_back(command);
  return argv;
}

// Kills a run that has not ended within its seconds, and every process it started: the run
// leads a process group of its own. stop() ends the watch and says whether it killed the run.
class Deadline {
 public:
  Deadline(pid_t pid, int seconds)
      : watch_([this, pid, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate makes an early stop() count even if its notification came before this
          // wait began, and it ignores spurious wakeups.
          if (!ended_changed_.wait_for(lock, std::chrono::seconds(seconds),
                                       [this] { return ended_; })) {
            // The group, once the child has made it; the child itself before that.
            if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
            killed_ = true;
          }
        }) {}
  ~Deadline() { stop(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // killed_ is read without the lock because the join comes first. A second call, such as the
  // destructor's, finds nothing to join and returns the same answer.
  bool stop() {
    if (watch_.joinable()) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
      }
      ended_changed_.notify_one();
      watch_.join();
    }
    return killed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
  bool killed_ = false;
  std::thread watch_;  // last, so that it starts once the rest is made
};

// Runs `binary` with `args` in the board's directory, as the options say.
RunResult run_program(const std::string& dir_, const char* binary,
                      const std::vector<std::string>& args, const RunOptions& options) {
  const bool as_nobody = options.uid == -2;
  std::vector<std::string> words = {binary};
  // The final order is wrapper, setpriv with its options, binary, args. A wrapper therefore starts
  // with the test's own ids, and only what setpriv starts has the changed ones.
  if (options.uid >= 0) words = as_ids(options, binary);
  words.insert(words.end(), args.begin(), args.end());
  words.insert(words.begin(), options.wrapper.begin(), options.wrapper.end());
  // The capture files lie beside the board's directory, not in it, so entries() never lists them.
  const std::string out_path = dir_ + "/../" + fs::path(dir_).filename().string() + ".stdout";
  const std::string err_path = dir_ + "/../" + fs::path(dir_).filename().string() + ".stderr";
  RunResult result;
  int error_pipe[2] = {-1, -1};
  // Made before the fork so that both sides hold it. Close-on-exec drops the child's original
  // ends; the copy that dup2 puts on descriptor 2 stays open across the exec.
  if (options.error_to_pipe && ::pipe2(error_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // No controlling terminal: the run sees what a scheduled job sees.
    ::setsid();
    // Made after the fork, so the child holds the only read end and closing it leaves no reader. A
    // write then raises SIGPIPE, which by default ends the program with status 128 + 13 = 141.
    int output_pipe[2] = {-1, -1};
    if (options.output_reader_gone) {
      if (::pipe(output_pipe) != 0) ::_exit(120);
      ::close(output_pipe[0]);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = options.output_reader_gone
                        ? output_pipe[1]
                        : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = options.error_to_pipe
                        ? error_pipe[1]
                        : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // The child reports its own failures as exit codes that reach the test as the run's status:
    // 120 for setup, 121 for ids, 122 for the exec, 123 for limits.
    if (in < 0 || out < 0 || err < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(120);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(in);
    ::close(out);
    ::close(err);
    // The dispositions that a shell started afresh gives, whatever the test binary set.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    // The environment is built from nothing, so no variable of the test process leaks in. Entries
    // from the options are appended and do not replace these two.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=dumb"};
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The group goes first, because after setuid the process may no longer change it. The capture
    // files are already open, so the unprivileged user needs no right to create them.
    if (as_nobody) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(121);
    }
    // Limits set here survive the exec, so they also bind a wrapper and setpriv.
    if (options.file_size_limit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                   static_cast<rlim_t>(options.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(123);
    }
    if (options.address_space_limit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(options.address_space_limit),
                                   static_cast<rlim_t>(options.address_space_limit)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(123);
    }
    const struct rlimit no_core = {0, 0};  // a signal that dumps core leaves none in the board
    ::setrlimit(RLIMIT_CORE, &no_core);
    // The pointers refer into words, which must not change from here on. execve does not search
    // PATH, so the first word has to be a full path.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(122);
  }
  // Read as the program writes, so that no amount of it fills the pipe and holds the program.
  std::string piped_error;
  std::thread error_reader;
  // The parent's write end must be closed, or the reader would never see the end of the pipe.
  if (options.error_to_pipe) {
    ::close(error_pipe[1]);
    error_reader = std::thread([&piped_error, fd = error_pipe[0]] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          piped_error.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          break;
        }
      }
      ::close(fd);
    });
  }
  int wstatus = 0;
  {
    // Starts before while_running, so time spent in that callback counts against the deadline.
    Deadline deadline(pid, options.deadline_seconds);
    if (options.while_running) options.while_running(pid);
    // Waited for without reaping it, so that its number and its group stay the run's until the
    // deadline is off.
    siginfo_t ended;
    while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    // The failure is recorded without leaving the function, so the output written up to the kill
    // is still collected.
    if (deadline.stop()) {
      ADD_FAILURE() << binary << " did not end within " << options.deadline_seconds << " s in "
                    << dir_ << ": killed, with every process it started";
    }
  }
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A run killed by SIGKILL gives 128 + 9 = 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  // A file that was never made, as when a pipe stood in its place, reads as an empty string.
  const auto take = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    ::unlink(path.c_str());
    return s.str();
  };
  result.output = take(out_path);
  result.error = take(err_path);
  if (error_reader.joinable()) {
    // The thread appends to piped_error, so it has to finish before the text is copied.
    error_reader.join();
    result.error = piped_error;
  }
  return result;
}

}  // namespace

RunResult Board::run(bool as_nobody, const std::vector<std::string>& extra_env,
                     const std::function<void(int pid)>& while_running) const {
  RunOptions options;
  // run_program looks for -2 in uid alone; gid is set to match.
  if (as_nobody) options.uid = options.gid = -2;  // nobody, set by the child itself
  options.env = extra_env;
  options.while_running = while_running;
  return run(options);
}

RunResult Board::run(const RunOptions& options) const {
  return run_program(dir_, VESKAR_BINARY, options.args, options);
}

RunResult Board::check(const std::vector<std::string>& args,
                       const std::vector<std::string>& extra_env) const {
  RunOptions options;
  options.env = extra_env;
  return check(args, options);
}

// The args parameter is what the program gets; options.args is not used here.
RunResult Board::check(const std::vector<std::string>& args, const RunOptions& options) const {
  return run_program(dir_, VESKAR_CHECK_BINARY, args, options);
}

// The ids are dropped in a child because the test process could not take them back. Only root can
// drop them, hence the early false.
bool nobody_can_run() {
  if (::geteuid() != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    ::_exit(::access(VESKAR_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

bool ids_can_run(int uid, int gid) {
  if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0) return false;
  RunOptions options;
  options.uid = uid;
  options.gid = gid;
  // Runs test -x on the binary under the given ids, with supplementary groups cleared. A failure
  // of setpriv or of the exec also ends nonzero and so counts as no.
  std::vector<std::string> args = as_ids(options, "/usr/bin/test");
  args.insert(args.end(), {"-x", VESKAR_BINARY});
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

// Opening a FIFO for writing without blocking fails while nobody reads it, so the open is retried
// every 2 ms; other errors are retried too. The caller must close the descriptor, which stays
// non-blocking.
int wait_for_fifo_reader(const std::string& fifo, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

std::string listing_entry(const std::string& name, const std::string& size,
                          const std::string& rest) {
  std::string line = name;
  // Pads a short name and cuts a longer one to 12 bytes.
  line.resize(12, ' ');
  line += ' ';
  // "1000" gets 7 blanks before it. The min keeps the unsigned subtraction from wrapping: a size
  // over 11 bytes gets no padding and pushes the rest to the right.
  line += std::string(11 - std::min<std::size_t>(11, size.size()), ' ') + size;
  return line + rest;
}

}  // namespace veskar::testing
