/*
 * Passes file and system calls on to a real Host while recording them, and can make chosen ones
 * fail, come up short or answer from prepared data. A call that can fail goes through begin, which
 * records it and returns either 0 or a negative error to hand back at once; after the real work,
 * finish stores the result in the same record. Reads and writes ask shortened for a limit in
 * between. Descriptors are mapped to paths, so rules and records can speak of paths. One
 * non-recursive mutex guards this state, so helpers that take it must be called without it held.
 */
#include "files/fake_host.h"

#include <fcntl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>

namespace veskar {

namespace {

// Aborts at the point where the rule is set up, since a rule that could not match would otherwise
// leave a test passing without exercising anything.
void stop_for_a_rule_that_never_matches(const char* rule, HostCall kind) {
  std::fprintf(stderr, "FakeHost: %s(%s) would never match a call\n", rule, host_call_name(kind));
  std::abort();
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// newly added kind. The "?" is reached only by a value outside the enumerators listed.
const char* host_call_name(HostCall call) {
  switch (call) {
    case HostCall::kOpen:
      return "open";
    case HostCall::kOpenAt:
      return "open_at";
    case HostCall::kRead:
      return "read";
    case HostCall::kWrite:
      return "write";
    case HostCall::kPread:
      return "pread";
    case HostCall::kFstat:
      return "fstat";
    case HostCall::kStat:
      return "stat";
    case HostCall::kStatAt:
      return "stat_at";
    case HostCall::kLstat:
      return "lstat";
    case HostCall::kLstatAt:
      return "lstat_at";
    case HostCall::kAccess:
      return "access";
    case HostCall::kFtruncate:
      return "ftruncate";
    case HostCall::kFsync:
      return "fsync";
    case HostCall::kClose:
      return "close";
    case HostCall::kRename:
      return "rename";
    case HostCall::kRenameExclusive:
      return "rename_exclusive";
    case HostCall::kUnlink:
      return "unlink";
    case HostCall::kFchmod:
      return "fchmod";
    case HostCall::kFchown:
      return "fchown";
    case HostCall::kListDirectory:
      return "list_directory";
    case HostCall::kReadlink:
      return "readlink";
    case HostCall::kGetcwd:
      return "getcwd";
    case HostCall::kGetenv:
      return "getenv";
    case HostCall::kSetBlocking:
      return "set_blocking";
    case HostCall::kGetpid:
      return "getpid";
    case HostCall::kRoom:
      return "room";
    case HostCall::kReserve:
      return "reserve";
    case HostCall::kLinkUnnamed:
      return "link_unnamed";
    case HostCall::kTryLock:
      return "try_lock";
    case HostCall::kSleepFor:
      return "sleep_for";
    case HostCall::kProcessRunning:
      return "process_running";
    case HostCall::kHoldSignals:
      return "hold_signals";
    case HostCall::kLetSignalsThrough:
      return "let_signals_through";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, HostCall call) {
  return out << host_call_name(call);
}

// The kinds listed here are those whose methods use record rather than begin, so failing rules are
// not consulted for them. The two have to stay in step: a new kind counts as able to fail unless
// it is added to the list.
bool host_call_can_fail(HostCall call) {
  switch (call) {
    case HostCall::kGetenv:
    case HostCall::kGetpid:
    case HostCall::kSleepFor:
    case HostCall::kProcessRunning:
    case HostCall::kHoldSignals:
    case HostCall::kLetSignalsThrough:
      return false;
    default:
      return true;
  }
}

// These are the kinds whose methods call shortened, so a limit on bytes means something only for
// them.
bool host_call_transfers(HostCall call) {
  return call == HostCall::kRead || call == HostCall::kWrite || call == HostCall::kPread;
}

// owned_real_ has to be declared before real_ in the class, because members are initialised in
// declaration order and real_ refers to the object that owned_real_ holds.
FakeHost::FakeHost() : owned_real_(make_posix_host()), real_(*owned_real_) {
  real_.getcwd(&cwd);
}

// The host passed in is only referred to, not owned, so it must outlive this object.
FakeHost::FakeHost(Host& real) : real_(real) {
  real_.getcwd(&cwd);
}

// The first skip matching calls pass, then the next times calls fail; a negative times never runs
// out. With skip 1 and times 2, the first matching call goes through, the second and third fail,
// and the fourth goes through. An empty path_part matches every path. The error is given as a
// positive errno value, which begin negates.
void FakeHost::fail(HostCall kind, int error, const std::string& path_part, int skip, int times) {
  if (!host_call_can_fail(kind)) stop_for_a_rule_that_never_matches("fail", kind);
  const std::lock_guard<std::mutex> held(lock_);
  // The -1 in the place of most marks this as a failing rule, which is how next_rule tells it from
  // a shortening one.
  rules_.push_back(Rule{kind, path_part, skip, times, error, -1});
}

// The index is a position in calls, counted from 0 over all recorded calls, including those that
// can't fail. Setting the same index again replaces its error.
void FakeHost::fail_call(std::size_t index, int error) {
  const std::lock_guard<std::mutex> held(lock_);
  failing_calls_[index] = error;
}

// Caps the byte count of matching transfers; skip and times count as they do in fail. most must be
// 0 or more, because next_rule recognises a shortening rule by that.
void FakeHost::shorten(HostCall kind, long most, const std::string& path_part, int skip,
                       int times) {
  if (!host_call_transfers(kind)) stop_for_a_rule_that_never_matches("shorten", kind);
  const std::lock_guard<std::mutex> held(lock_);
  rules_.push_back(Rule{kind, path_part, skip, times, 0, most});
}

// Gives one line per call, in the order the calls began and not the order they finished. An empty
// set of kinds selects all of them. A call recorded without a path gives its name followed by a
// trailing space.
std::vector<std::string> FakeHost::trace(const std::set<HostCall>& kinds) const {
  const std::lock_guard<std::mutex> held(lock_);
  std::vector<std::string> lines;
  for (const Call& call : calls) {
    if (kinds.empty() || kinds.count(call.kind) != 0)
      lines.push_back(std::string(call.name()) + " " + call.path);
  }
  return lines;
}

// Lists the paths of descriptors that were opened through this object and not yet closed. Sorting
// makes the answer independent of descriptor numbers, and a path that is open twice appears twice.
std::vector<std::string> FakeHost::open_descriptors() const {
  const std::lock_guard<std::mutex> held(lock_);
  std::vector<std::string> paths;
  for (const auto& [fd, path] : fd_paths_) paths.push_back(path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A descriptor with no known name, such as one inherited by the process, is shown by number: 7
// becomes "fd 7". Rules can match that text too.
std::string FakeHost::path_of(int fd) const {
  const std::lock_guard<std::mutex> held(lock_);
  const auto it = fd_paths_.find(fd);
  if (it != fd_paths_.end()) return it->second;
  return "fd " + std::to_string(fd);
}

std::string FakeHost::path_at(int dir_fd, const std::string& name) const {
  std::string path = path_of(dir_fd);
  // The root already ends in a slash, so "/" and "etc" give "/etc" and not "//etc", while "/a" and
  // "b" give "/a/b".
  if (path != "/") path += '/';
  return path.append(name);
}

// Records the call before anything happens, so its index is fixed and later calls get higher ones.
// A failure set for that exact index wins over the rules, and in that case no failing rule is
// consulted or counted down. A return of 0 means the caller should go on with the real work.
long FakeHost::begin(HostCall kind, const std::string& path, std::size_t* index_out) {
  std::function<void()> action;
  long injected = 0;
  {
    const std::lock_guard<std::mutex> held(lock_);
    const std::size_t index = calls.size();
    *index_out = index;
    calls.push_back(Call{kind, path, 0});
    const auto before = actions_.find(index);
    if (before != actions_.end()) {
      // The action is moved out and its entry erased, so it runs once.
      action = std::move(before->second);
      actions_.erase(before);
    }
    const auto failing = failing_calls_.find(index);
    if (failing != failing_calls_.end()) {
      injected = -failing->second;
    } else if (const Rule* rule = next_rule(kind, path, false)) {
      injected = -rule->error;
    }
  }
  // Runs with the lock released, so the action may itself make calls on this host without
  // deadlocking. The failure for the current call is already decided here, so a fail rule added by
  // the action affects only later calls, whereas a shorten rule can still apply to this one.
  if (action) action();
  return injected;
}

// The first rule of the kind asked for (failing, or shortening when a rule has a most) that
// matches the call and is due: its skips are used up first, then its times counted down.
const FakeHost::Rule* FakeHost::next_rule(HostCall kind, const std::string& path, bool shortening) {
  // The caller must hold the lock, both because counters change here and because the returned
  // pointer goes into rules_, where a later push_back could move the elements.
  for (Rule& rule : rules_) {
    if ((rule.most >= 0) != shortening || rule.times == 0 || rule.kind != kind ||
        path.find(rule.path_part) == std::string::npos)
      continue;
    // A rule that is still skipping doesn't end the search: a later rule may match the same call,
    // and may use up one of its own skips on it.
    if (rule.skip > 0) {
      --rule.skip;
      continue;
    }
    // Only a positive count goes down. Zero means used up and was passed over above; a negative
    // count stays as it is and so has no limit.
    if (rule.times > 0) --rule.times;
    return &rule;
  }
  return nullptr;
}

// A limit set for this exact index wins over the rules. The result is never more than n: with a
// limit of 4, a request for 10 becomes 4 and a request for 3 stays 3.
long FakeHost::shortened(std::size_t index, HostCall kind, const std::string& path, long n) {
  const std::lock_guard<std::mutex> held(lock_);
  const auto shortened_call = shortened_calls_.find(index);
  if (shortened_call != shortened_calls_.end()) return std::min(n, shortened_call->second);
  if (const Rule* rule = next_rule(kind, path, true)) return std::min(n, rule->most);
  return n;
}

// Takes the index from begin and not a pointer to the record, because an action or another thread
// may have added calls since and made the vector reallocate.
long FakeHost::finish(std::size_t index, long result) {
  const std::lock_guard<std::mutex> held(lock_);
  calls[index].result = result;
  return result;
}

// An empty path means the descriptor is to be forgotten; close uses it that way.
void FakeHost::name_descriptor(int fd, const std::string& path) {
  const std::lock_guard<std::mutex> held(lock_);
  if (path.empty()) {
    fd_paths_.erase(fd);
  } else {
    fd_paths_[fd] = path;
  }
}

// For calls that can't fail: begin and finish in one step, with no action run and no rule
// consulted.
void FakeHost::record(HostCall kind, const std::string& path, long result) {
  const std::lock_guard<std::mutex> held(lock_);
  calls.push_back(Call{kind, path, result});
}

// O_TMPFILE on Linux includes the O_DIRECTORY bit, so all its bits are compared; a plain non-zero
// test would also take an ordinary directory open for an unnamed file.
int FakeHost::open(const std::string& path, int flags, unsigned mode) {
  std::size_t call = 0;
  // An unnamed file is told from its directory in the record: "<directory>/(unnamed)".
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  const std::string recorded = unnamed ? path + "/" + kUnnamed : path;
  if (const long injected = begin(HostCall::kOpen, recorded, &call))
    return static_cast<int>(finish(call, injected));
  // Comes after begin, so the refused attempt still shows in the record, as it would on a file
  // system without support for unnamed files.
  if (no_unnamed_files && unnamed) return static_cast<int>(finish(call, -EOPNOTSUPP));
  // Redirects are looked up by the exact path asked for. The record and the descriptor's name keep
  // that path, so rules go on matching it and not the place really opened.
  const auto redirect = redirects_.find(path);
  const std::string& real_path = redirect == redirects_.end() ? path : redirect->second;
  const int fd = real_.open(real_path, flags, mode);
  if (fd >= 0) name_descriptor(fd, recorded);
  return static_cast<int>(finish(call, fd));
}

int FakeHost::open_at(int dir_fd, const std::string& name, int flags, unsigned mode) {
  std::size_t call = 0;
  const std::string path = path_at(dir_fd, name);
  if (const long injected = begin(HostCall::kOpenAt, path, &call))
    return static_cast<int>(finish(call, injected));
  // The redirect is keyed by the joined path. When there is one, dir_fd plays no part in the real
  // open.
  const auto redirect = redirects_.find(path);
  const int fd = redirect == redirects_.end() ? real_.open_at(dir_fd, name, flags, mode)
                                              : real_.open(redirect->second, flags, mode);
  if (fd >= 0) name_descriptor(fd, path);
  return static_cast<int>(finish(call, fd));
}

long FakeHost::read(int fd, void* buf, std::size_t n) {
  std::size_t call = 0;
  const std::string path = path_of(fd);
  if (const long injected = begin(HostCall::kRead, path, &call)) return finish(call, injected);
  const auto most =
      static_cast<std::size_t>(shortened(call, HostCall::kRead, path, static_cast<long>(n)));
  // With capture on, descriptor 0 is served from standard_input. If 6 bytes were prepared and 4
  // are taken, a read of 10 gives 2, and the next gives 0, which callers see as end of file.
  // Failures and limits were applied before this, so they work on captured input as well.
  if (capture_ && fd == 0) {
    const std::size_t count = std::min(most, standard_input.size() - input_taken_);
    std::memcpy(buf, standard_input.data() + input_taken_, count);
    input_taken_ += count;
    return finish(call, static_cast<long>(count));
  }
  return finish(call, real_.read(fd, buf, most));
}

long FakeHost::write(int fd, const void* buf, std::size_t n) {
  std::size_t call = 0;
  const std::string path = path_of(fd);
  if (const long injected = begin(HostCall::kWrite, path, &call)) return finish(call, injected);
  const auto most =
      static_cast<std::size_t>(shortened(call, HostCall::kWrite, path, static_cast<long>(n)));
  // Only the shortened part is kept and reported. For a write of 10 limited to 4, 4 bytes are
  // appended and 4 is returned, leaving the caller to send the rest.
  if (capture_ && fd == 1) {
    standard_output.append(static_cast<const char*>(buf), most);
    return finish(call, static_cast<long>(most));
  }
  return finish(call, real_.write(fd, buf, most));
}

long FakeHost::pread(int fd, void* buf, std::size_t n, std::int64_t offset) {
  std::size_t call = 0;
  const std::string path = path_of(fd);
  if (const long injected = begin(HostCall::kPread, path, &call)) return finish(call, injected);
  const auto most =
      static_cast<std::size_t>(shortened(call, HostCall::kPread, path, static_cast<long>(n)));
  return finish(call, real_.pread(fd, buf, most, offset));
}

int FakeHost::fstat(int fd, HostStat* st) {
  std::size_t call = 0;
  const std::string path = path_of(fd);
  if (const long injected = begin(HostCall::kFstat, path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(
      finish(call, as_character_device_if_named(path, real_.fstat(fd, st), st)));
}

int FakeHost::stat(const std::string& path, HostStat* st) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kStat, path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(
      finish(call, as_character_device_if_named(path, real_.stat(path, st), st)));
}

int FakeHost::stat_at(int dir_fd, const std::string& name, HostStat* st) {
  std::size_t call = 0;
  const std::string path = path_at(dir_fd, name);
  if (const long injected = begin(HostCall::kStatAt, path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(
      finish(call, as_character_device_if_named(path, real_.stat_at(dir_fd, name, st), st)));
}

int FakeHost::lstat(const std::string& path, HostStat* st) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kLstat, path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(
      finish(call, as_character_device_if_named(path, real_.lstat(path, st), st)));
}

int FakeHost::lstat_at(int dir_fd, const std::string& name, HostStat* st) {
  std::size_t call = 0;
  const std::string path = path_at(dir_fd, name);
  if (const long injected = begin(HostCall::kLstatAt, path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(
      finish(call, as_character_device_if_named(path, real_.lstat_at(dir_fd, name, st), st)));
}

// The real call is an argument of this one, so it has already filled in st when the body runs.
// After a failure st is left alone.
int FakeHost::as_character_device_if_named(const std::string& path, int result,
                                           HostStat* st) const {
  if (result != 0) return result;
  for (const std::string& part : character_parts_) {
    // Replaces only the file type and keeps the permission bits: a regular file's 0100644 becomes
    // 0020644.
    if (path.find(part) != std::string::npos) st->mode = (st->mode & ~S_IFMT) | S_IFCHR;
  }
  return result;
}

int FakeHost::access(const std::string& path, int mode) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kAccess, path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.access(path, mode)));
}

int FakeHost::ftruncate(int fd, std::int64_t length) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kFtruncate, path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.ftruncate(fd, length)));
}

int FakeHost::fsync(int fd) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kFsync, path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.fsync(fd)));
}

int FakeHost::close(int fd) {
  std::size_t call = 0;
  const std::string path = path_of(fd);
  // The name is dropped before the real close. Once the number is free, another thread's open may
  // be given it, and erasing afterwards could remove the new file's name.
  name_descriptor(fd, "");
  if (const long injected = begin(HostCall::kClose, path, &call)) {
    // A close that fails has still given the descriptor back, as on Linux.
    real_.close(fd);
    return static_cast<int>(finish(call, injected));
  }
  return static_cast<int>(finish(call, real_.close(fd)));
}

// Both names go into one record, so a rule's path part can match either of them. Descriptors
// already open keep the name they were opened by.
int FakeHost::rename(const std::string& from, const std::string& to) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kRename, from + " " + to, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.rename(from, to)));
}

int FakeHost::rename_exclusive(const std::string& from, const std::string& to) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kRenameExclusive, from + " " + to, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.rename_exclusive(from, to)));
}

int FakeHost::unlink(const std::string& path) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kUnlink, path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.unlink(path)));
}

int FakeHost::fchmod(int fd, unsigned mode) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kFchmod, path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.fchmod(fd, mode)));
}

int FakeHost::fchown(int fd, std::uint32_t uid, std::uint32_t gid) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kFchown, path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.fchown(fd, uid, gid)));
}

int FakeHost::list_directory(const std::string& path, std::vector<std::string>* names,
                             int open_flags) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kListDirectory, path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.list_directory(path, names, open_flags)));
}

// Recorded as the same kind as list_directory, so one rule covers both forms.
int FakeHost::list_directory_packed(const std::string& path, std::string* names, int open_flags) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kListDirectory, path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.list_directory_packed(path, names, open_flags)));
}

int FakeHost::readlink(const std::string& path, std::string* target) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kReadlink, path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.readlink(path, target)));
}

// Answers from the cwd member, which the constructor filled from the real host, so changing that
// member changes the answer without moving the process.
int FakeHost::getcwd(std::string* path) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kGetcwd, "", &call))
    return static_cast<int>(finish(call, injected));
  *path = cwd;
  return static_cast<int>(finish(call, 0));
}

// Looks only in environment, not in the process's real variables. The pointer returned belongs to
// the entry there and is good only until that entry is changed or removed.
const char* FakeHost::getenv(const char* name) {
  record(HostCall::kGetenv, name, 0);
  const auto it = environment.find(name);
  return it == environment.end() ? nullptr : it->second.c_str();
}

int FakeHost::set_blocking(int fd) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kSetBlocking, path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.set_blocking(fd)));
}

// The record holds 0 and not the process number, which differs from run to run.
int FakeHost::getpid() {
  record(HostCall::kGetpid, "", 0);
  return real_.getpid();
}

int FakeHost::room(HostRoom* room) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kRoom, "", &call))
    return static_cast<int>(finish(call, injected));
  // A prepared answer takes the place of the real one, but a failing rule has already had its
  // chance in begin.
  if (room_left) {
    *room = *room_left;
    return static_cast<int>(finish(call, 0));
  }
  return static_cast<int>(finish(call, real_.room(room)));
}

int FakeHost::reserve(int fd, std::int64_t length) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kReserve, path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.reserve(fd, length)));
}

int FakeHost::link_unnamed(int fd, const std::string& path) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kLinkUnnamed, path, &call))
    return static_cast<int>(finish(call, injected));
  const int r = real_.link_unnamed(fd, path);
  // Until now the descriptor was known as "<directory>/(unnamed)". From here its later calls are
  // recorded and matched under the new path.
  if (r == 0) name_descriptor(fd, path);  // named from now on
  return static_cast<int>(finish(call, r));
}

int FakeHost::try_lock(int fd) {
  std::size_t call = 0;
  if (const long injected = begin(HostCall::kTryLock, path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.try_lock(fd)));
}

// Doesn't wait: the time is only added to a total that now and now_ms take into account. The
// record keeps the duration in its result. record must come before the lock is taken, as it takes
// the same one.
void FakeHost::sleep_for(int milliseconds) {
  record(HostCall::kSleepFor, "", milliseconds);
  const std::lock_guard<std::mutex> held(lock_);
  slept_milliseconds_ += milliseconds;
}

bool FakeHost::process_running(int pid) {
  // The result field holds the pid asked about, not the answer.
  record(HostCall::kProcessRunning, "", pid);
  return real_.process_running(pid);
}

std::int64_t FakeHost::now() {
  std::int64_t slept = 0;
  {
    const std::lock_guard<std::mutex> held(lock_);
    slept = slept_milliseconds_;
  }
  // Sleeps are summed before the division, so short ones add up: 400 ms and 700 ms make 1100,
  // which moves this clock on by 1 second. The remainder shows only in now_ms.
  return real_.now() + slept / 1000;
}

// Counts slept and advanced time alone, with no real clock in it, so differences between two
// readings are exact and repeatable.
std::int64_t FakeHost::now_ms() {
  const std::lock_guard<std::mutex> held(lock_);
  return slept_milliseconds_;
}

// Moves both clocks as sleep_for does, but adds nothing to the record, so call indexes don't
// shift.
void FakeHost::advance_ms(std::int64_t milliseconds) {
  const std::lock_guard<std::mutex> held(lock_);
  slept_milliseconds_ += milliseconds;
}

void FakeHost::hold_signals() {
  record(HostCall::kHoldSignals, "", 0);
  real_.hold_signals();
}

void FakeHost::let_signals_through() {
  record(HostCall::kLetSignalsThrough, "", 0);
  real_.let_signals_through();
}

// One shared host, made on the first call; the language makes that initialisation safe across
// threads. It is separate from the one a default-constructed FakeHost makes for itself.
Host& posix_host() {
  static const std::unique_ptr<Host> real = make_posix_host();
  return *real;
}

}  // namespace veskar
