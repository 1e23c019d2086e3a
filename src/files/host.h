// The seam between the file rules and the operating system.
//
// Every call that the files layer, the command line and veskar-check make of the host goes
// through one Host object (the console's go through console/terminal.h, the process's through
// run/process_host.h), so that tests can make any call fail with any errno, come up short, or
// record the order of the calls (files/fake_host.h). Calls return a non-negative result on success
// and -errno on failure; they never raise and never print. The process's main makes the real POSIX
// Host and hands it down; a test hands down its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/file_calls.h"

namespace veskar {

// What the process may still take under its limits (getrlimit): the descriptors it may open
// besides those open now, and the bytes of address space it may map besides those mapped now.
// -1 where no limit is set.
struct HostRoom {
  std::int64_t descriptors = -1;
  std::int64_t address_space = -1;
};

// The byte that a commit's lock covers (Host::try_lock): the last one below the largest offset,
// which no file's data reaches.
constexpr std::int64_t kLockedByte = std::numeric_limits<std::int64_t>::max() - 1;

// A thread that start_thread started, for join_thread.
struct HostThread {
  std::uint64_t id = 0;
};

// Thread safety: the calls that the read-ahead's workers make (files/read_ahead.h) are safe for
// concurrent access, from several threads at once and beside the run's own calls: open, open_at,
// read, pread, fstat, stat, stat_at, lstat, lstat_at, close, list_directory and
// list_directory_packed. Every
// other method REQUIRES external synchronization: the run makes those calls from its own thread
// only (the commit's lock and its wait, try_lock and sleep_for, among them). Every Host keeps to
// this, the fake too.
//
// A Host is also the calls that write a file and put it in place (base/file_calls.h: open,
// write, fsync, close, rename, rename_exclusive, unlink, fchmod, fchown, lstat, link_unnamed,
// getpid), declared there once, so that the bulletin's replacement (base/atomic_file.h) makes them
// through the seam.
class Host : public FileCalls {
 public:
  virtual ~Host() = default;

  // openat(2): name looked up in the directory that dir_fd is open on (one opened with O_PATH
  // will do), as open looks up a path; fd.
  virtual int open_at(int dir_fd, const std::string& name, int flags, unsigned mode) = 0;
  virtual long read(int fd, void* buf, std::size_t n) = 0;
  virtual long pread(int fd, void* buf, std::size_t n, std::int64_t offset) = 0;
  virtual int fstat(int fd, HostStat* st) = 0;
  virtual int stat(const std::string& path, HostStat* st) = 0;  // follows symbolic links
  // fstatat(2): name looked up in the directory that dir_fd is open on, as stat looks up a path.
  virtual int stat_at(int dir_fd, const std::string& name, HostStat* st) = 0;
  // fstatat(2) with AT_SYMLINK_NOFOLLOW: as stat_at, but a symbolic link is looked at itself, as
  // lstat looks at one.
  virtual int lstat_at(int dir_fd, const std::string& name, HostStat* st) = 0;
  // Whether the process may reach path with the access of `mode` (R_OK, W_OK, X_OK), as
  // its effective ids; follows symbolic links. Nothing is opened.
  virtual int access(const std::string& path, int mode) = 0;
  virtual int ftruncate(int fd, std::int64_t length) = 0;
  // The entry names of a directory, "." and ".." left out, in no particular order. open_flags
  // are added to the flags of the directory's open: O_NOATIME lists it without changing its
  // access time, where the host permits it (it refuses with EPERM otherwise); or 0.
  virtual int list_directory(const std::string& path, std::vector<std::string>* names,
                             int open_flags) = 0;
  // The same names in one block, each followed by a NUL: a directory of a hundred thousand
  // listings is held in a fraction of the room that a string for each name would take.
  virtual int list_directory_packed(const std::string& path, std::string* names,
                                    int open_flags) = 0;
  // The target of a symbolic link, as stored in it.
  virtual int readlink(const std::string& path, std::string* target) = 0;
  virtual int getcwd(std::string* path) = 0;
  // nullptr when the variable is not set.
  virtual const char* getenv(const char* name) = 0;
  // Clears O_NONBLOCK, so that a device opened without waiting is then read and written with
  // waiting.
  virtual int set_blocking(int fd) = 0;
  // The room left under the process's limits, as it stands now.
  virtual int room(HostRoom* room) = 0;

  // fallocate(2) with FALLOC_FL_KEEP_SIZE: room for length bytes from the start, the file's
  // length left as it is.
  virtual int reserve(int fd, std::int64_t length) = 0;
  // Whether a process with this id is running (also one of another user's).
  virtual bool process_running(int pid) = 0;
  // Seconds since the epoch.
  virtual std::int64_t now() = 0;
  // Milliseconds of a monotonic clock from an arbitrary start: for spacing out what is drawn,
  // never for a date. It never goes back.
  virtual std::int64_t now_ms() = 0;
  // An open file description's write lock (fcntl F_OFD_SETLK, F_WRLCK) on the one byte at
  // kLockedByte of fd, a regular file open for writing, without waiting: 0 once this open file
  // holds it, -EWOULDBLOCK while another open file holds a lock that covers that byte (another
  // process's, another open in this one, or a process's record lock of the whole file), or
  // -errno where the file system has no such locks. No data ever reaches that byte, so the lock
  // keeps no reader or writer of the file's bytes out, and flock(2) never meets it (save on NFS,
  // whose flock is a lock of the whole file). The lock goes with the last close of the open
  // file, and with the end of the process however it ends. The run's thread only.
  virtual int try_lock(int fd) = 0;
  // Waits about this many milliseconds. A signal that does not end the process may cut the
  // wait short; one that does ends it as anywhere else. The run's thread only.
  virtual void sleep_for(int milliseconds) = 0;
  // Holds back every signal that can end the process, save the faults of the program itself
  // (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), until let_signals_through.
  virtual void hold_signals() = 0;
  virtual void let_signals_through() = 0;

  // The cores that the process may run on (its affinity); 2 where that cannot be learnt.
  virtual int cores() = 0;
  // Starts a thread that runs body(argument), with a stack of stack_bytes (the system's own
  // size where that cannot be had) and with every signal held: a signal is the run's to handle,
  // in its own thread. 0 with *thread set, or -errno where no thread can be had. The run's
  // thread only, as join_thread.
  virtual int start_thread(std::size_t stack_bytes, void (*body)(void* argument), void* argument,
                           HostThread* thread) = 0;
  // Waits for a thread that start_thread started to end.
  virtual void join_thread(HostThread thread) = 0;
};

// The real POSIX Host, one for each caller that makes one.
std::unique_ptr<Host> make_posix_host();

}  // namespace veskar
