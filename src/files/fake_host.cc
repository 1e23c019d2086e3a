#include "files/fake_host.h"

#include <fcntl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace veskar {

FakeHost::FakeHost() : owned_real_(make_posix_host()), real_(*owned_real_) {
  real_.getcwd(&cwd);
}

FakeHost::FakeHost(Host& real) : real_(real) {
  real_.getcwd(&cwd);
}

void FakeHost::fail(const std::string& name, int error, const std::string& path_part, int skip,
                    int times) {
  const std::lock_guard<std::mutex> held(lock_);
  rules_.push_back(Rule{name, path_part, skip, times, error, -1});
}

void FakeHost::fail_call(std::size_t index, int error) {
  const std::lock_guard<std::mutex> held(lock_);
  failing_calls_[index] = error;
}

void FakeHost::shorten(const std::string& name, long most, const std::string& path_part, int skip,
                       int times) {
  const std::lock_guard<std::mutex> held(lock_);
  rules_.push_back(Rule{name, path_part, skip, times, 0, most});
}

std::vector<std::string> FakeHost::trace(const std::set<std::string>& names) const {
  const std::lock_guard<std::mutex> held(lock_);
  std::vector<std::string> lines;
  for (const Call& call : calls) {
    if (names.empty() || names.count(call.name) != 0) lines.push_back(call.name + " " + call.path);
  }
  return lines;
}

std::vector<std::string> FakeHost::open_descriptors() const {
  const std::lock_guard<std::mutex> held(lock_);
  std::vector<std::string> paths;
  for (const auto& [fd, path] : fd_paths_) paths.push_back(path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string FakeHost::path_of(int fd) const {
  const std::lock_guard<std::mutex> held(lock_);
  const auto it = fd_paths_.find(fd);
  if (it != fd_paths_.end()) return it->second;
  return "fd " + std::to_string(fd);
}

long FakeHost::begin(const std::string& name, const std::string& path, std::size_t* index_out) {
  std::function<void()> action;
  long injected = 0;
  {
    const std::lock_guard<std::mutex> held(lock_);
    const std::size_t index = calls.size();
    *index_out = index;
    calls.push_back(Call{name, path, 0});
    const auto before = actions_.find(index);
    if (before != actions_.end()) {
      action = std::move(before->second);
      actions_.erase(before);
    }
    const auto failing = failing_calls_.find(index);
    if (failing != failing_calls_.end()) {
      injected = -failing->second;
    } else if (const Rule* rule = next_rule(name, path, false)) {
      injected = -rule->error;
    }
  }
  if (action) action();
  return injected;
}

// The first rule of the kind asked for (failing, or shortening when a rule has a most) that
// matches the call and is due: its skips are used up first, then its times counted down.
const FakeHost::Rule* FakeHost::next_rule(const std::string& name, const std::string& path,
                                          bool shortening) {
  for (Rule& rule : rules_) {
    if ((rule.most >= 0) != shortening || rule.times == 0 || rule.name != name ||
        path.find(rule.path_part) == std::string::npos)
      continue;
    if (rule.skip > 0) {
      --rule.skip;
      continue;
    }
    if (rule.times > 0) --rule.times;
    return &rule;
  }
  return nullptr;
}

long FakeHost::shortened(std::size_t index, const std::string& name, const std::string& path,
                         long n) {
  const std::lock_guard<std::mutex> held(lock_);
  const auto shortened_call = shortened_calls_.find(index);
  if (shortened_call != shortened_calls_.end()) return std::min(n, shortened_call->second);
  if (const Rule* rule = next_rule(name, path, true)) return std::min(n, rule->most);
  return n;
}

long FakeHost::finish(std::size_t index, long result) {
  const std::lock_guard<std::mutex> held(lock_);
  calls[index].result = result;
  return result;
}

void FakeHost::name_descriptor(int fd, const std::string& path) {
  const std::lock_guard<std::mutex> held(lock_);
  if (path.empty()) {
    fd_paths_.erase(fd);
  } else {
    fd_paths_[fd] = path;
  }
}

void FakeHost::record(const std::string& name, const std::string& path, long result) {
  const std::lock_guard<std::mutex> held(lock_);
  calls.push_back(Call{name, path, result});
}

int FakeHost::open(const std::string& path, int flags, unsigned mode) {
  std::size_t call = 0;
  // An unnamed file is told from its directory in the record: "<directory>/(unnamed)".
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  const std::string recorded = unnamed ? path + "/" + kUnnamed : path;
  if (const long injected = begin("open", recorded, &call))
    return static_cast<int>(finish(call, injected));
  if (no_unnamed_files && unnamed) return static_cast<int>(finish(call, -EOPNOTSUPP));
  const auto redirect = redirects_.find(path);
  const std::string& real_path = redirect == redirects_.end() ? path : redirect->second;
  const int fd = real_.open(real_path, flags, mode);
  if (fd >= 0) name_descriptor(fd, recorded);
  return static_cast<int>(finish(call, fd));
}

int FakeHost::open_at(int dir_fd, const std::string& name, int flags, unsigned mode) {
  std::size_t call = 0;
  std::string path = path_of(dir_fd);
  if (path != "/") path += '/';
  path += name;
  if (const long injected = begin("open_at", path, &call))
    return static_cast<int>(finish(call, injected));
  const auto redirect = redirects_.find(path);
  const int fd = redirect == redirects_.end() ? real_.open_at(dir_fd, name, flags, mode)
                                              : real_.open(redirect->second, flags, mode);
  if (fd >= 0) name_descriptor(fd, path);
  return static_cast<int>(finish(call, fd));
}

long FakeHost::read(int fd, void* buf, std::size_t n) {
  std::size_t call = 0;
  const std::string path = path_of(fd);
  if (const long injected = begin("read", path, &call)) return finish(call, injected);
  const auto most = static_cast<std::size_t>(shortened(call, "read", path, static_cast<long>(n)));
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
  if (const long injected = begin("write", path, &call)) return finish(call, injected);
  const auto most = static_cast<std::size_t>(shortened(call, "write", path, static_cast<long>(n)));
  if (capture_ && fd == 1) {
    standard_output.append(static_cast<const char*>(buf), most);
    return finish(call, static_cast<long>(most));
  }
  return finish(call, real_.write(fd, buf, most));
}

long FakeHost::pread(int fd, void* buf, std::size_t n, std::int64_t offset) {
  std::size_t call = 0;
  const std::string path = path_of(fd);
  if (const long injected = begin("pread", path, &call)) return finish(call, injected);
  const auto most = static_cast<std::size_t>(shortened(call, "pread", path, static_cast<long>(n)));
  return finish(call, real_.pread(fd, buf, most, offset));
}

int FakeHost::fstat(int fd, HostStat* st) {
  std::size_t call = 0;
  const std::string path = path_of(fd);
  if (const long injected = begin("fstat", path, &call))
    return static_cast<int>(finish(call, injected));
  const int r = real_.fstat(fd, st);
  if (r == 0) {
    for (const std::string& part : character_parts_) {
      if (path.find(part) != std::string::npos) st->mode = (st->mode & ~S_IFMT) | S_IFCHR;
    }
  }
  return static_cast<int>(finish(call, r));
}

int FakeHost::stat(const std::string& path, HostStat* st) {
  std::size_t call = 0;
  if (const long injected = begin("stat", path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.stat(path, st)));
}

int FakeHost::lstat(const std::string& path, HostStat* st) {
  std::size_t call = 0;
  if (const long injected = begin("lstat", path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.lstat(path, st)));
}

int FakeHost::access(const std::string& path, int mode) {
  std::size_t call = 0;
  if (const long injected = begin("access", path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.access(path, mode)));
}

int FakeHost::ftruncate(int fd, std::int64_t length) {
  std::size_t call = 0;
  if (const long injected = begin("ftruncate", path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.ftruncate(fd, length)));
}

int FakeHost::fsync(int fd) {
  std::size_t call = 0;
  if (const long injected = begin("fsync", path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.fsync(fd)));
}

int FakeHost::close(int fd) {
  std::size_t call = 0;
  const std::string path = path_of(fd);
  name_descriptor(fd, "");
  if (const long injected = begin("close", path, &call)) {
    // A close that fails has still given the descriptor back, as on Linux.
    real_.close(fd);
    return static_cast<int>(finish(call, injected));
  }
  return static_cast<int>(finish(call, real_.close(fd)));
}

int FakeHost::rename(const std::string& from, const std::string& to) {
  std::size_t call = 0;
  if (const long injected = begin("rename", from + " " + to, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.rename(from, to)));
}

int FakeHost::unlink(const std::string& path) {
  std::size_t call = 0;
  if (const long injected = begin("unlink", path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.unlink(path)));
}

int FakeHost::fchmod(int fd, unsigned mode) {
  std::size_t call = 0;
  if (const long injected = begin("fchmod", path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.fchmod(fd, mode)));
}

int FakeHost::fchown(int fd, std::uint32_t uid, std::uint32_t gid) {
  std::size_t call = 0;
  if (const long injected = begin("fchown", path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.fchown(fd, uid, gid)));
}

int FakeHost::list_directory(const std::string& path, std::vector<std::string>* names,
                             int open_flags) {
  std::size_t call = 0;
  if (const long injected = begin("list_directory", path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.list_directory(path, names, open_flags)));
}

int FakeHost::list_directory_packed(const std::string& path, std::string* names, int open_flags) {
  std::size_t call = 0;
  if (const long injected = begin("list_directory", path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.list_directory_packed(path, names, open_flags)));
}

int FakeHost::readlink(const std::string& path, std::string* target) {
  std::size_t call = 0;
  if (const long injected = begin("readlink", path, &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.readlink(path, target)));
}

int FakeHost::getcwd(std::string* path) {
  std::size_t call = 0;
  if (const long injected = begin("getcwd", "", &call))
    return static_cast<int>(finish(call, injected));
  *path = cwd;
  return static_cast<int>(finish(call, 0));
}

const char* FakeHost::getenv(const char* name) {
  record("getenv", name, 0);
  const auto it = environment.find(name);
  return it == environment.end() ? nullptr : it->second.c_str();
}

int FakeHost::set_blocking(int fd) {
  std::size_t call = 0;
  if (const long injected = begin("set_blocking", path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.set_blocking(fd)));
}

int FakeHost::getpid() {
  record("getpid", "", 0);
  return real_.getpid();
}

int FakeHost::room(HostRoom* room) {
  std::size_t call = 0;
  if (const long injected = begin("room", "", &call))
    return static_cast<int>(finish(call, injected));
  if (room_left) {
    *room = *room_left;
    return static_cast<int>(finish(call, 0));
  }
  return static_cast<int>(finish(call, real_.room(room)));
}

int FakeHost::reserve(int fd, std::int64_t length) {
  std::size_t call = 0;
  if (const long injected = begin("reserve", path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.reserve(fd, length)));
}

int FakeHost::link_unnamed(int fd, const std::string& path) {
  std::size_t call = 0;
  if (const long injected = begin("link_unnamed", path, &call))
    return static_cast<int>(finish(call, injected));
  const int r = real_.link_unnamed(fd, path);
  if (r == 0) name_descriptor(fd, path);  // named from now on
  return static_cast<int>(finish(call, r));
}

int FakeHost::try_lock(int fd) {
  std::size_t call = 0;
  if (const long injected = begin("try_lock", path_of(fd), &call))
    return static_cast<int>(finish(call, injected));
  return static_cast<int>(finish(call, real_.try_lock(fd)));
}

void FakeHost::sleep_for(int milliseconds) {
  record("sleep_for", "", milliseconds);
  const std::lock_guard<std::mutex> held(lock_);
  slept_milliseconds_ += milliseconds;
}

bool FakeHost::process_running(int pid) {
  record("process_running", "", pid);
  return real_.process_running(pid);
}

std::int64_t FakeHost::now() {
  std::int64_t slept = 0;
  {
    const std::lock_guard<std::mutex> held(lock_);
    slept = slept_milliseconds_;
  }
  return real_.now() + slept / 1000;
}

std::int64_t FakeHost::now_ms() {
  const std::lock_guard<std::mutex> held(lock_);
  return slept_milliseconds_;
}

void FakeHost::advance_ms(std::int64_t milliseconds) {
  const std::lock_guard<std::mutex> held(lock_);
  slept_milliseconds_ += milliseconds;
}

void FakeHost::hold_signals() {
  record("hold_signals", "", 0);
  real_.hold_signals();
}

void FakeHost::let_signals_through() {
  record("let_signals_through", "", 0);
  real_.let_signals_through();
}

Host& posix_host() {
  static const std::unique_ptr<Host> real = make_posix_host();
  return *real;
}

}  // namespace veskar
