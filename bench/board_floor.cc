// The host-call floor of reading a board's listings: each listing opened by name in its
// directory (held open), fstat'ed, read in one read of its size and closed, in the order of the
// area database's records, on one thread or several taking the next listing from one shared
// index. Nothing of veskar's own is used: this is what any program must at least spend on the
// same files, the yardstick bench/board-bench times the run beside.
//
//   board_floor [--threads N] DATABASE
//
// Run it in the board's directory. The listing path of each 1280-byte record (bytes 209 to
// 289, up to the first NUL) is split at its last backslash into a directory, taken from the
// working directory with each backslash a slash, and a file name, opened as it is stored (upper
// case) and, where no file has that name, lower-cased, as a board made with
// --lower-case-files stores it. Drive letters and names that differ from their file by
// anything else are not handled: the bench's boards have neither.
//
// Prints "files N bytes B" and exits 0 once every listing has been read in full; any failing
// call or short read stops it with status 1, so that a timed run that missed a file fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kRecordLength = 1280;
constexpr std::size_t kPathOffset = 209;
constexpr std::size_t kPathField = 81;

struct Listing {
  int directory;
  std::string name;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "board_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::_Exit(1);  // from any thread, with the others still reading
}

// Every record's listing, its directory opened once for all the listings in it. The records
// are read 64 at a time into one buffer, as a reader of the database would.
std::vector<Listing> listings_of(const char* database) {
  const int fd = open(database, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(database);
  std::vector<char> records(64 * kRecordLength);
  std::map<std::string, int> directories;
  std::vector<Listing> out;
  std::size_t held = 0;
  for (;;) {
    const ssize_t n = read(fd, records.data() + held, records.size() - held);
    if (n < 0) die(database);
    held += static_cast<std::size_t>(n);
    std::size_t at = 0;
    for (; at + kRecordLength <= held; at += kRecordLength) {
      const char* field = records.data() + at + kPathOffset;
      const void* nul = std::memchr(field, 0, kPathField);
      if (nul == nullptr) {
        errno = EINVAL;
        die("a listing path without its NUL in record " + std::to_string(out.size() + 1));
      }
      std::string path(field, static_cast<const char*>(nul));
      const std::size_t cut = path.rfind('\\');
      std::string directory = cut == std::string::npos ? "." : path.substr(0, cut);
      for (char& c : directory) {
        if (c == '\\') c = '/';
      }
      auto [it, added] = directories.try_emplace(directory, -1);
      if (added) {
        it->second = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (it->second < 0) die(directory);
      }
      out.push_back({it->second, cut == std::string::npos ? path : path.substr(cut + 1)});
    }
    // A trailing part shorter than a record is no record.
    std::memmove(records.data(), records.data() + at, held - at);
    held -= at;
    if (n == 0) break;
  }
  if (close(fd) != 0) die(database);
  return out;
}

struct Tally {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

int open_listing(const Listing& listing) {
  int fd = openat(listing.directory, listing.name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    std::string lower = listing.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fd = openat(listing.directory, lower.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) die(listing.name);
  return fd;
}

void read_listings(const std::vector<Listing>& listings, std::atomic<std::size_t>& next,
                   Tally& tally) {
  std::vector<char> buffer;
  for (;;) {
    const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
    if (i >= listings.size()) return;
    const int fd = open_listing(listings[i]);
    struct stat st;
    if (fstat(fd, &st) != 0) die(listings[i].name);
    const auto size = static_cast<std::size_t>(st.st_size);
    if (buffer.size() < size) buffer.resize(size);
    const ssize_t n = read(fd, buffer.data(), size);
    if (n < 0 || static_cast<std::size_t>(n) != size) {
      errno = n < 0 ? errno : EIO;
      die(listings[i].name + " (a short read)");
    }
    if (close(fd) != 0) die(listings[i].name);
    ++tally.files;
    tally.bytes += size;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--threads") == 0) {
    threads = std::atoi(argv[arg + 1]);
    arg += 2;
  }
  if (arg + 1 != argc || threads < 1) {
    std::fprintf(stderr, "usage: board_floor [--threads N] DATABASE\n");
    return 2;
  }
  const std::vector<Listing> listings = listings_of(argv[arg]);
  std::atomic<std::size_t> next{0};
  std::vector<Tally> tallies(static_cast<std::size_t>(threads));
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) {
    helpers.emplace_back(read_listings, std::cref(listings), std::ref(next),
                         std::ref(tallies[static_cast<std::size_t>(t)]));
  }
  read_listings(listings, next, tallies[0]);
  Tally total;
  for (std::size_t t = 0; t < tallies.size(); ++t) {
    if (t > 0) helpers[t - 1].join();
    total.files += tallies[t].files;
    total.bytes += tallies[t].bytes;
  }
  if (std::printf("files %llu bytes %llu\n", static_cast<unsigned long long>(total.files),
                  static_cast<unsigned long long>(total.bytes)) < 0 ||
      std::fflush(stdout) != 0) {
    die("standard output");
  }
  return 0;
}
