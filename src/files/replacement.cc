#include "files/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/path_parts.h"
#include "files/commit_lock.h"
#include "files/files_state.h"
#include "files/host.h"
#include "files/output_plan.h"

namespace veskar {

namespace {

// A named temporary file older than this, of a process that is not running, is one that a
// killed run left behind.
constexpr std::int64_t kStaleSeconds = 10 * 60;

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Removes the temporary files of target that runs killed outright left behind.
void remove_stale_temporaries(Host& host, const std::string& target) {
  const std::string directory = directory_of(target);
  // Built piece by piece: g++ 12 at -O3 misreads "." + name + "." as overlapping copies.
  std::string prefix = ".";
  prefix += last_component(target);
  prefix += '.';
  const std::string suffix = ".tmp";
  std::vector<std::string> names;
  if (host.list_directory(directory, &names, 0) < 0) return;
  const std::int64_t now = host.now();
  for (const std::string& name : names) {
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    // ".NAME.<pid>.<n>.tmp": the process id and the counter.
    const std::string middle =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dot = middle.find('.');
    if (dot == std::string::npos || !all_digits(middle.substr(0, dot)) ||
        !all_digits(middle.substr(dot + 1)) || dot > 9)
      continue;
    const int pid = std::stoi(middle.substr(0, dot));
    if (pid == host.getpid() || host.process_running(pid)) continue;
    const std::string path = directory + "/" + name;
    HostStat st;
    if (host.lstat(path, &st) != 0 || !S_ISREG(st.mode)) continue;
    if (now - st.mtime > kStaleSeconds) host.unlink(path);
  }
}

}  // namespace

// The file's own calls are the Host's, so that the fake host sees and can fail them as any other.
Replacement::Replacement(Files& files, int slot) : files_(&files), file_(files.host, slot) {}

int Replacement::begin(const std::string& target, unsigned mode) {
  // Also where the file is unnamed: a run killed between the link and the rename leaves one.
  remove_stale_temporaries(files_->host, target);
  return file_.begin(target, mode);
}

int Replacement::keep_owner_and_mode(int, const HostStat& old) {
  return file_.keep_owner_and_mode(old);
}

int Replacement::judge_target(bool* missing) {
  const int r = may_replace(files_->host, file_.target());
  *missing = r == -ENOENT;
  if (r == -ENOENT && !expected_) return 0;  // still nothing there: the file is created
  if (r == -ENOENT) return -ESTALE;          // gone since the open: nothing to replace
  return r;
}

int Replacement::commit(int) {
  int r = file_.seal();
  if (r < 0) return r;
  Host& host = files_->host;
  // The directory is opened, and the target locked, before the target is looked at, so that
  // once the new bulletin is in place nothing but the flush itself can fail, and no other run's
  // commit can come between the look and the rename.
  const int dir = host.open(directory_of(file_.target()), O_RDONLY | O_DIRECTORY, 0);
  CommitLock lock(host, files_->process_directory);
  int closed = 0;
  for (;;) {
    r = lock.take(file_.target());
    bool missing = false;
    if (r == 0) r = judge_target(&missing);
    if (r < 0) {
      if (r == kCommitLockHeld) files_->commit_lock_holder = lock.holder();
      lock.release();
      if (dir >= 0) host.close(dir);
      file_.abandon();
      return r;
    }
    closed = missing ? file_.place_new() : file_.place();
    // Another run made the bulletin since the look: this one replaces it, under its lock.
    if (closed != -EEXIST || file_.failed_step() != AtomicFile::Step::kNone) break;
  }
  if (!file_.placed()) {
    if (dir >= 0) host.close(dir);
    return closed;
  }
  if (dir < 0) {
    files_->directory_flush_skipped = true;
    return closed;
  }
  // The rename is only on disk once the directory is.
  r = host.fsync(dir);
  host.close(dir);  // only read: nothing of it can be lost
  lock.release();
  // A file system that cannot flush a directory says EINVAL: there is nothing more to do.
  if (r < 0 && r != -EINVAL) return r;
  return closed;
}

void Replacement::abandon(int) {
  file_.abandon();
}

void remove_replacement_files_on_signal() noexcept {
  remove_atomic_files_on_signal();
}

}  // namespace veskar
