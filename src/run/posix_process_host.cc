// The ProcessHost of a POSIX process: fcntl, open, dup2, sigaction, raise, _exit, geteuid and
// getpwuid_r.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "run/process_host.h"

namespace veskar {

namespace {

// Hands each request straight to the system and keeps no state, so the run and the signal handlers
// can share one object. At start-up run_to_end has the descriptors filled first and the handlers
// set next; a handler then restores the default action, unblocks the signal and raises it, in that
// order.
class PosixProcessHost final : public ProcessHost {
 public:
  bool descriptor_missing(int fd) override { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

  // Takes the lowest free number: with 0 and 1 open and 2 missing it returns 2, and no duplicate
  // is needed.
  int open_null_device() override { return ::open("/dev/null", O_RDWR); }

  void duplicate_descriptor(int from, int to) override { ::dup2(from, to); }

  void close_descriptor(int fd) override { ::close(fd); }

  bool signal_ignored(int signal_number) override {
    // With no new action given, sigaction only reads the present one.
    struct sigaction found = {};
    ::sigaction(signal_number, nullptr, &found);
    return found.sa_handler == SIG_IGN;
  }

  void ignore_signal(int signal_number) override { ::signal(signal_number, SIG_IGN); }

  void set_signal_handler(int signal_number, void (*handler)(int),
                          std::span<const int> blocked) override {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // These wait while the handler runs, so a second ending signal cannot interrupt the clean-up.
    for (int s : blocked) sigaddset(&action.sa_mask, s);
    ::sigaction(signal_number, &action, nullptr);
  }

  void set_default_action(int signal_number) override {
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
  }

  // A signal is blocked inside its own handler; still blocked, the raised one would stay pending
  // and exit_now would run instead.
  void unblock_signal(int signal_number) override {
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  }

  void raise_signal(int signal_number) override { ::raise(signal_number); }

  void exit_now(int status) override { ::_exit(status); }

  std::uint32_t effective_user() override { return ::geteuid(); }

  bool user_name(std::uint32_t uid, std::string* name) override {
    struct passwd entry = {};
    struct passwd* found = nullptr;
    char room[4096];  // enough for an ordinary entry; a larger one goes unnamed
    // An unknown uid gives 0 with a null `found`; either failure leaves `name` untouched.
    if (::getpwuid_r(uid, &entry, room, sizeof room, &found) != 0 || found == nullptr) {
      return false;
    }
    name->assign(found->pw_name);
    return true;
  }
};

}  // namespace

std::unique_ptr<ProcessHost> make_posix_process_host() {
  return std::make_unique<PosixProcessHost>();
}

}  // namespace veskar
