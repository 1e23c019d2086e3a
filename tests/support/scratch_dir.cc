/*
 * Makes, fills and removes the tests' directories; the derived class also switches the process's
 * working directory, which all threads share.
 */
#include "tests/support/scratch_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace veskar::testing {

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory(const std::string& prefix) {
  std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so templ then holds the real name.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(templ).string();
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void TemporaryDirectory::write(const std::string& relative, const std::string& bytes) const {
  const fs::path p = path(relative);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string TemporaryDirectory::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string, not an error.
  s << in.rdbuf();
  return s.str();
}

ScratchDir::ScratchDir() : TemporaryDirectory("veskar-unit"), previous_(fs::current_path()) {
  fs::current_path(path());
}

// Runs before the base destructor, so the working directory is left before it is removed.
ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

}  // namespace veskar::testing
