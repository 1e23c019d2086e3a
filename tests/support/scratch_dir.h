// Test support: the one temporary directory of the tests.
//
// A TemporaryDirectory is made fresh under the system's temporary directory, named with a
// prefix of the test's choosing, spelt as getcwd would spell it (no symbolic links), and
// removed with everything in it at the end. A ScratchDir is one that is also the working
// directory for its lifetime, as the program runs in the board's.
#pragma once

#include <string>

namespace veskar::testing {

class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const std::string& prefix = "veskar");
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string path(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes a file (its folders made as needed); gives back a file's bytes.
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;

 private:
  std::string path_;
};

class ScratchDir : public TemporaryDirectory {
 public:
  ScratchDir();   // makes the directory and makes it the working directory
  ~ScratchDir();  // goes back
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

 private:
  std::string previous_;
};

}  // namespace veskar::testing
