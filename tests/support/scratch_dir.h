// Test support: runs a test inside a fresh temporary working directory.
#pragma once

#include <string>

namespace veskar::testing {

class ScratchDir {
 public:
  ScratchDir();   // makes the directory and makes it the working directory
  ~ScratchDir();  // goes back and removes it with everything in it
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;

 private:
  std::string previous_;
  std::string dir_;
};

}  // namespace veskar::testing
