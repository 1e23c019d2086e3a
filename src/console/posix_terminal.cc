// The Terminal of a POSIX process: isatty, write, the controlling terminal and termios.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string_view>

#include "base/file_calls.h"
#include "console/terminal.h"

namespace veskar {

namespace {

// What the signal handler needs, kept ready in static storage: it may read nothing else.
// The screen's descriptor is set before the screen is first written to, and the saved modes
// before the modes are changed, so the handler never sees one without the other.
struct SavedModes {
  volatile sig_atomic_t screen_fd = -1;
  volatile sig_atomic_t screen_written = 0;
  volatile sig_atomic_t modes_saved = 0;
  volatile sig_atomic_t cursor_hidden = 0;
  volatile sig_atomic_t key_modes_set = 0;
  struct termios modes;
  struct termios key_modes;  // the key wait's, for a run that goes on after a stop
};
// The terminal's saved modes: a signal handler gives them back (restore_on_signal).
SavedModes saved;

// Default colours and a visible cursor: the screen as the shell expects it back.
constexpr char kScreenGivenBack[] = "\x1b[0m\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// The pause before typed-ahead keys are discarded, long enough for a key that is still held
// down from the run's start to arrive and be discarded with the rest.
constexpr long kPauseNanoseconds = 150L * 1000 * 1000;

// Writes as much as the descriptor takes; what it refuses is lost. Async-signal-safe.
void write_all(int fd, const char* bytes, std::size_t count) noexcept {
  write_all_posix(fd, std::string_view(bytes, count));
}

class PosixTerminal final : public Terminal {
 public:
  bool is_terminal(int fd) override { return ::isatty(fd) == 1; }

  void write_output(const Bytes& bytes) override {
    write_all(STDOUT_FILENO, bytes.data(), bytes.size());
  }

  void write_error(const Bytes& bytes) override {
    write_all(STDERR_FILENO, bytes.data(), bytes.size());
  }

  bool error_is_screen() override {
    if (!is_terminal(STDERR_FILENO)) return false;
    if (!is_terminal(STDOUT_FILENO)) {
      // Standard error is the controlling terminal exactly when the terminal names a session.
      return ::tcgetsid(STDERR_FILENO) != -1;
    }
    struct stat out;
    struct stat err;
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
  }

  void write_screen(const Bytes& bytes) override {
    if (!screen_looked_up_) {
      screen_looked_up_ = true;
      if (is_terminal(STDOUT_FILENO)) {
        saved.screen_fd = STDOUT_FILENO;
      } else {
        // No controlling terminal (a scheduled job) fails at once, and the screen is nowhere.
        saved.screen_fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
      }
    }
    if (saved.screen_fd < 0) return;
    saved.screen_written = 1;
    const std::string_view written(bytes);
    const std::size_t hidden = written.rfind(kHideCursor);
    const std::size_t shown = written.rfind(kShowCursor);
    if (hidden != std::string_view::npos || shown != std::string_view::npos)
      saved.cursor_hidden =
          shown == std::string_view::npos || (hidden != std::string_view::npos && hidden > shown);
    write_all(saved.screen_fd, bytes.data(), bytes.size());
  }

  bool begin_key_mode() override {
    struct termios modes;
    if (::tcgetattr(STDIN_FILENO, &modes) != 0) return false;
    saved.modes = modes;
    // The handler may restore the modes as soon as it sees them marked: they must be complete
    // by then, and the compiler is free to move a plain store past a volatile one.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    saved.modes_saved = 1;
    // Single keys, no echo; the interrupt and the other special characters arrive as keys.
    // Ctrl-S too: as output flow control it would end nothing, and would hold the line end
    // written after the key, and so the program, until a Ctrl-Q.
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    saved.key_modes = modes;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    saved.key_modes_set = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) {
      // tcsetattr may have made some of the changes before it failed.
      end_key_mode();
      return false;
    }
    return true;
  }

  void pause() override {
    struct timespec left = {0, kPauseNanoseconds};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  void discard_typed_ahead() override { ::tcflush(STDIN_FILENO, TCIFLUSH); }

  int read_key() override {
    unsigned char key = 0;
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, &key, 1);
      if (n == 1) return key;
      if (n < 0 && errno == EINTR) continue;
      return -1;
    }
  }

  void end_key_mode() override {
    saved.key_modes_set = 0;
    if (!saved.modes_saved) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.modes);
    saved.modes_saved = 0;
  }

  // A run ended by a signal leaves no hidden cursor and no terminal without echo behind.
  void restore_on_signal() noexcept override {
    if (saved.modes_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.modes);
    if (saved.screen_written && saved.screen_fd >= 0) {
      write_all(saved.screen_fd, kScreenGivenBack, sizeof kScreenGivenBack - 1);
    }
  }

  void resume_on_signal() noexcept override {
    if (saved.key_modes_set) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.key_modes);
    if (saved.cursor_hidden && saved.screen_fd >= 0)
      write_all(saved.screen_fd, kHideCursor.data(), kHideCursor.size());
  }

 private:
  bool screen_looked_up_ = false;
};

}  // namespace

std::unique_ptr<Terminal> make_posix_terminal() {
  return std::make_unique<PosixTerminal>();
}

}  // namespace veskar
