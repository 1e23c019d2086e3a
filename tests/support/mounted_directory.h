// Test support: a small tmpfs mounted inside a board, for a disk that fills up or is
// write-protected. Mounting needs root; mounted() says whether it worked.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/board.h"

namespace veskar::testing {

class MountedDirectory {
 public:
  MountedDirectory(const Board& board, const std::string& name, const std::string& options)
      : path_(board.path(name)) {
    ::mkdir(path_.c_str(), 0777);
    mounted_ =
        ::geteuid() == 0 &&
        std::system(
            ("mount -t tmpfs -o " + options + " tmpfs " + path_ + " 2>/dev/null").c_str()) == 0;
  }
  ~MountedDirectory() {
    if (mounted_) std::system(("umount " + path_).c_str());
  }
  MountedDirectory(const MountedDirectory&) = delete;
  MountedDirectory& operator=(const MountedDirectory&) = delete;

  bool mounted() const { return mounted_; }
  void remount(const std::string& options) const {
    std::system(("mount -o remount," + options + " " + path_).c_str());
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace veskar::testing
