#include "files/channel.h"

#include <sys/stat.h>

#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "files/host.h"
#include "files/outcomes.h"
#include "files/text_scan.h"

namespace veskar {

ErrorContext context_of(const Names& names, Operation operation, int host_errno, Cause cause) {
  ErrorContext context;
  context.operation = operation;
  context.given_name = names.given;
  context.resolved_name = names.resolved;
  context.host_path = names.host_path;
  context.default_drive_c = names.default_drive_c;
  context.host_errno = host_errno;
  context.cause = cause;
  return context;
}

[[noreturn]] void fail(const Names& names, Operation operation, ErrorCode code, int host_errno,
                       Cause cause) {
  raise(code, context_of(names, operation, host_errno, cause));
}

[[noreturn]] void fail_open(const Names& names, ErrorCode code, int host_errno, Cause cause) {
  fail(names, Operation::kOpen, code, host_errno, cause);
}

std::unique_ptr<FileChannel> new_channel(Files& files, Mode mode, int buffer_size,
                                         const Names& names) {
  try {
    std::unique_ptr<FileChannel> c =
        files.spare_channel ? std::move(files.spare_channel) : std::make_unique<FileChannel>();
    c->owner = &files;
    c->mode = mode;
    c->buffer_size = buffer_size;
    // Never read before it is filled: left unset, which for a big block saves clearing it.
    c->buffer =
        buffer_size == kRegularFileBlock && files.spare_block
            ? std::move(files.spare_block)
            : std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(buffer_size));
    c->names = names;
    return c;
  } catch (const std::bad_alloc&) {
    fail_open(names, ErrorCode::kOutOfMemory);
  }
}

std::unique_ptr<FileChannel> finish_file_open(Files& files, int fd, Mode mode, int record_length,
                                              const Names& names) {
  HandleGuard guard{files.host, fd, true};
  HostStat st;
  const int r = files.host.fstat(fd, &st);
  if (r < 0) fail_open(names, transfer_error(-r, false), -r);
  // The host's own word for it, so that the operator is told what stands there.
  if (S_ISDIR(st.mode)) fail_open(names, ErrorCode::kPathFileAccessError, EISDIR);
  const bool character = S_ISCHR(st.mode);
  // Only a regular file is read in big blocks: a pipe or a device is read in the small blocks
  // of its kind, since its other end may see how much is asked at a time.
  const bool big_blocks = mode == Mode::kInput && S_ISREG(st.mode);
  const int size = character && mode != Mode::kRecords ? kCharacterDeviceBufferSize
                   : mode == Mode::kRecords            ? record_length
                   : big_blocks                        ? kRegularFileBlock
                                                       : kTextBufferSize;
  std::unique_ptr<FileChannel> c = new_channel(files, mode, size, names);
  c->character_device = character;
  c->writes = mode == Mode::kOutput;
  c->record_length = record_length;
  if (S_ISREG(st.mode) && mode != Mode::kOutput) {
    c->length_at_open = st.size;
    c->end_read = mode == Mode::kInput && st.size == 0;
  }
  c->handle = guard.release();
  return c;
}

void keep_spare_channel(std::unique_ptr<FileChannel> c) {
  // A commit's replacement or in-place write is not this channel's to end here.
  Files& files = *c->owner;
  if (files.spare_channel || c->replacement || c->in_place) return;
  // The big block goes to the spare block, as any closed channel's does.
  if (c->buffer_size == kRegularFileBlock && !files.spare_block)
    files.spare_block = std::move(c->buffer);
  // Made anew in its own room: every field as a new channel has it, nothing left from the last
  // (neither a replacement nor an in-place write is set, as above), but the room of its line and
  // of its names.
  static_cast<ChannelState&>(*c) = ChannelState{};
  c->line.clear();
  c->names.given.clear();
  c->names.resolved.clear();
  c->names.host_path.clear();
  c->names.default_drive_c = false;
  files.spare_channel = std::move(c);
}

// --- Writing ---------------------------------------------------------------------------------

void free_uncommitted(std::unique_ptr<FileChannel> c) {
  const int fd = c->owns_handle ? c->handle : -1;
  if (c->replacement) {
    c->replacement->abandon(fd);
  } else if (c->in_place) {
    c->in_place->abandon(fd);
  } else if (fd >= 0) {
    c->owner->host.close(fd);
  }
}

std::optional<WriteFault> write_out(FileChannel& c) {
  const bool device = c.character_device;
  if (c.index == 0) return std::nullopt;
  const auto asked = static_cast<std::size_t>(c.index);
  const long written = c.owner->host.write(c.handle, c.buffer.get(), asked);
  const int error = written < 0 ? static_cast<int>(-written) : 0;
  if (written >= 0 && static_cast<std::size_t>(written) < asked)
    return WriteFault{device ? ErrorCode::kDeviceIoError : ErrorCode::kDiskFull, error, true};
  // A write refused for want of room is the disk full, on a device too (/dev/full), save on
  // a printer, where it is the paper run out: a refused write that keeps the channel.
  if (written < 0 && !c.printer() && classify_errno(error) == Failure::kNoSpace)
    return WriteFault{ErrorCode::kDiskFull, error, true};
  if (written < 0) return WriteFault{transfer_error(error, device, c.printer()), error, false};
  c.index = 0;
  return std::nullopt;
}

[[noreturn]] void raise_write_fault(std::unique_ptr<FileChannel>& slot, const WriteFault& fault,
                                    bool at_close) {
  const ErrorContext context = context_of(slot->names, Operation::kWrite, fault.host_errno);
  if (fault.disk_full || at_close) free_uncommitted(std::move(slot));
  raise(fault.code, context);
}

void write_out_or_raise(std::unique_ptr<FileChannel>& slot) {
  if (const std::optional<WriteFault> fault = write_out(*slot))
    raise_write_fault(slot, *fault, false);
}

void put_byte(std::unique_ptr<FileChannel>& slot, std::uint8_t byte) {
  FileChannel& c = *slot;
  if (c.character_device && byte == kEndOfData) return;  // never written to a device
  if (c.index == c.buffer_size) write_out_or_raise(slot);
  c.buffer[static_cast<std::size_t>(c.index++)] = byte;
}

std::string_view line_end(const FileChannel& c) {
  return c.device != nullptr ? c.device->line_end : kFileLineEnd;
}

}  // namespace veskar
