// Test support for the channel tests: a scratch directory of the test's own, the working
// directory of a fake host, with C: at the host's root and no drive mapping set.
//
// The fake host answers getenv and getcwd from its own settings (board_.environment,
// board_.cwd), so a test moves the working directory or maps a drive without touching the
// process's own. Whatever a test leaves open is abandoned at its end, so the next one starts
// from a free channel table; each starts from a reset state of the files layer. The helpers take
// names relative to the scratch directory.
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

class ChannelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_files_state();
    temp_.emplace("veskar-channels");
    dir_ = temp_->path();
    board_.cwd = dir_;
    scoped_.emplace(board_);
  }
  void TearDown() override {
    release_all();
    scoped_.reset();
    temp_.reset();
  }

  // The error stop's close until every channel is free: a channel whose close fails is freed
  // before its error, so each round frees at least one.
  static void release_all() {
    for (int i = 0; i < 300; ++i) {
      try {
        abandon_all();
        return;
      } catch (const Error&) {
      }
    }
  }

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
  std::optional<ScopedHost> scoped_;
};

}  // namespace veskar
