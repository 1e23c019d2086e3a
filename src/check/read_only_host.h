// A Host that only reads: the check's guarantee that it changes nothing on the board.
// ReadOnlyHost forwards every call that only looks or reads to the Host it wraps, and refuses
// every call that would change a file with EROFS, as a read-only file system would, so that no
// code below the check can change the board even by mistake.
#pragma once

#include "files/host_wrapper.h"

namespace veskar {

// Refused: write, ftruncate, fsync, rename, rename_exclusive, unlink, fchmod, fchown, reserve,
// link_unnamed, and an open for writing, creating or cutting. It refuses the commit's lock too
// (try_lock): the check never locks, so a check never makes a run of the board wait. Files, and the
// directories that it lists, are opened with O_NOATIME where the host permits it (the process owns
// them, or may act as their owner), so that even their access times stay as they were; elsewhere
// they are read as anyone reads them.
class ReadOnlyHost final : public HostWrapper {
 public:
  explicit ReadOnlyHost(Host& real) : HostWrapper(real) {}

  int open(const std::string& path, int flags, unsigned mode) override;
  int open_at(int dir_fd, const std::string& name, int flags, unsigned mode) override;
  long write(int, const void*, std::size_t) override;
  int ftruncate(int, std::int64_t) override;
  int fsync(int) override;
  int rename(const std::string&, const std::string&) override;
  int rename_exclusive(const std::string&, const std::string&) override;
  int unlink(const std::string&) override;
  int fchmod(int, unsigned) override;
  int fchown(int, std::uint32_t, std::uint32_t) override;
  int list_directory(const std::string& path, std::vector<std::string>* names,
                     int open_flags) override;
  int list_directory_packed(const std::string& path, std::string* names, int open_flags) override;
  int reserve(int, std::int64_t) override;
  int link_unnamed(int, const std::string&) override;
  int try_lock(int) override;
  // The check holds no replacement, so there is nothing for a signal to interrupt.
  void hold_signals() override {}
  void let_signals_through() override {}
};

}  // namespace veskar
