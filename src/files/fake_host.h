// A Host for tests: the real one underneath, with faults on demand and a record of the calls.
// Every call is passed to the wrapped Host unless a rule says otherwise, and is recorded (its
// kind, path or the path its descriptor was opened with, result). Nothing here raises. The calls
// that host.h names safe for concurrent access are safe here too; setting rules, reading `calls`
// and the other members is for the test's thread while no other thread calls.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/host.h"

namespace veskar {

// The kinds of call that the fake records and that its rules select, one for each Host call
// but list_directory_packed, recorded as kListDirectory (it is the same listing), and now and
// now_ms, which are not recorded.
enum class HostCall {
  kOpen,
  kOpenAt,
  kRead,
  kWrite,
  kPread,
  kFstat,
  kStat,
  kStatAt,
  kLstat,
  kLstatAt,
  kAccess,
  kFtruncate,
  kFsync,
  kClose,
  kRename,
  kRenameExclusive,
  kUnlink,
  kFchmod,
  kFchown,
  kListDirectory,
  kReadlink,
  kGetcwd,
  kGetenv,
  kSetBlocking,
  kGetpid,
  kRoom,
  kReserve,
  kLinkUnnamed,
  kTryLock,
  kSleepFor,
  kProcessRunning,
  kHoldSignals,
  kLetSignalsThrough,
};
inline constexpr int kHostCallCount = static_cast<int>(HostCall::kLetSignalsThrough) + 1;

// The name that the record prints for the call: that of its Host method ("open", "open_at").
const char* host_call_name(HostCall call);
std::ostream& operator<<(std::ostream& out, HostCall call);  // its name, for a test's message
// Whether a rule can fail the call. getenv, getpid, sleep_for, process_running, hold_signals
// and let_signals_through have no error to give.
bool host_call_can_fail(HostCall call);
// Whether a rule can make the call come up short: read, write and pread.
bool host_call_transfers(HostCall call);

// Derives from Host itself rather than HostWrapper: every call is recorded, so a Host call
// that the fake has not met must not pass through it unseen.
// Rules make a call fail with any errno, make a read or write come up short, make a file look
// like a character device, send a path to another one (a device node to a plain file), or stand
// in for the standard streams. The record, the rules and the descriptors' paths are kept under
// a lock, and the wrapped Host is called outside it.
class FakeHost final : public Host {
 public:
  // The last component that the record gives an unnamed file (O_TMPFILE) until it is linked.
  static constexpr const char* kUnnamed = "(unnamed)";

  struct Call {
    HostCall kind;
    std::string path;  // the path named, or the one that the descriptor was opened with
    long result;

    const char* name() const { return host_call_name(kind); }
  };

  // Over a real POSIX host of its own, or over `real`.
  FakeHost();
  explicit FakeHost(Host& real);

  // The next `times` calls of this kind whose path contains `path_part`, after `skip` of them
  // have passed, fail with -error. The kind is one that can fail (host_call_can_fail): the
  // process stops at once, with a message, on one that cannot, as no call would ever match.
  void fail(HostCall kind, int error, const std::string& path_part = "", int skip = 0,
            int times = 1);
  // The call with this index in `calls` (0-based: the first call made is 0) fails with -error.
  void fail_call(std::size_t index, int error);
  // Just before the call with this index is made, `action` runs, in the calling thread and
  // outside the fake's lock: another run's commit, made in full while this one is held there.
  // Only the calls that a rule can fail run one (not getenv, getpid, now and the like).
  void before_call(std::size_t index, std::function<void()> action) {
    const std::lock_guard<std::mutex> held(lock_);
    actions_[index] = std::move(action);
  }
  // The call with this index, when it is a read, write or pread, gives at most `most` bytes.
  void shorten_call(std::size_t index, long most) {
    const std::lock_guard<std::mutex> held(lock_);
    shortened_calls_[index] = most;
  }
  // The read, write or pread calls of this kind give at most `most` bytes (a short transfer).
  // The process stops, with a message, on any other kind.
  void shorten(HostCall kind, long most, const std::string& path_part = "", int skip = 0,
               int times = 1);
  // stat, stat_at, lstat and lstat_at of a path containing path_part, and fstat of a descriptor
  // opened on one, report a character device.
  void as_character_device(const std::string& path_part) { character_parts_.insert(path_part); }
  // An open of `from` opens `to` instead (a device node stands for a plain file).
  void redirect(const std::string& from, const std::string& to) { redirects_[from] = to; }
  // Descriptors 0 and 1 are not touched: reads of 0 take from standard_input, writes to 1 are
  // appended to standard_output.
  void capture_standard_streams() { capture_ = true; }

  // The recorded calls as "name path" lines; only the calls of the kinds in `kinds` when it is
  // not empty.
  std::vector<std::string> trace(const std::set<HostCall>& kinds = {}) const;

  // The paths of the descriptors opened through this Host that are not closed yet, sorted.
  std::vector<std::string> open_descriptors() const;

  std::vector<Call> calls;
  std::string standard_input;
  std::string standard_output;
  // The environment and the working directory are the fake's own, so a test sets them without
  // touching the process's: getenv answers from `environment` (empty at the start) and getcwd
  // gives `cwd` (at the start, the wrapped Host's).
  std::map<std::string, std::string> environment;
  std::string cwd;
  // The threads that start_thread may still start; -1: as many as the wrapped Host gives.
  int threads_left = -1;
  // What room() gives, when set, in place of the wrapped Host's room.
  std::optional<HostRoom> room_left;
  // Every open with O_TMPFILE fails with EOPNOTSUPP, as on a file system without unnamed
  // files.
  bool no_unnamed_files = false;

  int open(const std::string& path, int flags, unsigned mode) override;
  // Recorded, failed by rules and sent elsewhere by a redirect under the path that name has in
  // the directory of dir_fd ("<directory>/<name>"), as an open of that path would be.
  int open_at(int dir_fd, const std::string& name, int flags, unsigned mode) override;
  long read(int fd, void* buf, std::size_t n) override;
  long write(int fd, const void* buf, std::size_t n) override;
  long pread(int fd, void* buf, std::size_t n, std::int64_t offset) override;
  int fstat(int fd, HostStat* st) override;
  int stat(const std::string& path, HostStat* st) override;
  // Recorded and failed by rules under the path that name has in the directory of dir_fd, as
  // open_at.
  int stat_at(int dir_fd, const std::string& name, HostStat* st) override;
  int lstat(const std::string& path, HostStat* st) override;
  int lstat_at(int dir_fd, const std::string& name, HostStat* st) override;
  int access(const std::string& path, int mode) override;
  int ftruncate(int fd, std::int64_t length) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int rename(const std::string& from, const std::string& to) override;
  int rename_exclusive(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int fchmod(int fd, unsigned mode) override;
  int fchown(int fd, std::uint32_t uid, std::uint32_t gid) override;
  int list_directory(const std::string& path, std::vector<std::string>* names,
                     int open_flags) override;
  // Recorded, and failed by rules, as kListDirectory: it is the same listing.
  int list_directory_packed(const std::string& path, std::string* names, int open_flags) override;
  int readlink(const std::string& path, std::string* target) override;
  int getcwd(std::string* path) override;
  const char* getenv(const char* name) override;
  int set_blocking(int fd) override;
  int getpid() override;
  int room(HostRoom* room) override;
  int reserve(int fd, std::int64_t length) override;
  int link_unnamed(int fd, const std::string& path) override;
  int try_lock(int fd) override;
  // Recorded with the milliseconds as its result; moves the fake's clock on instead of waiting,
  // so that a wait that polls runs out at once.
  void sleep_for(int milliseconds) override;
  bool process_running(int pid) override;
  // The wrapped Host's seconds, plus the whole seconds of the fake's clock.
  std::int64_t now() override;
  // The fake's clock alone: the milliseconds slept (sleep_for) and advanced (advance_ms), from 0,
  // never the real clock.
  std::int64_t now_ms() override;
  void advance_ms(std::int64_t milliseconds);
  void hold_signals() override;
  void let_signals_through() override;
  // Passed to the wrapped Host and not recorded: a thread is the read-ahead's, whose calls
  // inside it are recorded as they come. Past threads_left threads, start_thread fails with
  // EAGAIN, as where the system has no more.
  int cores() override { return real_.cores(); }
  int start_thread(std::size_t stack_bytes, void (*body)(void*), void* argument,
                   HostThread* thread) override {
    if (threads_left == 0) return -EAGAIN;
    if (threads_left > 0) --threads_left;
    return real_.start_thread(stack_bytes, body, argument, thread);
  }
  void join_thread(HostThread thread) override { real_.join_thread(thread); }

 private:
  struct Rule {
    HostCall kind;
    std::string path_part;
    int skip;
    int times;
    int error;  // for a failure
    long most;  // for a short transfer; -1 for a failure
  };

  // Records the call as *index; gives the injected -errno when a rule or fail_call strikes,
  // else 0.
  long begin(HostCall kind, const std::string& path, std::size_t* index);
  long shortened(std::size_t index, HostCall kind, const std::string& path, long n);
  const Rule* next_rule(HostCall kind, const std::string& path, bool shortening);
  long finish(std::size_t index, long result);
  void record(HostCall kind, const std::string& path, long result);
  std::string path_of(int fd) const;
  // The path of name in the directory open as dir_fd, as the calls relative to it record it.
  std::string path_at(int dir_fd, const std::string& name) const;
  void name_descriptor(int fd, const std::string& path);  // "": no name any more

  // A look's result, with the mode of a character device where path names one
  // (as_character_device).
  int as_character_device_if_named(const std::string& path, int result, HostStat* st) const;

  mutable std::mutex lock_;  // held for the record, the rules and fd_paths_

  std::unique_ptr<Host> owned_real_;  // the real host when it has its own
  Host& real_;
  std::vector<Rule> rules_;
  std::map<std::size_t, int> failing_calls_;
  std::map<std::size_t, long> shortened_calls_;
  std::map<std::size_t, std::function<void()>> actions_;
  std::set<std::string> character_parts_;
  std::map<std::string, std::string> redirects_;
  std::map<int, std::string> fd_paths_;
  bool capture_ = false;
  std::size_t input_taken_ = 0;
  std::int64_t slept_milliseconds_ = 0;
};

// A real POSIX host that the tests share, for those that call the host themselves.
Host& posix_host();

}  // namespace veskar
