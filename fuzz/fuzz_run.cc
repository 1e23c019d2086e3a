// A whole run of the program on a board built from the input, in a directory of its own.
//
// The input is cut into parts at each "@@@": the configuration, the database, the old
// bulletin, then up to eight listings (LISTS/L1.LST ...). Its first byte holds flags: 1 takes
// the configuration as raw bytes (otherwise its lines, split at LF, are ended with CR LF and
// the missing ones taken from a plain board's), 2 takes the database as raw bytes (otherwise
// each line "description TAB path" is a 1280-byte record; an empty path names the listing of
// the same number).
//
// The program runs with fork and exec in the board's directory, C: mapped onto it, standard
// input from /dev/null and standard output to a file. Checks: it ends within the time limit,
// by itself, with status 0 or the number of an error it can report; a failed run leaves every
// file of the board exactly as it was and adds none (no temporary file, no half bulletin, and
// the old bulletin byte for byte); a good run changes or adds one .BBS file and nothing else.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartMark = "@@@";
constexpr std::size_t kMostListings = 8;
constexpr int kSecondsPerRun = 20;
constexpr std::size_t kRecordLength = 1280;
constexpr std::size_t kDescriptionOffset = 6, kDescriptionField = 41;
constexpr std::size_t kPathOffset = 209, kPathField = 81;

// Status 0 and the numbers of the errors that a run can end with; 201 and 202 are the
// sanitizers' own.
const std::set<int> kStatuses = {0,  5,  6,  7,  13, 14, 24, 25, 27, 52, 53, 54, 55,
                                 57, 59, 61, 62, 63, 64, 67, 68, 70, 71, 72, 75, 76};

const std::array<std::string, 16> kPlainConfig = {
    "Fuzz Board", "",     "DATA\\", "BULLETIN", "Fuzz Board - file areas",
    "",           "@X0E", "@X0B",   "@X09",     "@X0F",
    "@X0E",       "@X0B", "@X0A",   "@X07",     "@X0E",
    "@X0F"};

std::vector<std::string> parts_of(std::string_view input) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t mark = input.find(kPartMark);
    parts.emplace_back(input.substr(0, mark));
    if (mark == std::string_view::npos) return parts;
    input.remove_prefix(mark + kPartMark.size());
  }
}

std::vector<std::string> lines_of(const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(part);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string config_of(const std::string& part) {
  std::vector<std::string> lines = lines_of(part);
  for (std::size_t i = lines.size(); i < kPlainConfig.size(); ++i) lines.push_back(kPlainConfig[i]);
  std::string cfg;
  for (const auto& line : lines) cfg += line + "\r\n";
  return cfg;
}

std::string database_of(const std::string& part) {
  std::string db;
  std::size_t n = 0;
  for (const std::string& line : lines_of(part)) {
    ++n;
    const std::size_t tab = line.find('\t');
    const std::string description = line.substr(0, tab);
    std::string path = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (path.empty()) path = "LISTS\\L" + std::to_string(n) + ".LST";
    std::string record(kRecordLength, '\xf6');  // filler where nothing is read
    record.replace(kDescriptionOffset, std::min(description.size(), kDescriptionField),
                   description.substr(0, kDescriptionField));
    if (description.size() < kDescriptionField)
      record[kDescriptionOffset + description.size()] = '\0';
    record.replace(kPathOffset, std::min(path.size(), kPathField), path.substr(0, kPathField));
    if (path.size() < kPathField) record[kPathOffset + path.size()] = '\0';
    db += record;
  }
  return db;
}

// A serial port is a real device on this host: a board that names one is not run.
bool names_a_serial_port(std::string_view input) {
  for (std::size_t i = 0; i + 5 <= input.size(); ++i) {
    const auto c = [&](std::size_t k) { return static_cast<char>(input[i + k] & ~0x20); };
    if (c(0) == 'C' && c(1) == 'O' && c(2) == 'M' && input[i + 4] == ':') return true;
  }
  return false;
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good(), "cannot write %s", path.c_str());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below dir: a file with its bytes, a directory with "/".
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string relative = fs::relative(e.path(), dir).string();
    entries[relative] = e.is_directory() ? "/" : read_file(e.path());
  }
  return entries;
}

bool is_bbs(const std::string& relative) {
  if (relative.size() < 4) return false;
  std::string ext = relative.substr(relative.size() - 4);
  for (char& c : ext) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return ext == ".BBS";
}

struct Ended {
  int status = -1;  // the exit status, or -1 when it ended by a signal or was stopped
  int signal = 0;
  bool timed_out = false;
};

Ended run_program(const std::string& board, const std::string& output) {
  const std::string drive = "VESKAR_DRIVE_C=" + board;
  std::array<const char*, 5> env = {drive.c_str(), "ASAN_OPTIONS=exitcode=201:detect_leaks=1",
                                    "UBSAN_OPTIONS=halt_on_error=1:exitcode=202:print_stacktrace=1",
                                    "LC_ALL=C", nullptr};
  const pid_t pid = fork();
  FUZZ_CHECK(pid >= 0, "fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(board.c_str()) != 0)
      _exit(200);
    char* const argv[] = {const_cast<char*>(VESKAR_BINARY), nullptr};
    execve(VESKAR_BINARY, argv, const_cast<char* const*>(env.data()));
    _exit(200);
  }
  Ended ended;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
      return ended;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= kSecondsPerRun) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ended.timed_out = true;
      return ended;
    }
    const timespec pause = {0, 200'000};
    nanosleep(&pause, nullptr);
  }
}

const fs::path& work_dir() {
  static const fs::path dir = [] {
    char tmpl[] = "/tmp/veskar-fuzz-run-XXXXXX";
    FUZZ_CHECK(mkdtemp(tmpl) != nullptr, "mkdtemp failed");
    return fs::path(tmpl);
  }();
  // Registered after dir is made, so it runs before dir is destroyed.
  static const bool removed_at_exit = std::atexit([] { fs::remove_all(work_dir()); }) == 0;
  (void)removed_at_exit;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (names_a_serial_port(input)) return 0;
  const std::uint8_t flags = data[0];
  const std::vector<std::string> parts = parts_of(input);
  auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };

  const fs::path board = work_dir() / "board";
  const std::string output = (work_dir() / "output").string();
  fs::remove_all(board);
  fs::create_directories(board / "DATA");
  fs::create_directories(board / "LISTS");
  write_file(board / "VESKAR.CFG", (flags & 1) != 0 ? part(0) : config_of(part(0)));
  write_file(board / "DATA" / "FAREA.DAT", (flags & 2) != 0 ? part(1) : database_of(part(1)));
  write_file(board / "BULLETIN.BBS", part(2));
  for (std::size_t i = 3; i < parts.size() && i < 3 + kMostListings; ++i)
    write_file(board / "LISTS" / ("L" + std::to_string(i - 2) + ".LST"), parts[i]);

  const std::map<std::string, std::string> before = snapshot(board);
  const Ended ended = run_program(board.string(), output);
  const std::string report = read_file(output);
  FUZZ_CHECK(!ended.timed_out, "the run did not end within %d seconds", kSecondsPerRun);
  FUZZ_CHECK(ended.signal == 0, "the run ended by signal %d", ended.signal);
  FUZZ_CHECK(kStatuses.count(ended.status) == 1, "the run ended with status %d; it wrote:\n%s",
             ended.status, report.c_str());

  const std::map<std::string, std::string> after = snapshot(board);
  std::vector<std::string> changed;  // changed, added or gone
  for (const auto& [name, bytes] : before) {
    const auto found = after.find(name);
    if (found == after.end() || found->second != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name) == 0) changed.push_back(name);
  }
  if (ended.status != 0) {
    FUZZ_CHECK(changed.empty(), "the run failed with %d and changed %s", ended.status,
               changed.front().c_str());
    FUZZ_CHECK(report.find(" in module VESKAR10 at address 1A3F:") != std::string::npos,
               "the run failed with %d without its report:\n%s", ended.status, report.c_str());
  } else {
    FUZZ_CHECK(changed.size() <= 1 &&
                   (changed.empty() || (after.count(changed[0]) == 1 && is_bbs(changed[0]))),
               "the run ended normally and changed %zu entries, first %s", changed.size(),
               changed.empty() ? "" : changed[0].c_str());
  }
  return 0;
}
