// The host-call floor of reading a board's listings: each listing opened by name in its
// directory (held open), fstat'ed, read in one read of its size and closed, in the order of the
// area database's records, on one thread or several taking the next listing from one shared
// index. Nothing of veskar's own is used: this is what any program must at least spend on the
// same files, the yardstick bench/board-bench times the run beside.
//
//   board_floor [--threads N] [--uring [--uring-batch N] [--uring-statx]] DATABASE
//   board_floor [--uring] --help
//
// Run it in the board's directory. The listing path of each 1280-byte record (bytes 209 to
// 289, up to the first NUL) is split at its last backslash into a directory, taken from the
// working directory with each backslash a slash, and a file name, opened as it is stored (upper
// case) and, where no file has that name, lower-cased, as a board made with
// --lower-case-files stores it. Drive letters and names that differ from their file by
// anything else are not handled: the bench's boards have neither.
//
// With --uring (built only where liburing is found) each thread reads through its own
// io_uring instead: --uring-batch listings (64) at a time, each as three linked requests in one
// submission, an open relative to the held directory into a direct descriptor, a read of up to
// 64 KiB into the listing's own buffer and a close of the descriptor, all reaped by one wait.
// A read that comes back short of the buffer is the whole file; a listing that fills it is
// read again by the plain calls. Names not found as stored go round once more lower-cased.
// --uring-statx adds a statx of the name ahead of the open and checks the read against its
// size, as the plain form's fstat does. Where the kernel refuses io_uring
// (kernel.io_uring_disabled, a seccomp profile) the plain calls are used, and the refusal is
// told on standard error.
// `board_floor --uring --help` exits 0 only in a build that has the io_uring form.
//
// Prints "files N bytes B" and exits 0 once every listing has been read in full; any failing
// call or short read stops it with status 1, so that a timed run that missed a file fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef BOARD_FLOOR_URING
#include <liburing.h>
#endif

#include <algorithm>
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

void read_listing(const Listing& listing, std::vector<char>& buffer, Tally& tally) {
  const int fd = open_listing(listing);
  struct stat st;
  if (fstat(fd, &st) != 0) die(listing.name);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (buffer.size() < size) buffer.resize(size);
  const ssize_t n = read(fd, buffer.data(), size);
  if (n < 0 || static_cast<std::size_t>(n) != size) {
    errno = n < 0 ? errno : EIO;
    die(listing.name + " (a short read)");
  }
  if (close(fd) != 0) die(listing.name);
  ++tally.files;
  tally.bytes += size;
}

void read_listings(const std::vector<Listing>& listings, std::atomic<std::size_t>& next,
                   Tally& tally) {
  std::vector<char> buffer;
  for (;;) {
    const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
    if (i >= listings.size()) return;
    read_listing(listings[i], buffer, tally);
  }
}

#ifdef BOARD_FLOOR_URING
constexpr bool kHasUring = true;

struct UringOptions {
  unsigned batch = 64;
  bool statx = false;
};

// One thread's ring. Listing k of a batch owns direct descriptor k and buffer k, so that its
// open, read and close can be linked in one submission: the read names the descriptor the
// open will have filled.
class UringReader {
 public:
  // The ring, or false where the kernel refuses one; errno is then the refusal.
  bool start(const UringOptions& options) {
    options_ = options;
    io_uring_params params{};
    // The ring is driven by this thread alone, which reaps every completion itself.
    params.flags = IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN |
                   IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    const unsigned entries = options.batch * kSteps;
    int rc = io_uring_queue_init_params(entries, &ring_, &params);
    if (rc == -EINVAL) {  // a kernel without those flags
      params = io_uring_params{};
      rc = io_uring_queue_init_params(entries, &ring_, &params);
    }
    if (rc < 0) {
      errno = -rc;
      return false;
    }
    rc = io_uring_register_files_sparse(&ring_, options.batch);
    if (rc < 0) {
      errno = -rc;
      die("registering direct descriptors");
    }
    slots_.resize(options.batch);
    buffers_.resize(std::size_t{options.batch} * kSlotBuffer);
    return true;
  }

  ~UringReader() {
    if (!slots_.empty()) io_uring_queue_exit(&ring_);
  }

  void read_listings(const std::vector<Listing>& listings, std::atomic<std::size_t>& next,
                     Tally& tally) {
    for (;;) {
      const std::size_t first = next.fetch_add(options_.batch, std::memory_order_relaxed);
      if (first >= listings.size()) return;
      const auto count =
          static_cast<unsigned>(std::min<std::size_t>(options_.batch, listings.size() - first));
      unsigned queued = 0;
      for (unsigned k = 0; k < count; ++k) {
        Slot& slot = slots_[k];
        slot.listing = &listings[first + k];
        slot.lower.clear();
        queue(k, slot.listing->name.c_str());
        queued += steps();
      }
      // A name not found as stored goes round once more, lower-cased, as the plain form's
      // second open does.
      while (queued > 0) {
        run(queued);
        queued = 0;
        for (unsigned k = 0; k < count; ++k) {
          if (!finish(slots_[k], tally)) {
            queue(k, slots_[k].lower.c_str());
            queued += steps();
          }
        }
      }
    }
  }

 private:
  static constexpr std::size_t kSlotBuffer = 64 * 1024;
  enum Step : unsigned { kStat, kOpen, kRead, kClose, kSteps };
  static constexpr int kDone = 1;  // a step whose result is taken, or that was not queued

  struct Slot {
    const Listing* listing = nullptr;
    std::string lower;  // the name of its second round, kept until that round is reaped
    int result[kSteps] = {};
    struct statx st {};
  };

  unsigned steps() const { return options_.statx ? 4 : 3; }
  char* buffer(unsigned k) { return buffers_.data() + std::size_t{k} * kSlotBuffer; }

  io_uring_sqe* next_sqe() {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    if (sqe == nullptr) {
      errno = EOVERFLOW;
      die("a full submission queue");
    }
    return sqe;
  }

  void tag(io_uring_sqe* sqe, unsigned k, Step step, unsigned char flags) {
    sqe->flags |= flags;
    io_uring_sqe_set_data64(sqe, std::uint64_t{k} * kSteps + step);
  }

  void queue(unsigned k, const char* name) {
    Slot& slot = slots_[k];
    const int directory = slot.listing->directory;
    for (int& r : slot.result) r = kDone;
    if (options_.statx) {
      io_uring_sqe* s = next_sqe();
      io_uring_prep_statx(s, directory, name, 0, STATX_SIZE, &slot.st);
      tag(s, k, kStat, IOSQE_IO_LINK);
    }
    io_uring_sqe* s = next_sqe();
    // A direct descriptor cannot be close-on-exec: it is no descriptor of the process.
    io_uring_prep_openat_direct(s, directory, name, O_RDONLY, 0, k);
    tag(s, k, kOpen, IOSQE_IO_LINK);
    s = next_sqe();
    io_uring_prep_read(s, static_cast<int>(k), buffer(k), kSlotBuffer, 0);
    // Hard-linked: a read short of the buffer, which is how a whole small file comes back,
    // counts as a failure of a plain link and would cancel the close.
    tag(s, k, kRead, IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK);
    s = next_sqe();
    io_uring_prep_close_direct(s, k);
    tag(s, k, kClose, 0);
  }

  // Submits what is queued and waits for all of it.
  void run(unsigned queued) {
    const int rc = io_uring_submit_and_wait(&ring_, queued);
    if (rc < 0) {
      errno = -rc;
      die("io_uring_submit_and_wait");
    }
    unsigned seen = 0;
    unsigned head;
    io_uring_cqe* cqe;
    io_uring_for_each_cqe(&ring_, head, cqe) {
      const std::uint64_t data = io_uring_cqe_get_data64(cqe);
      slots_[data / kSteps].result[data % kSteps] = cqe->res;
      ++seen;
    }
    io_uring_cq_advance(&ring_, seen);
    if (seen != queued) {
      errno = EIO;
      die("a submission reaped " + std::to_string(seen) + " of " + std::to_string(queued) +
          " completions");
    }
  }

  // Takes one listing's results; false when its name is to be tried again lower-cased.
  bool finish(Slot& slot, Tally& tally) {
    int* r = slot.result;
    if (r[kOpen] == kDone) return true;  // finished in an earlier round
    const Listing& listing = *slot.listing;
    const int lookup = options_.statx ? r[kStat] : r[kOpen];
    if (lookup == -ENOENT && slot.lower.empty()) {
      slot.lower = listing.name;
      for (char& c : slot.lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      return false;
    }
    for (unsigned step = 0; step < kSteps; ++step) {
      if (r[step] < 0) {
        errno = -r[step];
        die(listing.name);
      }
    }
    const auto n = static_cast<std::size_t>(r[kRead]);
    if (n == kSlotBuffer) {
      // Perhaps more than the buffer: read in full the plain way.
      read_listing(listing, spill_, tally);
    } else {
      if (options_.statx && n != slot.st.stx_size) {
        errno = EIO;
        die(listing.name + " (a short read)");
      }
      ++tally.files;
      tally.bytes += n;
    }
    r[kOpen] = kDone;
    return true;
  }

  UringOptions options_;
  io_uring ring_{};
  std::vector<Slot> slots_;
  std::vector<char> buffers_;
  std::vector<char> spill_;
};
#else
constexpr bool kHasUring = false;
struct UringOptions {
  unsigned batch = 64;
  bool statx = false;
};
#endif

void read_thread(const std::vector<Listing>& listings, std::atomic<std::size_t>& next, Tally& tally,
                 const UringOptions* uring) {
#ifdef BOARD_FLOOR_URING
  // Told once, by whichever thread is refused first.
  static std::atomic<bool> refusal_told{false};
  if (uring != nullptr) {
    UringReader reader;
    if (reader.start(*uring)) {
      reader.read_listings(listings, next, tally);
      return;
    }
    if (!refusal_told.exchange(true)) {
      std::fprintf(stderr, "board_floor: io_uring refused (%s): the plain calls instead\n",
                   std::strerror(errno));
    }
  }
#else
  (void)uring;
#endif
  read_listings(listings, next, tally);
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: board_floor [--threads N] [--uring [--uring-batch N] [--uring-statx]] DATABASE\n"
      "       board_floor [--uring] --help\n";
  int threads = 1;
  bool uring = false;
  UringOptions options;
  int arg = 1;
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
    const std::string flag = argv[arg];
    const bool valued = flag == "--threads" || flag == "--uring-batch";
    if (valued && arg + 1 >= argc) break;
    if (flag == "--threads") {
      threads = std::atoi(argv[++arg]);
    } else if (flag == "--uring-batch") {
      uring = true;
      options.batch = static_cast<unsigned>(std::atoi(argv[++arg]));
    } else if (flag == "--uring-statx") {
      uring = true;
      options.statx = true;
    } else if (flag == "--uring") {
      uring = true;
    } else if (flag == "--help") {
      if (uring && !kHasUring) {
        std::fprintf(stderr, "board_floor: built without liburing: no --uring\n");
        return 2;
      }
      return std::fputs(usage, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    } else {
      break;
    }
  }
  if (uring && !kHasUring) {
    std::fprintf(stderr, "board_floor: built without liburing: no --uring\n");
    return 2;
  }
  if (arg + 1 != argc || threads < 1 || options.batch < 1 || options.batch > 4096) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::vector<Listing> listings = listings_of(argv[arg]);
  std::atomic<std::size_t> next{0};
  std::vector<Tally> tallies(static_cast<std::size_t>(threads));
  const UringOptions* use_uring = uring ? &options : nullptr;
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) {
    helpers.emplace_back(read_thread, std::cref(listings), std::ref(next),
                         std::ref(tallies[static_cast<std::size_t>(t)]), use_uring);
  }
  read_thread(listings, next, tallies[0], use_uring);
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
