#include "files/commit_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/host.h"

namespace veskar {

namespace {

// How often a waiting commit looks again: a small part of a commit's own time on a slow disk,
// and a few hundred looks a minute at most.
constexpr int kPollMilliseconds = 20;

// The most of a file of the process directory that is read: /proc/locks of a busy host runs to
// a few hundred lines.
constexpr std::size_t kMostListing = 1024 * 1024;

bool same_file(const HostStat& a, const HostStat& b) {
  return a.dev == b.dev && a.ino == b.ino;
}

// The bytes of a small file, as much as one read after another gives; empty where it cannot be
// read.
std::string read_small(Host& host, const std::string& path) {
  std::string text;
  const int fd = host.open(path, O_RDONLY | O_NOCTTY, 0);
  if (fd < 0) return text;
  char block[4096];
  while (text.size() < kMostListing) {
    const long got = host.read(fd, block, sizeof block);
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  host.close(fd);  // only read
  return text;
}

// A whole decimal number, or -1 for anything else (also one too long to be a process id).
long decimal(const std::string& s) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stol(s);
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    std::size_t end = line.find_first_of(" \t", start);
    if (end == std::string::npos) end = line.size();
    out.push_back(line.substr(start, end - start));
    at = end;
  }
  return out;
}

// The holder's process id of a lock of the file named `key` ("MAJOR:MINOR:INODE", the first two
// in hex, as the kernel lists them) among the lines of a lock listing (/proc/locks, or the
// "lock:" lines of a descriptor's fdinfo): its id where the line gives one, -1 for a lock listed
// without one (an open file description's), 0 when no line holds a lock of the file. A line
// with "->" is a lock waited for, not held.
long holder_in_listing(const std::string& listing, const std::string& key) {
  long found = 0;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::vector<std::string> w = words(listing.substr(at, end - at));
    at = end + 1;
    bool waits = false;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i] == "->") waits = true;
      if (w[i] != key || waits || i == 0) continue;
      const long pid = w[i - 1] == "-1" ? -1 : decimal(w[i - 1]);
      if (pid > 0) return pid;
      if (pid == -1) found = -1;
    }
  }
  return found;
}

// The process whose descriptors show a lock of the file, by their fdinfo; 0 when none does.
long process_showing(Host& host, const std::string& proc, const std::string& key) {
  std::vector<std::string> processes;
  if (host.list_directory(proc, &processes, 0) < 0) return 0;
  for (const std::string& process : processes) {
    if (decimal(process) <= 0) continue;
    const std::string fdinfo = proc + "/" + process + "/fdinfo";
    std::vector<std::string> descriptors;
    if (host.list_directory(fdinfo, &descriptors, 0) < 0) continue;  // another user's
    for (const std::string& fd : descriptors) {
      const std::string text = read_small(host, fdinfo + "/" + fd);
      std::string locks;
      for (std::size_t at = text.find("lock:"); at != std::string::npos;
           at = text.find("lock:", at + 1)) {
        locks += text.substr(at + 5, text.find('\n', at) - at - 5);
        locks += '\n';
      }
      if (holder_in_listing(locks, key) != 0) return decimal(process);
    }
  }
  return 0;
}

// The parent's process id, the fourth field of self/stat, after the command name in
// parentheses (which may itself hold spaces and parentheses); 0 where it cannot be read.
long parent_process(Host& host, const std::string& proc) {
  const std::string stat = read_small(host, proc + "/self/stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  const std::vector<std::string> w = words(stat.substr(name_end + 1));
  return w.size() >= 2 ? decimal(w[1]) : 0;
}

}  // namespace

LockHolder find_lock_holder(Host& host, const std::string& proc, const HostStat& locked) {
  char device[32];
  std::snprintf(device, sizeof device, "%02x:%02x:", ::major(static_cast<dev_t>(locked.dev)),
                ::minor(static_cast<dev_t>(locked.dev)));
  const std::string key = device + std::to_string(locked.ino);
  LockHolder holder;
  long pid = holder_in_listing(read_small(host, proc + "/locks"), key);
  if (pid <= 0) pid = process_showing(host, proc, key);
  if (pid <= 0) return holder;
  holder.pid = static_cast<int>(pid);
  holder.command = read_small(host, proc + "/" + std::to_string(pid) + "/comm");
  while (!holder.command.empty() && holder.command.back() == '\n') holder.command.pop_back();
  holder.parent = parent_process(host, proc) == pid;
  return holder;
}

int CommitLock::wait_for(int fd, std::int64_t started) {
  for (;;) {
    const int r = host_.try_lock(fd);
    if (r == 0) return 1;
    if (r != -EWOULDBLOCK) return 0;  // a file system without the lock: unlocked
    // Whole seconds: the wait ends between 59 and 60 seconds after it began.
    if (host_.now() - started >= kCommitWaitSeconds) {
      HostStat st;
      if (host_.fstat(fd, &st) == 0) holder_ = find_lock_holder(host_, process_directory_, st);
      return kCommitLockHeld;
    }
    host_.sleep_for(kPollMilliseconds);
  }
}

int CommitLock::take(const std::string& path) {
  release();
  const std::int64_t started = host_.now();
  for (;;) {
    HostStat at;
    if (host_.lstat(path, &at) < 0 || !S_ISREG(at.mode)) return 0;
    // For writing, which the lock needs; without waiting, and never a terminal of its own,
    // should a device have been put at the name since the look.
    const int fd = host_.open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0);
    if (fd < 0) return 0;  // a file that this user may not write: unlocked
    HostStat opened;
    const bool same =
        host_.fstat(fd, &opened) == 0 && S_ISREG(opened.mode) && same_file(at, opened);
    const int r = same ? wait_for(fd, started) : 1;
    if (r <= 0) {
      host_.close(fd);
      return r;
    }
    // Another run's rename may have put its bulletin at the name meanwhile: that is the file
    // to lock now.
    HostStat now;
    if (same && host_.lstat(path, &now) == 0 && same_file(now, opened)) {
      fd_ = fd;
      held_ = true;
      return 0;
    }
    host_.close(fd);
    if (host_.now() - started >= kCommitWaitSeconds) return kCommitLockHeld;
  }
}

int CommitLock::take_open(int fd) {
  release();
  const int r = wait_for(fd, host_.now());
  if (r <= 0) return r;
  held_ = true;
  return 0;
}

int CommitLock::release() {
  if (fd_ >= 0) host_.close(fd_);
  fd_ = -1;
  held_ = false;
  return 0;
}

Cause commit_failure_cause(int result) {
  return result == kCommitLockHeld ? Cause::kCommitLockHeld : Cause::kNone;
}

}  // namespace veskar
