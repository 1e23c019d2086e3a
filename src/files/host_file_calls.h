// A Host as the calls of a replaced file (base/file_calls.h, base/atomic_file.h): given a Host,
// that one's calls; given none, those of the Host in place at each call, host(). Each call is
// the Host's own, so that the fake host sees and can fail it as any other.
#pragma once

#include <cstdint>
#include <string>

#include "base/file_calls.h"
#include "files/host.h"

namespace veskar {

class HostFileCalls final : public FileCalls {
 public:
  HostFileCalls() = default;
  explicit HostFileCalls(Host& host) : host_(&host) {}

  int open(const std::string& path, int flags, unsigned mode) override {
    return calls().open(path, flags, mode);
  }
  long write(int fd, const void* buf, std::size_t n) override { return calls().write(fd, buf, n); }
  int fsync(int fd) override { return calls().fsync(fd); }
  int close(int fd) override { return calls().close(fd); }
  int rename(const std::string& from, const std::string& to) override {
    return calls().rename(from, to);
  }
  int unlink(const std::string& path) override { return calls().unlink(path); }
  int fchmod(int fd, unsigned mode) override { return calls().fchmod(fd, mode); }
  int fchown(int fd, std::uint32_t uid, std::uint32_t gid) override {
    return calls().fchown(fd, uid, gid);
  }
  int lstat(const std::string& path, HostStat* st) override { return calls().lstat(path, st); }
  int link_unnamed(int fd, const std::string& path) override {
    return calls().link_unnamed(fd, path);
  }
  int getpid() override { return calls().getpid(); }

 private:
  Host& calls() { return host_ != nullptr ? *host_ : host(); }

  Host* host_ = nullptr;
};

}  // namespace veskar
