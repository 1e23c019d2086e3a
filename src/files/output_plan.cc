#include "files/output_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/path_parts.h"
#include "files/drives.h"
#include "files/host.h"
#include "files/locate.h"
#include "files/names.h"
#include "files/outcomes.h"

namespace veskar {

namespace {

// A link that leads to a link more often than this is a loop, as the host itself counts.
constexpr int kMostLinksFollowed = 40;

// No write permission bit for anyone: the board's read-only attribute.
constexpr std::uint32_t kAnyWriteBit = 0222;

OutputPlan refused(OutputPlan plan, ErrorCode code, int host_errno = 0,
                   Cause cause = Cause::kNone) {
  plan.refusal = code;
  plan.context.host_errno = host_errno;
  plan.context.cause = cause;
  return plan;
}

// Whether the directory of path takes a new file from this process.
int directory_takes_files(Host& host, const std::string& path) {
  return host.access(directory_of(path), W_OK | X_OK);
}

OutputPlan plan_device(OutputPlan plan, const Device& d) {
  plan.device = &d;
  plan.host_path = d.host_node != nullptr ? d.host_node : "";
  plan.context.host_path = plan.host_path;
  if (!d.exists()) return refused(plan, ErrorCode::kDeviceUnavailable);  // e.g. no pipe here
  if (!d.output) return refused(plan, ErrorCode::kBadFileMode);
  plan.how = OutputPlan::How::kStream;
  return plan;
}

}  // namespace

std::string follow_links(Host& host, const std::string& path) {
  std::string current = path;
  for (int followed = 0; followed < kMostLinksFollowed; ++followed) {
    HostStat st;
    if (host.lstat(current, &st) != 0 || !S_ISLNK(st.mode)) return current;
    std::string target;
    if (host.readlink(current, &target) != 0) return current;
    if (target.empty()) return current;
    current = target[0] == '/' ? target : directory_of(current) + "/" + target;
  }
  return current;
}

int may_replace(Host& host, const std::string& path) {
  HostStat st;
  const int r = host.lstat(path, &st);
  if (r == -ENOENT) return r;
  if (r < 0) return -ESTALE;
  // The rename would put a file in place of a link, a FIFO or a device, or cut a file off
  // from its other names.
  if (!S_ISREG(st.mode) || st.nlink > 1) return -ESTALE;
  if ((st.mode & kAnyWriteBit) == 0) return -EACCES;
  return host.access(path, W_OK);
}

OutputPlan plan_output(Host& host, const Bytes& name) {
  OutputPlan plan;
  plan.context.operation = Operation::kOpen;
  plan.context.given_name = name;
  if (name.empty()) return refused(plan, ErrorCode::kBadFileNameOrNumber);
  if (const Device* device = classify_name(name)) return plan_device(plan, *device);

  // Computed at every open: the working directory and the mapping may have moved.
  const DriveMap drives = drives_from_host(host);
  const Located where = locate(name, NameLookup{host, drives});
  plan.context.resolved_name = where.resolved;
  // A drive that does not exist (Q:\FILE.LST) reaches no file system.
  if (!where.host_path) {
    OpenRefusal refusal = missing_drive_refusal(where, name, true);
    plan.refusal = refusal.code;
    plan.context = std::move(refusal.context);
    return plan;
  }
  const std::optional<std::string>& path = where.host_path;
  plan.host_path = *path;
  plan.context.host_path = *path;
  plan.context.default_drive_c = where.default_drive_c;

  HostStat st;
  int r = host.lstat(*path, &st);
  if (r == 0 && S_ISLNK(st.mode)) {
    plan.through_link = true;
    r = host.stat(*path, &st);
  }
  plan.replaced_path = plan.through_link ? follow_links(host, *path) : *path;
  if (r < 0) {
    const Failure failure = failure_at(host, -r, plan.replaced_path);
    if (failure != Failure::kFileNotFound) return refused(plan, open_error(failure, true), -r);
    // A link that leads nowhere is followed by the kernel at the commit; a plain name is
    // created beside its directory's other files.
    if (!plan.through_link) {
      r = directory_takes_files(host, *path);
      if (r < 0) return refused(plan, temporary_file_error(-r), -r);
    }
    plan.how = OutputPlan::How::kCreate;
    return plan;
  }
  plan.dev = st.dev;
  plan.ino = st.ino;
  if (S_ISDIR(st.mode)) return refused(plan, ErrorCode::kPathFileAccessError);
  if (S_ISREG(st.mode) && (st.mode & kAnyWriteBit) == 0)
    return refused(plan, ErrorCode::kPathFileAccessError, EACCES);
  r = host.access(*path, W_OK);
  if (r < 0) return refused(plan, open_error(failure_at(host, -r, *path), true), -r);
  if (!S_ISREG(st.mode)) {
    plan.how = OutputPlan::How::kStream;
    return plan;
  }
  // Replacing a linked file would cut it off from its other names.
  const bool in_place = st.nlink > 1 || directory_takes_files(host, plan.replaced_path) < 0;
  plan.how = in_place ? OutputPlan::How::kWriteInPlace : OutputPlan::How::kReplace;
  return plan;
}

}  // namespace veskar
