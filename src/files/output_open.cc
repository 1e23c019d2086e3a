#include "files/output_open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "files/host.h"
#include "files/in_place.h"
#include "files/locate.h"
#include "files/outcomes.h"
#include "files/replacement.h"

namespace veskar {

std::unique_ptr<FileChannel> open_device(Files& files, const Device& d, const Bytes& given,
                                         Mode mode, int record_length) {
  const Names names{given, "", d.host_node != nullptr ? d.host_node : ""};
  if (!d.exists()) fail_open(names, ErrorCode::kDeviceUnavailable);  // e.g. there is no pipe here
  const bool accepted = mode == Mode::kInput    ? d.input
                        : mode == Mode::kOutput ? d.output
                                                : d.records;
  if (!accepted) fail_open(names, ErrorCode::kBadFileMode);
  // A device in records mode behaves as output: none of them can be read by position.
  const bool reads = mode == Mode::kInput;
  const bool owned = d.standard_descriptor == kNoStandardDescriptor;
  int fd = d.standard_descriptor;
  if (owned) {
    fd = files.host.open(d.host_node, (reads ? O_RDONLY : O_WRONLY) | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) fail_open(names, device_open_error(-fd), -fd);
  }
  HandleGuard guard{files.host, fd, owned};
  if (owned) {
    const int r = files.host.set_blocking(fd);
    if (r < 0) fail_open(names, ErrorCode::kDeviceIoError, -r);
  }
  std::unique_ptr<FileChannel> c = new_channel(files, mode, kCharacterDeviceBufferSize, names);
  c->device = &d;
  c->character_device = true;
  c->owns_handle = owned;
  c->writes = !reads;
  c->record_length = record_length == kRecordLengthNotGiven ? kDefaultRecordsLength : record_length;
  c->handle = guard.release();
  return c;
}

namespace {

// A host node that is no regular file (a FIFO, a character device): written as a stream,
// never cut. It is opened without waiting, so that a FIFO with no reader is a device that is
// not there rather than an open that never ends, and then switched back to waiting writes.
std::unique_ptr<FileChannel> open_output_stream(Files& files, const Names& names) {
  const int fd = files.host.open(names.host_path, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) {
    const Failure failure = failure_at(files.host, -fd, names.host_path);
    fail_open(names,
              classify_errno(-fd) == Failure::kUnknownUnit ? ErrorCode::kDeviceUnavailable
                                                           : open_error(failure, true),
              -fd);
  }
  HandleGuard guard{files.host, fd, true};
  const int r = files.host.set_blocking(fd);
  if (r < 0) fail_open(names, ErrorCode::kDeviceIoError, -r);
  return finish_file_open(files, guard.release(), Mode::kOutput, kTextBufferSize, names);
}

// An output channel whose bytes wait in a spill file until the commit copies them over the
// target (target_fd), or over what create_path reaches then.
std::unique_ptr<FileChannel> open_in_place(Files& files, const Names& names, int target_fd,
                                           const std::string& create_path) {
  struct Guard {
    std::optional<InPlaceWrite> in_place;
    int spill = -1;
    ~Guard() {
      if (in_place) in_place->abandon(spill);
    }
  } guard;
  guard.in_place.emplace(files, target_fd, create_path);
  guard.spill = guard.in_place->begin();
  if (guard.spill < 0) fail_open(names, temporary_file_error(-guard.spill), -guard.spill);
  std::unique_ptr<FileChannel> c = new_channel(files, Mode::kOutput, kTextBufferSize, names);
  c->writes = true;
  c->handle = guard.spill;
  c->in_place.emplace(std::move(*guard.in_place));
  guard.in_place.reset();
  return c;
}

}  // namespace

std::unique_ptr<FileChannel> open_output_file(Files& files, int channel, const OutputPlan& plan,
                                              const Names& names) {
  const std::string& path = names.host_path;
  if (plan.how == OutputPlan::How::kStream) {
    return open_output_stream(files, names);
  }
  if (plan.how == OutputPlan::How::kCreate && plan.through_link) {
    return open_in_place(files, names, -1, path);
  }
  const bool exists = plan.how != OutputPlan::How::kCreate;
  HostStat st;
  int target_fd = -1;
  if (exists) {
    // The kernel's own open says whether the name may be written, through a link too.
    target_fd = files.host.open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0);
    if (target_fd < 0) {
      const Failure failure = failure_at(files.host, -target_fd, path);
      fail_open(names,
                classify_errno(-target_fd) == Failure::kUnknownUnit ? ErrorCode::kDeviceUnavailable
                                                                    : open_error(failure, true),
                -target_fd);
    }
    HandleGuard check{files.host, target_fd, true};
    const int r = files.host.fstat(target_fd, &st);
    if (r < 0) fail_open(names, transfer_error(-r, false), -r);
    if (!S_ISREG(st.mode)) {  // no longer the file that the plan saw: a stream now
      const int r2 = files.host.set_blocking(target_fd);
      if (r2 < 0) fail_open(names, ErrorCode::kDeviceIoError, -r2);
      return finish_file_open(files, check.release(), Mode::kOutput, kTextBufferSize, names);
    }
    if (plan.how == OutputPlan::How::kWriteInPlace || st.nlink > 1) {
      return open_in_place(files, names, check.release(), "");
    }
    target_fd = check.release();
  }

  HandleGuard target{files.host, target_fd, true};
  Replacement replacement(files, channel);
  if (exists) replacement.expect_target();
  const unsigned mode = exists ? 0600u : 0666u;  // a new file takes the umask's default
  const int fd = replacement.begin(plan.replaced_path, mode);
  if (fd < 0) {
    if (classify_errno(-fd) == Failure::kAccessDenied && exists) {
      // The directory takes no new file but the target is writable: write it in place.
      return open_in_place(files, names, target.release(), "");
    }
    fail_open(names, temporary_file_error(-fd), -fd);
  }
  // Until the channel holds it, a failure gives the temporary file back and removes it.
  struct TemporaryGuard {
    Replacement& replacement;
    int fd;
    ~TemporaryGuard() {
      if (fd >= 0) replacement.abandon(fd);
    }
  } temp{replacement, fd};
  if (exists) {
    const int r = replacement.keep_owner_and_mode(fd, st);
    if (r < 0) fail_open(names, transfer_error(-r, false), -r);
  }
  std::unique_ptr<FileChannel> c = new_channel(files, Mode::kOutput, kTextBufferSize, names);
  c->writes = true;
  c->handle = fd;
  temp.fd = -1;
  c->replacement.emplace(std::move(replacement));
  // The target was only opened to check that it may be written.
  if (target.fd >= 0) {
    const int closed = files.host.close(target.release());
    if (closed < 0) {
      free_uncommitted(std::move(c));
      fail_open(names, transfer_error(-closed, false), -closed);
    }
  }
  return c;
}

}  // namespace veskar
