// A Host that passes every call to another Host it is given.
//
// A Host that changes a few calls of another derives from HostWrapper and overrides only
// those; every other call reaches the wrapped Host unchanged, arguments and result alike. Each
// call is as safe for concurrent access as the wrapped Host's (host.h), so long as what an
// override adds keeps to the same rule.
#pragma once

#include "files/host.h"

namespace veskar {

// Holds one reference and no other state, so nothing is kept between calls. Being a Host itself, a
// wrapper can be wrapped in turn. An override takes effect for calls made through the wrapper;
// what the target calls on itself while answering goes past it. Related calls are forwarded
// separately: a class that overrides open alone still passes open_at straight on, and the same
// holds for stat, stat_at, lstat, lstat_at and fstat.
class HostWrapper : public Host {
 public:
  // Keeps a reference and takes no ownership, so the target must outlive the wrapper. It is
  // explicit, so a Host is not turned into a wrapper unasked.
  explicit HostWrapper(Host& target) : target_(target) {}

  // The Host that every call not overridden goes to.
  Host& target() const { return target_; }

  int open(const std::string& path, int flags, unsigned mode) override {
    return target_.open(path, flags, mode);
  }
  int open_at(int dir_fd, const std::string& name, int flags, unsigned mode) override {
    return target_.open_at(dir_fd, name, flags, mode);
  }
  // The target fills the caller's own buffer, with no copy between. An override that alters the
  // data must do so after the target has returned, and within the count it gave.
  long read(int fd, void* buf, std::size_t n) override { return target_.read(fd, buf, n); }
  long write(int fd, const void* buf, std::size_t n) override { return target_.write(fd, buf, n); }
  long pread(int fd, void* buf, std::size_t n, std::int64_t offset) override {
    return target_.pread(fd, buf, n, offset);
  }
  int fstat(int fd, HostStat* st) override { return target_.fstat(fd, st); }
  int stat(const std::string& path, HostStat* st) override { return target_.stat(path, st); }
  int stat_at(int dir_fd, const std::string& name, HostStat* st) override {
    return target_.stat_at(dir_fd, name, st);
  }
  int lstat_at(int dir_fd, const std::string& name, HostStat* st) override {
    return target_.lstat_at(dir_fd, name, st);
  }
  int lstat(const std::string& path, HostStat* st) override { return target_.lstat(path, st); }
  int access(const std::string& path, int mode) override { return target_.access(path, mode); }
  int ftruncate(int fd, std::int64_t length) override { return target_.ftruncate(fd, length); }
  int fsync(int fd) override { return target_.fsync(fd); }
  int close(int fd) override { return target_.close(fd); }
  int rename(const std::string& from, const std::string& to) override {
    return target_.rename(from, to);
  }
  int rename_exclusive(const std::string& from, const std::string& to) override {
    return target_.rename_exclusive(from, to);
  }
  int unlink(const std::string& path) override { return target_.unlink(path); }
  int fchmod(int fd, unsigned mode) override { return target_.fchmod(fd, mode); }
  int fchown(int fd, std::uint32_t uid, std::uint32_t gid) override {
    return target_.fchown(fd, uid, gid);
  }
  int list_directory(const std::string& path, std::vector<std::string>* names,
                     int open_flags) override {
    return target_.list_directory(path, names, open_flags);
  }
  int list_directory_packed(const std::string& path, std::string* names, int open_flags) override {
    return target_.list_directory_packed(path, names, open_flags);
  }
  // The parameter `target` is the string that receives the link's text; `target_` is the wrapped
  // Host.
  int readlink(const std::string& path, std::string* target) override {
    return target_.readlink(path, target);
  }
  int getcwd(std::string* path) override { return target_.getcwd(path); }
  const char* getenv(const char* name) override { return target_.getenv(name); }
  int set_blocking(int fd) override { return target_.set_blocking(fd); }
  int getpid() override { return target_.getpid(); }
  int room(HostRoom* room) override { return target_.room(room); }
  int reserve(int fd, std::int64_t length) override { return target_.reserve(fd, length); }
  int link_unnamed(int fd, const std::string& path) override {
    return target_.link_unnamed(fd, path);
  }
  bool process_running(int pid) override { return target_.process_running(pid); }
  std::int64_t now() override { return target_.now(); }
  std::int64_t now_ms() override { return target_.now_ms(); }
  int try_lock(int fd) override { return target_.try_lock(fd); }
  void sleep_for(int milliseconds) override { target_.sleep_for(milliseconds); }
  // Held and released as a pair, as InPlaceWrite::copy does around its writes; an override of one
  // has to keep the two matched.
  void hold_signals() override { target_.hold_signals(); }
  void let_signals_through() override { target_.let_signals_through(); }
  int cores() override { return target_.cores(); }
  // The body and its argument are handed on as they are, so the new thread runs the caller's
  // function directly. An override that needs work done around it must pass a body and argument of
  // its own.
  int start_thread(std::size_t stack_bytes, void (*body)(void*), void* argument,
                   HostThread* thread) override {
    return target_.start_thread(stack_bytes, body, argument, thread);
  }
  void join_thread(HostThread thread) override { target_.join_thread(thread); }

 private:
  // As a reference it cannot be pointed at another Host later, and it leaves the class without
  // assignment.
  Host& target_;
};

}  // namespace veskar
