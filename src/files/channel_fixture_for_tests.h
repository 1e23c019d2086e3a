// Test support for the channel tests: a scratch directory of the test's own, the working
// directory of a fake host, with C: at the host's root and no drive mapping set.
//
// The fake host answers getenv and getcwd from its own settings (board_.environment,
// board_.cwd), so a test moves the working directory or maps a drive without touching the
// process's own. Each test has a Files of its own over the fake host (TestFiles); whatever it
// leaves open is abandoned at its end, so that no descriptor or temporary file outlives it. The
// helpers take names relative to the scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "files/channels.h"
#include "files/fake_host.h"
#include "files/files_state.h"
#include "files/host.h"
#include "tests/support/scratch_dir.h"

namespace veskar {

namespace fs = std::filesystem;

inline const std::string kCrLf = "\r\n";
// The bytes of a text file with rules of their own, for building a test's file.
inline const std::string CR = "\r", LF = "\n", NUL = std::string(1, '\0'), SUB = "\x1a";

// A test's run state: over the board's host, or made anew over another for a scope
// (ChannelFixture::over).
class TestFiles {
 public:
  explicit TestFiles(Host& host) { files_.emplace(host); }
  operator Files&() { return *files_; }
  Files* operator->() { return &*files_; }
  // Made anew over host, the read-ahead's mode kept.
  void remake(Host& host) {
    const ReadAheadMode mode = files_->read_ahead_mode;
    files_.reset();
    files_.emplace(host, mode);
  }

 private:
  std::optional<Files> files_;
};

// Every channel released through the files' host, as the error stop's close does until all
// are free: a channel whose close fails is freed before its error, so each round frees one.
inline void release_all_of(Files& files) {
  for (int i = 0; i < 300; ++i) {
    try {
      abandon_all(files);
      return;
    } catch (const Error&) {
    }
  }
}

// The files over another host for its lifetime; then whatever is open is released through
// that host and the files are over the board's host again.
class FilesOver {
 public:
  FilesOver(TestFiles& files, Host& host, Host& back) : files_(files), back_(back) {
    files_.remake(host);
  }
  ~FilesOver() {
    release_all_of(files_);
    files_.remake(back_);
  }
  FilesOver(const FilesOver&) = delete;
  FilesOver& operator=(const FilesOver&) = delete;

 private:
  TestFiles& files_;
  Host& back_;
};

class ChannelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("veskar-channels");
    dir_ = temp_->path();
    board_.cwd = dir_;
  }
  void TearDown() override {
    release_all();
    temp_.reset();
  }

  // The error stop's close until every channel is free: a channel whose close fails is freed
  // before its error, so each round frees at least one.
  void release_all() { release_all_of(files_); }

  // The board's host, for a fake of a test's own over it.
  Host& board() { return board_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string read_file(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in the scratch directory, in order.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::optional<testing::TemporaryDirectory> temp_;
  std::string dir_;
  FakeHost board_;
  // The run's state, through the board's host.
  TestFiles files_{board_};
};

}  // namespace veskar
