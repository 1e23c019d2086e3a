#include "files/fake_host.h"

#include <fcntl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace veskar {

FakeHost::FakeHost(Host& real) : real_(real) {
  real_.getcwd(&cwd);
}

void FakeHost::fail(const std::string& name, int error, const std::string& path_part, int skip,
                    int times) {
  rules_.push_back(Rule{name, path_part, skip, times, error, -1});
}

void FakeHost::fail_call(std::size_t index, int error) {
  failing_calls_[index] = error;
}

void FakeHost::shorten(const std::string& name, long most, const std::string& path_part, int skip,
                       int times) {
  rules_.push_back(Rule{name, path_part, skip, times, 0, most});
}

std::vector<std::string> FakeHost::trace(const std::set<std::string>& names) const {
  std::vector<std::string> lines;
  for (const Call& call : calls) {
    if (names.empty() || names.count(call.name) != 0) lines.push_back(call.name + " " + call.path);
  }
  return lines;
}

std::string FakeHost::path_of(int fd) const {
  const auto it = fd_paths_.find(fd);
  if (it != fd_paths_.end()) return it->second;
  return "fd " + std::to_string(fd);
}

long FakeHost::begin(const std::string& name, const std::string& path) {
  const std::size_t index = calls.size();
  calls.push_back(Call{name, path, 0});
  const auto failing = failing_calls_.find(index);
  if (failing != failing_calls_.end()) return -failing->second;
  const Rule* rule = next_rule(name, path, false);
  return rule != nullptr ? -rule->error : 0;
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

long FakeHost::shortened(const std::string& name, const std::string& path, long n) {
  const auto shortened_call = shortened_calls_.find(calls.size() - 1);
  if (shortened_call != shortened_calls_.end()) return std::min(n, shortened_call->second);
  if (const Rule* rule = next_rule(name, path, true)) return std::min(n, rule->most);
  return n;
}

long FakeHost::finish(long result) {
  calls.back().result = result;
  return result;
}

int FakeHost::open(const std::string& path, int flags, unsigned mode) {
  // An unnamed file is told from its directory in the record: "<directory>/(unnamed)".
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  const std::string recorded = unnamed ? path + "/" + kUnnamed : path;
  if (const long injected = begin("open", recorded)) return static_cast<int>(finish(injected));
  if (no_unnamed_files && unnamed) return static_cast<int>(finish(-EOPNOTSUPP));
  const auto redirect = redirects_.find(path);
  const std::string& real_path = redirect == redirects_.end() ? path : redirect->second;
  const int fd = real_.open(real_path, flags, mode);
  if (fd >= 0) fd_paths_[fd] = recorded;
  return static_cast<int>(finish(fd));
}

long FakeHost::read(int fd, void* buf, std::size_t n) {
  const std::string path = path_of(fd);
  if (const long injected = begin("read", path)) return finish(injected);
  const auto most = static_cast<std::size_t>(shortened("read", path, static_cast<long>(n)));
  if (capture_ && fd == 0) {
    const std::size_t count = std::min(most, standard_input.size() - input_taken_);
    std::memcpy(buf, standard_input.data() + input_taken_, count);
    input_taken_ += count;
    return finish(static_cast<long>(count));
  }
  return finish(real_.read(fd, buf, most));
}

long FakeHost::write(int fd, const void* buf, std::size_t n) {
  const std::string path = path_of(fd);
  if (const long injected = begin("write", path)) return finish(injected);
  const auto most = static_cast<std::size_t>(shortened("write", path, static_cast<long>(n)));
  if (capture_ && fd == 1) {
    standard_output.append(static_cast<const char*>(buf), most);
    return finish(static_cast<long>(most));
  }
  return finish(real_.write(fd, buf, most));
}

long FakeHost::pread(int fd, void* buf, std::size_t n, std::int64_t offset) {
  const std::string path = path_of(fd);
  if (const long injected = begin("pread", path)) return finish(injected);
  const auto most = static_cast<std::size_t>(shortened("pread", path, static_cast<long>(n)));
  return finish(real_.pread(fd, buf, most, offset));
}

int FakeHost::fstat(int fd, HostStat* st) {
  const std::string path = path_of(fd);
  if (const long injected = begin("fstat", path)) return static_cast<int>(finish(injected));
  const int r = real_.fstat(fd, st);
  if (r == 0) {
    for (const std::string& part : character_parts_) {
      if (path.find(part) != std::string::npos) st->mode = (st->mode & ~S_IFMT) | S_IFCHR;
    }
  }
  return static_cast<int>(finish(r));
}

int FakeHost::stat(const std::string& path, HostStat* st) {
  if (const long injected = begin("stat", path)) return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.stat(path, st)));
}

int FakeHost::lstat(const std::string& path, HostStat* st) {
  if (const long injected = begin("lstat", path)) return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.lstat(path, st)));
}

int FakeHost::access(const std::string& path, int mode) {
  if (const long injected = begin("access", path)) return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.access(path, mode)));
}

int FakeHost::ftruncate(int fd, std::int64_t length) {
  if (const long injected = begin("ftruncate", path_of(fd)))
    return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.ftruncate(fd, length)));
}

int FakeHost::fsync(int fd) {
  if (const long injected = begin("fsync", path_of(fd))) return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.fsync(fd)));
}

int FakeHost::close(int fd) {
  const std::string path = path_of(fd);
  fd_paths_.erase(fd);
  if (const long injected = begin("close", path)) {
    // A close that fails has still given the descriptor back, as on Linux.
    real_.close(fd);
    return static_cast<int>(finish(injected));
  }
  return static_cast<int>(finish(real_.close(fd)));
}

int FakeHost::rename(const std::string& from, const std::string& to) {
  if (const long injected = begin("rename", from + " " + to))
    return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.rename(from, to)));
}

int FakeHost::unlink(const std::string& path) {
  if (const long injected = begin("unlink", path)) return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.unlink(path)));
}

int FakeHost::fchmod(int fd, unsigned mode) {
  if (const long injected = begin("fchmod", path_of(fd))) return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.fchmod(fd, mode)));
}

int FakeHost::fchown(int fd, std::uint32_t uid, std::uint32_t gid) {
  if (const long injected = begin("fchown", path_of(fd))) return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.fchown(fd, uid, gid)));
}

int FakeHost::list_directory(const std::string& path, std::vector<std::string>* names) {
  if (const long injected = begin("list_directory", path))
    return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.list_directory(path, names)));
}

int FakeHost::list_directory_packed(const std::string& path, std::string* names) {
  if (const long injected = begin("list_directory", path))
    return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.list_directory_packed(path, names)));
}

int FakeHost::readlink(const std::string& path, std::string* target) {
  if (const long injected = begin("readlink", path)) return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.readlink(path, target)));
}

int FakeHost::getcwd(std::string* path) {
  if (const long injected = begin("getcwd", "")) return static_cast<int>(finish(injected));
  *path = cwd;
  return static_cast<int>(finish(0));
}

const char* FakeHost::getenv(const char* name) {
  calls.push_back(Call{"getenv", name, 0});
  const auto it = environment.find(name);
  return it == environment.end() ? nullptr : it->second.c_str();
}

int FakeHost::set_blocking(int fd) {
  if (const long injected = begin("set_blocking", path_of(fd)))
    return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.set_blocking(fd)));
}

int FakeHost::getpid() {
  calls.push_back(Call{"getpid", "", 0});
  return real_.getpid();
}

int FakeHost::reserve(int fd, std::int64_t length) {
  if (const long injected = begin("reserve", path_of(fd)))
    return static_cast<int>(finish(injected));
  return static_cast<int>(finish(real_.reserve(fd, length)));
}

int FakeHost::link_unnamed(int fd, const std::string& path) {
  if (const long injected = begin("link_unnamed", path)) return static_cast<int>(finish(injected));
  const int r = real_.link_unnamed(fd, path);
  if (r == 0) fd_paths_[fd] = path;  // named from now on
  return static_cast<int>(finish(r));
}

bool FakeHost::process_running(int pid) {
  calls.push_back(Call{"process_running", "", pid});
  return real_.process_running(pid);
}

std::int64_t FakeHost::now() {
  return real_.now();
}

void FakeHost::hold_signals() {
  calls.push_back(Call{"hold_signals", "", 0});
  real_.hold_signals();
}

void FakeHost::let_signals_through() {
  calls.push_back(Call{"let_signals_through", "", 0});
  real_.let_signals_through();
}

}  // namespace veskar
