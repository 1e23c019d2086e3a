/*
 * Judges whether a path may take the preview, then writes it there. The two refusal functions only
 * look, and return a reason or nothing; write_preview looks at the target again itself, because it
 * may have changed since, and hands the replacement to AtomicFile, whose steps run in order until
 * one gives a negative result.
 */
#include "check/preview.h"

#include <cerrno>

#include "base/atomic_file.h"
#include "base/path_parts.h"
#include "files/directory_cache.h"
#include "files/host.h"

namespace veskar {

std::optional<std::string> preview_target_refusal(Host& host, const std::string& path,
                                                  const std::vector<BoardFile>& board_files) {
  HostStat st;
  const bool exists = host.stat(path, &st) == 0;
  HostStat directory;
  const bool directory_exists = host.stat(directory_of(path), &directory) == 0;
  const std::string name = last_component(path);
  for (const BoardFile& f : board_files) {
    // An entry with an empty name carries the file's own device and inode; one with a name carries
    // its directory's, so it is left to the loop below.
    if (f.name.empty() && exists && st.dev == f.dev && st.ino == f.ino) return "this is " + f.what;
  }
  for (const BoardFile& f : board_files) {
    if (f.name.empty() || !directory_exists || directory.dev != f.dev || directory.ino != f.ino)
      continue;
    if (name == f.name) return "this is " + f.what;
    // With BULLETIN.BBS listed, bulletin.bbs in the same directory fails the exact comparison and
    // is refused here.
    if (spelt_alike(name, f.name)) return "the run would take it for " + f.what;
  }
  return std::nullopt;
}

std::optional<std::string> preview_kind_refusal(Host& host, const std::string& path) {
  FileCalls& calls = host;
  HostStat st;
  if (look_at_target(calls, path, &st) != kTargetNotRegular) return std::nullopt;
  return kind_of_file(st.mode);
}

namespace {

std::string failed_step(AtomicFile::Step step, const std::string& path) {
  switch (step) {
    case AtomicFile::Step::kCreate:
      return "creating a new file beside " + path;
    case AtomicFile::Step::kKeepMode:
      return "giving the new file the mode of " + path;
    case AtomicFile::Step::kWrite:
      return "writing the new file beside " + path;
    case AtomicFile::Step::kFlush:
      return "flushing the new file beside " + path;
    case AtomicFile::Step::kClose:
      return "closing the new file beside " + path;
    case AtomicFile::Step::kLook:
      return "looking at " + path;
    case AtomicFile::Step::kRename:
      return "renaming the new file to " + path;
    case AtomicFile::Step::kDirectory:
      return "flushing the directory of " + path;
    case AtomicFile::Step::kNone:
      break;
  }
  return path;
}

}  // namespace

int write_preview(Host& host, const std::string& path, const Bytes& bytes,
                  std::string* failed_call) {
  FileCalls& calls = host;
  HostStat old;
  const int look = look_at_target(calls, path, &old);
  // With -ENOENT, old is not used: look stays nonzero, so keep_owner_and_mode is skipped.
  if (look < 0 && look != -ENOENT) {
    *failed_call = "looking at " + path;
    return look;
  }
  host.hold_signals();
  int r = 0;
  AtomicFile::Step step = AtomicFile::Step::kNone;
  {
    AtomicFile file(calls, 0);   // the check's only replaced file
    r = file.begin(path, 0666);  // a new file takes the umask's default
    if (r >= 0 && look == 0) r = file.keep_owner_and_mode(old);
    if (r >= 0) r = file.write(bytes);
    if (r >= 0) r = file.commit();
    // Read before the block ends, since file is destroyed there, while signals are still held.
    step = file.failed_step();
  }  // abandoned here unless committed
  host.let_signals_through();
  // A negative result does not prove the old file is still there: a failed directory flush comes
  // after the rename.
  if (r >= 0) return 0;
  *failed_call = failed_step(step, path);
  return r;
}

}  // namespace veskar
