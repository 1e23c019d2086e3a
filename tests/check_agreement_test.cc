// The check's verdict is the run's: veskar-check --json and veskar run on the same boards, each
// row of the error matrix and boards generated from a printed seed and then broken in every way
// a board copied from DOS is broken, one way at a time and several at once.
//
// Where the check says that the run would stop, the run stops with that error at that step
// (the report's address) and the check's diagnostic line is the run's; where it says that the
// run would succeed, the run ends with 0 and every area's count and bytes, and the grand
// totals, are the bulletin's own figures. Where it says that it cannot know (a FIFO, a device),
// the board is counted apart and the run is not started: it could wait for ever. The check's
// preview of the bulletin (--preview) is the run's bulletin byte for byte where the run
// succeeds, and is not written where the run stops. A board that the test itself knows to be of
// that kind must be one the check says it cannot know, or one that stops first. A disagreement
// fails the test and keeps the board for a reproducer.
//
// VESKAR_AGREEMENT_SEED=N repeats a run of the test; without it the seed is new each time, and
// printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/error_matrix_rows.h"
#include "tests/support/json.h"
#include "tests/support/mounted_directory.h"

namespace veskar::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kSingleBoardsPerClass = 8;
constexpr int kCombinedBoards = 100;
constexpr int kRunDeadline = 30;  // a run that the check wrongly says ends would hang

// splitmix64: the boards depend on the seed alone.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ += 0x9E3779B97F4A7C15;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool one_in(int n) { return below(n) == 0; }

 private:
  std::uint64_t state_;
};

// The ways a board is broken.
enum class Mutation {
  kMissingListing,
  kUnreadableListing,
  kLowerCaseListing,
  kCaseTwins,
  kUnmappedDrive,
  kMappedDrive,
  kLineFeedsAlone,
  kShortConfiguration,
  kShortDatabase,
  kDeviceWordListing,
  kFifoListing,
  kCharacterDeviceListing,
  kSocketListing,
  kBulletinNotWritable,
  kCount,
};

const char* mutation_name(Mutation m) {
  static const char* const kNames[] = {
      "missing listing", "unreadable listing",   "lower-case listing", "case twins",
      "unmapped drive",  "mapped drive",         "LF-only listing",    "short configuration",
      "short database",  "device word listing",  "FIFO listing",       "device listing",
      "socket listing",  "bulletin not writable"};
  return kNames[static_cast<int>(m)];
}

// A generated board before it is written: the listings by area, which the mutations change.
struct Area {
  std::string description;
  std::string path;      // the DOS name in the record
  std::string file;      // the host file under the board; empty for none
  std::string contents;  // its bytes
};

struct Plan {
  std::vector<Area> areas;
  std::vector<std::string> env;
  bool as_nobody = false;
  bool writes_may_fail = false;     // a bulletin whose writes may be refused as they are made
  std::vector<std::string> chmods;  // files made unreadable once written
  std::string what;                 // the mutations, for the message
};

std::string crlf_lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

std::vector<std::string> generated_lines(Random& rng) {
  std::vector<std::string> lines;
  if (rng.one_in(2)) lines.push_back("--- Files ---");
  const int entries = rng.below(6);
  for (int i = 0; i < entries; ++i) {
    std::string size = std::to_string(1 + rng.below(2000000));
    if (rng.one_in(12)) size += ".5";  // a size with a fraction: a total that is not whole
    lines.push_back(listing_entry(
        std::string("F") + std::to_string(1000000 + rng.below(8999999)) + ".ZIP", size));
    if (rng.one_in(5)) lines.push_back(std::string(34, ' ') + "continued");
  }
  return lines;
}

Plan generated_board(Random& rng) {
  static const char* const kWords[] = {"Uploads", "Games", "Utilities", "Text", "Demos", "DOS"};
  Plan plan;
  const int areas = 1 + rng.below(5);
  for (int n = 1; n <= areas; ++n) {
    Area a;
    a.description = std::string(kWords[rng.below(6)]) + " " + std::to_string(n);
    const std::string name = std::string("A") + std::to_string(1000000 + n) + ".LST";
    a.path = "LISTS\\" + name;
    a.file = "LISTS/" + name;
    a.contents = crlf_lines(generated_lines(rng));
    plan.areas.push_back(a);
  }
  return plan;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string file_name_of(const std::string& relative) {
  return fs::path(relative).filename().string();
}

// What a mutation does before the board is written (the areas, the environment) and after it
// (the host's nodes that only a system call makes).
struct Afterwards {
  std::vector<std::pair<std::string, std::string>> fifos_sockets_links;  // kind:path, target
  bool short_config = false;
  int config_lines = 0;
  long database_cut = -1;  // bytes cut off the end of FAREA.DAT
  int bulletin = -1;       // the way the bulletin may not be written
};

void mutate(Mutation m, Random& rng, const Board& board, Plan& plan, Afterwards& after) {
  Area& a = plan.areas[static_cast<std::size_t>(rng.below(static_cast<int>(plan.areas.size())))];
  plan.what += std::string(plan.what.empty() ? "" : ", ") + mutation_name(m);
  switch (m) {
    case Mutation::kMissingListing:
      a.file.clear();
      break;
    case Mutation::kUnreadableListing:
      if (!a.file.empty()) plan.chmods.push_back(a.file);
      break;
    case Mutation::kLowerCaseListing:
      if (!a.file.empty()) a.file = "LISTS/" + lower(file_name_of(a.file));
      break;
    case Mutation::kCaseTwins:
      if (!a.file.empty()) {
        Area twin = a;
        twin.file = "LISTS/" + lower(file_name_of(a.file));
        twin.contents = crlf_lines(generated_lines(rng));
        twin.path.clear();  // no record of its own: only the file
        plan.areas.push_back(twin);
      }
      break;
    case Mutation::kUnmappedDrive:
      a.path = "Q:\\" + a.path;
      break;
    case Mutation::kMappedDrive:
      if (!a.file.empty()) {
        a.path = "D:\\" + file_name_of(a.file);
        plan.env.push_back("VESKAR_DRIVE_D=" + board.path("LISTS"));
      }
      break;
    case Mutation::kLineFeedsAlone:
      for (std::size_t at = 0; (at = a.contents.find("\r\n", at)) != std::string::npos;)
        a.contents.erase(at, 1);
      break;
    case Mutation::kShortConfiguration:
      after.short_config = true;
      after.config_lines = rng.below(16);
      break;
    case Mutation::kShortDatabase:
      after.database_cut = rng.one_in(4) ? 1280 * 100 : 1 + rng.below(1279);
      break;
    case Mutation::kDeviceWordListing: {
      static const char* const kWords[] = {
          "SCRN:", "CONS:", "LPT1:", "LPT3:", "KYBD:", "PIPE:LIST", "COM1:", "COM2:"};
      const std::string word = kWords[rng.below(8)];
      a.path = word;
      break;
    }
    case Mutation::kFifoListing:
      if (!a.file.empty()) after.fifos_sockets_links.push_back({"fifo", a.file});
      break;
    case Mutation::kCharacterDeviceListing:
      if (!a.file.empty()) {
        static const char* const kDevices[] = {"/dev/zero", "/dev/urandom", "/dev/null"};
        after.fifos_sockets_links.push_back(
            {std::string("link:") + kDevices[rng.below(3)], a.file});
      }
      break;
    case Mutation::kSocketListing:
      if (!a.file.empty()) after.fifos_sockets_links.push_back({"socket", a.file});
      break;
    case Mutation::kBulletinNotWritable:
      after.bulletin = rng.below(5);
      if (after.bulletin == 4) plan.writes_may_fail = true;  // /dev/full takes nothing
      if (after.bulletin == 2) plan.env.push_back("TMPDIR=" + board.path("NO-SUCH-DIRECTORY"));
      break;
    case Mutation::kCount:
      break;
  }
}

void make_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);
}

void write_board(const Board& board, const Plan& plan, const Afterwards& after) {
  board.plain_config();
  fs::create_directories(board.path("LISTS"));
  std::string records;
  for (const Area& a : plan.areas) {
    if (!a.file.empty()) board.write(a.file, a.contents);
    if (!a.path.empty() || a.file.empty()) records += Board::record(a.description, a.path);
  }
  board.write("DATA/FAREA.DAT", records);
  if (after.database_cut >= 0) {
    const auto size = static_cast<long>(records.size());
    fs::resize_file(
        board.path("DATA/FAREA.DAT"),
        static_cast<std::uintmax_t>(after.database_cut >= size ? 0 : size - after.database_cut));
  }
  if (after.short_config) {
    board.write("VESKAR.CFG", crlf_lines(std::vector<std::string>(
                                  static_cast<std::size_t>(after.config_lines), "Line")));
  }
  for (const auto& [kind, file] : after.fifos_sockets_links) {
    const std::string path = board.path(file);
    ::unlink(path.c_str());
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    } else if (kind == "socket") {
      make_socket(path);
    } else {
      fs::create_symlink(kind.substr(5), path);
    }
  }
  // Open to the unprivileged user, before the bulletin and the listings are closed to it.
  if (plan.as_nobody) {
    for (const auto& e : fs::recursive_directory_iterator(board.dir())) {
      if (!e.is_symlink() && (e.is_regular_file() || e.is_directory()))
        fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
    }
    fs::permissions(board.dir(), fs::perms::all, fs::perm_options::add);
  }
  switch (after.bulletin) {
    case 0:  // the board's read-only attribute
      board.write("BULLETIN.BBS", kOldBulletin);
      ::chmod(board.path("BULLETIN.BBS").c_str(), 0444);
      break;
    case 1:  // a directory where the bulletin goes
      fs::create_directory(board.path("BULLETIN.BBS"));
      break;
    case 2:  // a second name, and no temporary directory for the copy that waits
      board.write("BULLETIN.BBS", kOldBulletin);
      fs::create_hard_link(board.path("BULLETIN.BBS"), board.path("BULLETIN.OLD"));
      break;
    case 3:
      ASSERT_EQ(::mkfifo(board.path("BULLETIN.BBS").c_str(), 0666), 0);
      break;
    case 4:
      fs::create_symlink("/dev/full", board.path("BULLETIN.BBS"));
      break;
    default:
      break;
  }
  for (const std::string& file : plan.chmods) ::chmod(board.path(file).c_str(), 0);
}

// The test's own knowledge of what the check cannot know, from the board as written: a
// listing of a record that the run reads (FAREA.DAT's whole records) that is KYBD:, COM1: or
// COM2:, or whose file (its name upper-cased, as the run spells it first, else in lower case)
// is a FIFO or a device; a bulletin that is a FIFO or a device. A record may name a file in
// lower case (a case twin's own name through a mapped drive): the run still reads the
// upper-case file where there is one.
bool test_cannot_know(const Board& board, const Plan& plan) {
  struct stat st;
  auto unknowable = [&](const std::string& path) {
    return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
  };
  if (unknowable(board.path("BULLETIN.BBS"))) return true;
  if (::stat(board.path("DATA/FAREA.DAT").c_str(), &st) != 0) return false;
  std::size_t records = static_cast<std::size_t>(st.st_size) / 1280;
  for (const Area& a : plan.areas) {
    if (a.path.empty() && !a.file.empty()) continue;  // a case twin: no record of its own
    if (records-- == 0) break;
    if (a.path == "KYBD:" || a.path == "COM1:" || a.path == "COM2:") return true;
    std::string name = upper(a.path.substr(a.path.find_last_of("\\:") + 1));
    const bool on_lists = a.path.rfind("LISTS\\", 0) == 0 || a.path.rfind("D:\\", 0) == 0;
    if (!on_lists) continue;
    const std::string spelt = board.path("LISTS/" + name);
    struct stat exact;
    if (::lstat(spelt.c_str(), &exact) == 0 ? unknowable(spelt)
                                            : unknowable(board.path("LISTS/" + lower(name))))
      return true;
  }
  return false;
}

// The outcomes that the test counts.
struct Counts {
  std::map<std::string, int> by_outcome;
  int disagreements = 0;
};

std::string first_error_line(const std::string& error) {
  for (std::size_t at = 0; at < error.size();) {
    std::size_t end = error.find('\n', at);
    if (end == std::string::npos) end = error.size();
    const std::string line = error.substr(at, end - at);
    if (line.rfind("veskar: error ", 0) == 0) return line;
    at = end + 1;
  }
  return "";
}

std::vector<std::string> bulletin_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Compares the check's verdict with the run on one board; gives what disagrees, or nothing.
std::string agreement(const Board& board, const RunOptions& options, bool test_cannot_know,
                      bool writes_may_fail, Counts& counts) {
  // Outside the board, where the unprivileged user may write too.
  const TemporaryDirectory previews("veskar-preview");
  ::chmod(previews.path().c_str(), 0777);
  const std::string preview = previews.path("PREVIEW.BBS");
  const RunResult checked = board.check({"--json", "--preview", preview}, options);
  const std::optional<Json> doc = JsonReader(checked.output).document();
  if (!doc)
    return "veskar-check --json gave no JSON (status " + std::to_string(checked.status) + "):\n" +
           checked.output + checked.error;
  const Json& verdict = (*doc)["run"];
  const std::string outcome = verdict["outcome"].text;
  const long status = (*doc)["status"].as_long();
  if (status != checked.status) return "the JSON's status is not the exit status";
  if (outcome == "unknown") {
    if (verdict["unknown"].items.empty()) return "cannot know, and says nothing of why";
    if (checked.status != (verdict["stop"].is_null() ? 1 : 2))
      return "cannot know, with status " + std::to_string(checked.status);
    ++counts.by_outcome[writes_may_fail ? "cannot know (writes that may fail)" : "cannot know"];
    return "";
  }
  if (test_cannot_know && outcome == "success")
    return "the check says the run would succeed on a board it cannot know";
  RunOptions run_options = options;
  run_options.deadline_seconds = kRunDeadline;
  const RunResult ran = board.run(run_options);
  if (outcome == "stop") {
    const Json& stop = verdict["stop"];
    const std::string line = "veskar: " + stop["text"].text;
    std::string why;
    if (checked.status != 2) why += "the check's status is not 2; ";
    if (ran.status != stop["number"].as_long()) why += "the run's status differs; ";
    if (ran.output.find("at address " + stop["address"].text + "\r\n") == std::string::npos)
      why += "the run stopped at another step than " + stop["address"].text + "; ";
    if (first_error_line(ran.error) != line)
      why += "the diagnostic lines differ:\n  check: " + line +
             "\n  run:   " + first_error_line(ran.error) + "\n";
    if (fs::exists(preview)) why += "a preview was written for a run that stops; ";
    if (!why.empty())
      return why + "\nrun status " + std::to_string(ran.status) + "\n" + ran.output + ran.error;
    ++counts.by_outcome["stop " + std::to_string(stop["number"].as_long()) +
                        (stop["area"].as_long() > 0 ? " in an area" : "")];
    return "";
  }
  if (outcome != "success") return "no outcome in the JSON";
  if (writes_may_fail && ran.status != 0) {
    ++counts.by_outcome["cannot know (fails only while writing)"];
    return "";
  }
  if (ran.status != 0) {
    return "the check says the run would succeed; it ends with " + std::to_string(ran.status) +
           ":\n" + ran.output + ran.error;
  }
  if (checked.status > 1) return "success with status " + std::to_string(checked.status);
  const std::string bulletin =
      board.read(fs::relative((*doc)["bulletin"]["host_path"].text, board.dir()));
  if (!fs::exists(preview)) return "no preview for a run that succeeds:\n" + checked.error;
  if (previews.read("PREVIEW.BBS") != bulletin) return "the preview is not the run's bulletin";
  const std::vector<std::string> lines = bulletin_lines(bulletin);
  const std::vector<Json>& areas = (*doc)["areas"].items;
  if (lines.size() != areas.size() + 11) return "the bulletin has another number of rows";
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::string figures =
        right(areas[i]["files_text"].text, 8) + right(areas[i]["bytes_text"].text, 15);
    if (!ends_with(lines[7 + i], figures))
      return "area " + std::to_string(i + 1) + ": the check shows" + figures +
             ", the bulletin's row is\n" + lines[7 + i];
  }
  const Json& totals = (*doc)["totals"];
  const std::string foot =
      right(totals["files_text"].text, 11) + right(totals["bytes_text"].text, 15);
  if (!ends_with(lines[7 + areas.size() + 1], foot))
    return "the grand totals differ: " + foot + " against\n" + lines[7 + areas.size() + 1];
  ++counts.by_outcome[checked.status == 0 ? "success" : "success with warnings"];
  return "";
}

// A board that disagrees is kept, with everything in it, for a reproducer.
void keep(const Board& board, const std::string& name, const std::string& why,
          const RunOptions& options, Counts& counts) {
  ++counts.disagreements;
  const std::string kept = fs::temp_directory_path().string() + "/veskar-disagreement-" + name;
  fs::remove_all(kept);
  const int copied = std::system(("cp -a " + board.dir() + " " + kept).c_str());
  std::string env;
  for (const std::string& e : options.env) env += e + " ";
  ADD_FAILURE() << name << ": " << why << "\nthe board is kept in " << kept
                << (copied == 0 ? "" : " (the copy failed)") << "; run there: " << env
                << "veskar-check; veskar" << (options.uid >= 0 ? " (as uid 65534)" : "");
}

std::uint64_t agreement_seed() {
  if (const char* set = std::getenv("VESKAR_AGREEMENT_SEED"))
    return std::strtoull(set, nullptr, 10);
  return std::random_device{}();
}

TEST(CheckAgreement, EveryRowOfTheErrorMatrix) {
  Counts counts;
  for (const Row& row : matrix()) {
    Board board;
    std::unique_ptr<MountedDirectory> disk;
    if (!prepare_row(board, row, disk)) {
      ++counts.by_outcome["skipped: no tmpfs here"];
      continue;
    }
    // The rows of 61 fail only while the bulletin is written: a full disk, a full device, and
    // the device is one that the check cannot know.
    const bool full_device = fs::is_symlink(board.path(kFullDeviceLink));
    const std::string why = agreement(board, RunOptions{}, full_device, row.error == 61, counts);
    if (!why.empty()) keep(board, "row-" + std::to_string(row.error), why, RunOptions{}, counts);
  }
  std::cout << "error matrix rows by outcome:";
  for (const auto& [outcome, n] : counts.by_outcome) std::cout << "\n  " << n << "  " << outcome;
  std::cout << "\n";
  EXPECT_EQ(counts.disagreements, 0);
}

TEST(CheckAgreement, MutatedBoardsFromASeed) {
  const std::uint64_t seed = agreement_seed();
  std::cout << "agreement seed: " << seed << " (VESKAR_AGREEMENT_SEED=" << seed << " repeats it)\n";
  Random rng(seed);
  const bool nobody = ids_can_run(65534, 65534);
  constexpr int kClasses = static_cast<int>(Mutation::kCount);
  Counts counts;
  int made = 0;
  for (int n = 0; n < kClasses * kSingleBoardsPerClass + kCombinedBoards; ++n) {
    Board board;
    Plan plan = generated_board(rng);
    Afterwards after;
    if (n < kClasses * kSingleBoardsPerClass) {
      mutate(static_cast<Mutation>(n % kClasses), rng, board, plan, after);
    } else {
      const int several = 2 + rng.below(3);
      for (int k = 0; k < several; ++k)
        mutate(static_cast<Mutation>(rng.below(kClasses)), rng, board, plan, after);
    }
    plan.as_nobody = nobody && rng.one_in(3);
    write_board(board, plan, after);
    RunOptions options;
    options.env = plan.env;
    if (plan.as_nobody) options.uid = options.gid = 65534;
    ++made;
    const std::string why =
        agreement(board, options, test_cannot_know(board, plan), plan.writes_may_fail, counts);
    if (!why.empty())
      keep(board, std::to_string(seed) + "-" + std::to_string(n), plan.what + ": " + why, options,
           counts);
  }
  std::cout << made << " boards by outcome:";
  for (const auto& [outcome, n] : counts.by_outcome) std::cout << "\n  " << n << "  " << outcome;
  std::cout << "\n";
  EXPECT_EQ(counts.disagreements, 0);
}

}  // namespace
}  // namespace veskar::testing
