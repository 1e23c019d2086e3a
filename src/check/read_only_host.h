// A Host that only reads: the check's guarantee that it changes nothing on the board.
//
// ReadOnlyHost forwards every call that only looks or reads to the Host it wraps, and refuses
// every call that would change a file (write, ftruncate, fsync, rename, unlink, fchmod,
// fchown, reserve, link_unnamed, and an open for writing, creating or cutting) with EROFS, as a
// read-only file system would, so that no code below the check can change the board even by
// mistake. It refuses the commit's lock too (try_lock): the check never locks, so a check
// never makes a run of the board wait. Files, and the directories that it lists, are opened with
// O_NOATIME where the host permits it (the process owns them, or may act as their owner), so that
// even their access times stay as they were; elsewhere they are read as anyone reads them.
#pragma once

#include "files/host.h"

namespace veskar {

class ReadOnlyHost final : public Host {
 public:
  explicit ReadOnlyHost(Host& real) : real_(real) {}

  int open(const std::string& path, int flags, unsigned mode) override;
  int open_at(int dir_fd, const std::string& name, int flags, unsigned mode) override;
  long read(int fd, void* buf, std::size_t n) override { return real_.read(fd, buf, n); }
  long write(int, const void*, std::size_t) override;
  long pread(int fd, void* buf, std::size_t n, std::int64_t offset) override {
    return real_.pread(fd, buf, n, offset);
  }
  int fstat(int fd, HostStat* st) override { return real_.fstat(fd, st); }
  int stat(const std::string& path, HostStat* st) override { return real_.stat(path, st); }
  int lstat(const std::string& path, HostStat* st) override { return real_.lstat(path, st); }
  int access(const std::string& path, int mode) override { return real_.access(path, mode); }
  int ftruncate(int, std::int64_t) override;
  int fsync(int) override;
  int close(int fd) override { return real_.close(fd); }
  int rename(const std::string&, const std::string&) override;
  int unlink(const std::string&) override;
  int fchmod(int, unsigned) override;
  int fchown(int, std::uint32_t, std::uint32_t) override;
  int list_directory(const std::string& path, std::vector<std::string>* names,
                     int open_flags) override;
  int list_directory_packed(const std::string& path, std::string* names, int open_flags) override;
  int readlink(const std::string& path, std::string* target) override {
    return real_.readlink(path, target);
  }
  int getcwd(std::string* path) override { return real_.getcwd(path); }
  const char* getenv(const char* name) override { return real_.getenv(name); }
  int set_blocking(int fd) override { return real_.set_blocking(fd); }
  int getpid() override { return real_.getpid(); }
  int room(HostRoom* room) override { return real_.room(room); }
  int reserve(int, std::int64_t) override;
  int link_unnamed(int, const std::string&) override;
  int try_lock(int) override;
  void sleep_for(int milliseconds) override { real_.sleep_for(milliseconds); }
  bool process_running(int pid) override { return real_.process_running(pid); }
  std::int64_t now() override { return real_.now(); }
  std::int64_t now_ms() override { return real_.now_ms(); }
  // The check holds no replacement, so there is nothing for a signal to interrupt.
  void hold_signals() override {}
  void let_signals_through() override {}
  int cores() override { return real_.cores(); }
  int start_thread(std::size_t stack_bytes, void (*body)(void*), void* argument,
                   HostThread* thread) override {
    return real_.start_thread(stack_bytes, body, argument, thread);
  }
  void join_thread(HostThread thread) override { real_.join_thread(thread); }

 private:
  Host& real_;
};

}  // namespace veskar
