/*
 * Carries out the Host interface on Linux system calls, with failures mostly given back as
 * negative errno values. The calls declared in FileCalls are forwarded to the posix_ member; the
 * rest go to the kernel or the C library from here, many through retry. Between calls the object
 * keeps a single state of its own, the signal mask that hold_signals saves and let_signals_through
 * puts back, so those two run in that order. A started thread gets its work through a heap record
 * that run_thread frees.
 */
#include "files/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace veskar {

namespace {

// A directory opened for reading its entries, with the caller's further open flags.
int open_directory(const std::string& path, int open_flags, DIR** dir) {
  int fd = -1;
  do {
    // opendir takes no flags, so the directory is opened here and handed to fdopendir. O_DIRECTORY
    // makes the open fail with ENOTDIR on anything else.
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | open_flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
  *dir = ::fdopendir(fd);
  // From here the stream owns fd, and the caller's closedir closes it; only a failed fdopendir
  // leaves it to be closed below.
  if (*dir != nullptr) return 0;
  // Saved first, since close may change errno.
  const int err = errno;
  ::close(fd);
  return -err;
}

// The descriptors open below `most`, as /proc lists them; -errno when it cannot be read. No
// descriptor to spare for the listing means that none is left.
std::int64_t descriptors_open_below(std::int64_t most) {
  DIR* dir = ::opendir("/proc/self/fd");
  // Giving back most makes the caller's most - open come to 0, so a full descriptor table is
  // reported as no room and not as an error.
  if (dir == nullptr) return errno == EMFILE || errno == ENFILE ? most : -errno;
  // The listing's own descriptor shows up in the listing but is gone once this returns, so it is
  // not counted.
  const int own = ::dirfd(dir);
  std::int64_t open = 0;
  while (const struct dirent* e = ::readdir(dir)) {
    std::int64_t fd = 0;
    const char* c = e->d_name;
    if (*c < '0' || *c > '9') continue;  // "." and ".."
    for (; *c >= '0' && *c <= '9'; ++c) fd = fd * 10 + (*c - '0');
    // A descriptor at or above most, left from before the limit was lowered, takes no number that
    // a new open could get. With a limit of 1024 and 0, 1 and 2 open, the count is 3 and the room
    // 1021.
    if (fd != own && fd < most) ++open;
  }
  ::closedir(dir);
  return open;
}

// The bytes of address space mapped, the first field of /proc/self/statm (in pages); -errno
// when it cannot be read.
std::int64_t bytes_mapped() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  char text[128];
  const long n = ::read(fd, text, sizeof text - 1);
  const int error = errno;
  ::close(fd);
  // An empty read sets no errno, so it is reported as EIO.
  if (n <= 0) return n < 0 ? -error : -EIO;
  std::int64_t pages = 0;
  for (long i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
    pages = pages * 10 + (text[i] - '0');
  // A first field of 2500 with pages of 4096 bytes gives 10240000.
  return pages * ::sysconf(_SC_PAGESIZE);
}

// Every call retries EINTR (base/file_calls.h). The calls of a file that is written and put in
// place are the POSIX ones that every program makes (base/file_calls.h).
class PosixHost final : public Host {
 public:
  int open(const std::string& path, int flags, unsigned mode) override {
    return posix_.open(path, flags, mode);
  }
  int open_at(int dir_fd, const std::string& name, int flags, unsigned mode) override {
    // O_CLOEXEC is added whatever the caller passes, so the descriptor does not leak into a
    // program started by exec.
    return retry([&] { return ::openat(dir_fd, name.c_str(), flags | O_CLOEXEC, mode); });
  }
  long read(int fd, void* buf, std::size_t n) override {
    return retry([&] { return static_cast<long>(::read(fd, buf, n)); });
  }
  long write(int fd, const void* buf, std::size_t n) override { return posix_.write(fd, buf, n); }
  long pread(int fd, void* buf, std::size_t n, std::int64_t offset) override {
    return retry([&] { return static_cast<long>(::pread(fd, buf, n, offset)); });
  }
  int fstat(int fd, HostStat* st) override {
    struct stat s;
    const int r = retry([&] { return ::fstat(fd, &s); });
    // On failure *st is left as the caller had it; the other stat calls here keep to the same.
    if (r == 0) *st = host_stat_of(s);
    return r;
  }
  int stat(const std::string& path, HostStat* st) override {
    struct stat s;
    const int r = retry([&] { return ::stat(path.c_str(), &s); });
    if (r == 0) *st = host_stat_of(s);
    return r;
  }
  int stat_at(int dir_fd, const std::string& name, HostStat* st) override {
    struct stat s;
    const int r = retry([&] { return ::fstatat(dir_fd, name.c_str(), &s, 0); });
    if (r == 0) *st = host_stat_of(s);
    return r;
  }
  int lstat_at(int dir_fd, const std::string& name, HostStat* st) override {
    struct stat s;
    const int r = retry([&] { return ::fstatat(dir_fd, name.c_str(), &s, AT_SYMLINK_NOFOLLOW); });
    if (r == 0) *st = host_stat_of(s);
    return r;
  }
  int lstat(const std::string& path, HostStat* st) override { return posix_.lstat(path, st); }
  int access(const std::string& path, int mode) override {
    // AT_EACCESS checks with the effective ids; without it the real ids would decide, as in
    // access(2).
    return retry([&] { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS); });
  }
  int ftruncate(int fd, std::int64_t length) override {
    return retry([&] { return ::ftruncate(fd, length); });
  }
  int fsync(int fd) override { return posix_.fsync(fd); }
  int close(int fd) override { return posix_.close(fd); }
  int rename(const std::string& from, const std::string& to) override {
    return posix_.rename(from, to);
  }
  int rename_exclusive(const std::string& from, const std::string& to) override {
    return posix_.rename_exclusive(from, to);
  }
  int unlink(const std::string& path) override { return posix_.unlink(path); }
  int fchmod(int fd, unsigned mode) override { return posix_.fchmod(fd, mode); }
  int fchown(int fd, std::uint32_t uid, std::uint32_t gid) override {
    return posix_.fchown(fd, uid, gid);
  }
  int list_directory(const std::string& path, std::vector<std::string>* names,
                     int open_flags) override {
    DIR* dir = nullptr;
    if (const int r = open_directory(path, open_flags, &dir); r < 0) return r;
    names->clear();
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero before the loop. After an error names may hold part of the listing.
    errno = 0;
    while (const struct dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names->emplace_back(e->d_name);
    }
    const int err = errno;
    ::closedir(dir);
    return err == 0 ? 0 : -err;
  }
  int list_directory_packed(const std::string& path, std::string* names, int open_flags) override {
    DIR* dir = nullptr;
    if (const int r = open_directory(path, open_flags, &dir); r < 0) return r;
    names->clear();
    // The directory is read once, into chunks of pages of their own, and the block is then
    // taken at its size and filled chunk by chunk, each given back to the system once copied:
    // grown by copying, the block would hold the names twice over for a moment, and reading a
    // big directory twice (once to measure it) costs as much again as reading it.
    constexpr std::size_t kChunkSize = 256 * 1024;  // a name is at most 256 bytes
    // Owns the mapped chunks, each with the count of bytes used in it, so that the early returns
    // below unmap what was taken so far.
    struct Chunks {
      std::vector<std::pair<char*, std::size_t>> taken;
      ~Chunks() {
        for (const auto& [data, used] : taken) ::munmap(data, kChunkSize);
      }
    } chunks;
    std::size_t bytes = 0;
    errno = 0;
    while (const struct dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      // The NUL is counted and copied too: entries A.TXT and B become 6 and 2 bytes, 8 in the
      // block.
      const std::size_t length = std::strlen(e->d_name) + 1;
      // A name is never split between chunks. With 262140 bytes used, an entry of 6 would pass
      // 262144, so it opens a new chunk and the last 4 bytes stay unused.
      if (chunks.taken.empty() || chunks.taken.back().second + length > kChunkSize) {
        void* fresh =
            ::mmap(nullptr, kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (fresh == MAP_FAILED) {
          ::closedir(dir);
          return -ENOMEM;
        }
        chunks.taken.emplace_back(static_cast<char*>(fresh), 0);
      }
      auto& [data, used] = chunks.taken.back();
      std::memcpy(data + used, e->d_name, length);
      used += length;
      bytes += length;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return -err;
    // bytes is the exact sum of the used parts, so the appends below never make the string grow
    // and copy itself.
    names->reserve(bytes);
    for (auto& [data, used] : chunks.taken) {
      names->append(data, used);
      ::munmap(data, kChunkSize);
      data = nullptr;
    }
    // The chunks are already unmapped; with the list empty the destructor does not unmap them a
    // second time.
    chunks.taken.clear();
    return 0;
  }
  int readlink(const std::string& path, std::string* target) override {
    std::string buf(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
      if (n < 0) return -errno;
      // readlink cuts a long target short without an error and adds no NUL, so a full buffer may
      // mean a cut one. A target of exactly 256 bytes is therefore read again into 512.
      if (static_cast<std::size_t>(n) < buf.size()) {
        buf.resize(static_cast<std::size_t>(n));
        *target = buf;
        return 0;
      }
      buf.resize(buf.size() * 2);
    }
  }
  int getcwd(std::string* path) override {
    std::string buf(256, '\0');
    for (;;) {
      if (::getcwd(buf.data(), buf.size()) != nullptr) {
        // getcwd ends the path with a NUL, so its length is found there and the rest of the buffer
        // dropped.
        buf.resize(std::strlen(buf.c_str()));
        *path = buf;
        return 0;
      }
      // ERANGE alone means that the buffer is too small; any other error would come back at every
      // size.
      if (errno != ERANGE) return -errno;
      buf.resize(buf.size() * 2);
    }
  }
  const char* getenv(const char* name) override { return std::getenv(name); }
  int set_blocking(int fd) override {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -errno;
    if ((flags & O_NONBLOCK) == 0) return 0;
    // The other status flags are written back unchanged. They belong to the open file description,
    // so duplicates of fd become blocking too.
    return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? 0 : -errno;
  }
  int getpid() override { return posix_.getpid(); }
  int room(HostRoom* room) override {
    *room = HostRoom{};
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -errno;
    if (limit.rlim_cur != RLIM_INFINITY) {
      const auto most = static_cast<std::int64_t>(limit.rlim_cur);
      const std::int64_t open = descriptors_open_below(most);
      if (open < 0) return static_cast<int>(open);
      // Held at 0 or above, since -1 in this field means that no limit is set.
      room->descriptors = std::max<std::int64_t>(0, most - open);
    }
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return -errno;
    if (limit.rlim_cur != RLIM_INFINITY) {
      const std::int64_t mapped = bytes_mapped();
      if (mapped < 0) return static_cast<int>(mapped);
      // The limit may have been lowered below what is already mapped; the difference would then be
      // negative.
      room->address_space =
          std::max<std::int64_t>(0, static_cast<std::int64_t>(limit.rlim_cur) - mapped);
    }
    return 0;
  }
  int reserve(int fd, std::int64_t length) override {
    // fallocate refuses a length of 0 with EINVAL, while reserving nothing counts as success here.
    if (length == 0) return 0;
    return retry([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length); });
  }
  int link_unnamed(int fd, const std::string& path) override {
    return posix_.link_unnamed(fd, path);
  }
  int try_lock(int fd) override {
    // Zeroed as a whole because F_OFD_SETLK demands that l_pid be 0.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockedByte;
    lock.l_len = 1;
    const int r = retry([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); });
    // A lock held elsewhere may be reported as EAGAIN or EACCES; both become the one value that
    // callers test for.
    return r == -EAGAIN || r == -EACCES ? -EWOULDBLOCK : r;
  }
  // nanosleep refuses a nanosecond part of a whole second or more, hence the split: 1500 ms
  // becomes 1 s and 500000000 ns.
  void sleep_for(int milliseconds) override {
    // An interrupted wait is not resumed: the caller looks again and waits anew.
    const struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    ::nanosleep(&wait, nullptr);
  }
  // Signal 0 is checked but not sent. EPERM still proves that the process exists, under a user
  // this one may not signal.
  bool process_running(int pid) override { return ::kill(pid, 0) == 0 || errno == EPERM; }
  std::int64_t now() override { return static_cast<std::int64_t>(::time(nullptr)); }
  std::int64_t now_ms() override {
    struct timespec t = {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    // Parts of a millisecond are dropped: 12 s and 345678901 ns give 12345.
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  }
  // There is one saved mask, so holds do not nest: a second call before let_signals_through would
  // save the already held mask and lose the first.
  void hold_signals() override {
    sigset_t held;
    sigfillset(&held);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&held, s);
    ::sigprocmask(SIG_BLOCK, &held, &held_before_);
  }
  void let_signals_through() override { ::sigprocmask(SIG_SETMASK, &held_before_, nullptr); }

  int cores() override {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 2;
  }
  int start_thread(std::size_t stack_bytes, void (*body)(void*), void* argument,
                   HostThread* thread) override {
    // On the heap because this function may return before the new thread has read it. Once
    // pthread_create succeeds, run_thread owns it.
    auto* start = new (std::nothrow) ThreadStart{body, argument};
    if (start == nullptr) return -ENOMEM;
    // The thread keeps the signal mask it starts with: every signal held.
    sigset_t all;
    sigset_t before;
    // A new thread inherits its creator's mask, so the signals are blocked here before it exists;
    // blocking them inside the thread would leave a gap. The caller's own mask is put back after
    // the creation.
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    pthread_attr_t attributes;
    const bool sized = ::pthread_attr_init(&attributes) == 0;
    // The result is not looked at: a size that is refused leaves the default in the attributes.
    if (sized) ::pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t started;
    const int r = ::pthread_create(&started, sized ? &attributes : nullptr, run_thread, start);
    if (sized) ::pthread_attr_destroy(&attributes);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (r != 0) {
      // No thread took the record over, so it is freed here. pthread_create returns its error
      // number and does not use errno.
      delete start;
      return -r;
    }
    static_assert(sizeof(pthread_t) <= sizeof thread->id);
    thread->id = static_cast<std::uint64_t>(started);
    return 0;
  }
  void join_thread(HostThread thread) override {
    ::pthread_join(static_cast<pthread_t>(thread.id), nullptr);
  }

 private:
  PosixFileCalls posix_;
  struct ThreadStart {
    void (*body)(void*);
    void* argument;
  };
  static void* run_thread(void* start) {
    // Copied out so that the record can be freed before body runs, however long that takes.
    const ThreadStart given = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    given.body(given.argument);
    return nullptr;
  }

  sigset_t held_before_{};
};

}  // namespace

std::unique_ptr<Host> make_posix_host() {
  return std::make_unique<PosixHost>();
}

}  // namespace veskar
