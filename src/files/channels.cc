#include "files/channels.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/error.h"
#include "files/commit_lock.h"
#include "files/devices.h"
#include "files/drives.h"
#include "files/files_state.h"
#include "files/host.h"
#include "files/in_place.h"
#include "files/locate.h"
#include "files/names.h"
#include "files/outcomes.h"
#include "files/plain_lines.h"
#include "files/read_ahead.h"
#include "files/replacement.h"
#include "files/text_scan.h"

namespace veskar {

namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;  // channel numbers 1 to 255 are valid
static_assert(kLastChannel < kReplacementSlots);
static_assert(kLastChannel < FilesState::kChannels);

constexpr int kTextBufferSize = 512;  // input and output move blocks of 512 bytes
// kRegularFileBlock (files/read_ahead.h): but a regular file is read in big blocks.
constexpr int kDefaultRecordsLength = 128;     // a records open without a length
constexpr int kCharacterDeviceBufferSize = 1;  // a character device moves byte by byte
// kLongestLine (files/plain_lines.h): the last chunk of a line is joined with one byte more,
// so 32767 bytes cannot be read.

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kEndOfData = 26;  // Ctrl-Z ends the data of a text file
constexpr int kNoByte = -1;

// What a diagnostic says of the file: the name as the run gave it, as the name rules resolved
// it (empty for a device), and the host path it reached (empty when none).
struct Names {
  Bytes given;
  Bytes resolved;
  std::string host_path;
};

}  // namespace

// A channel's file or device. Held by the channel table of the run's state (files_state.h).
struct FileChannel {
  FileChannel() = default;
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;
  ~FileChannel() {
    Block& spare = files_state().spare_block;
    if (buffer_size == kRegularFileBlock && !spare) spare = std::move(buffer);
  }

  Mode mode = Mode::kInput;
  int handle = -1;
  const Device* device = nullptr;  // nullptr for a file
  bool data_remains = true;
  bool character_device = false;
  bool owns_handle = true;  // standard input and output stay open after the close
  bool writes = false;      // output, or a device in records mode that behaves as output
  int buffer_size = kTextBufferSize;
  int record_length = kDefaultRecordsLength;
  std::int32_t fill = 0;
  int index = 0;
  bool end_read = false;  // nothing follows the buffer: the host has said so, or the listing
                          // was read to its end ahead of its turn
  // A listing read ahead was closed by the worker that read it: the channel has no handle,
  // and this is the length that the worker's fstat gave.
  std::int64_t length_read_ahead = -1;
  std::unique_ptr<std::uint8_t[]> buffer;
  // A line that cannot be handed out as it stands in the buffer (it runs past the block, or
  // holds a NUL or a lone LF) is put together here; kept, so that its room is taken once.
  Bytes line;
  LineEnds ends;
  Names names;
  // Set while the bytes go to a temporary file that the commit renames over the target.
  std::optional<Replacement> replacement;
  // Set while the bytes wait in a spill file that the commit copies over the target.
  std::optional<InPlaceWrite> in_place;
};

namespace {

// The run's state (files/files_state.h), under the names that this file has always used.
std::array<std::unique_ptr<FileChannel>, FilesState::kChannels>& channels = files_state().channels;
Block& spare_block = files_state().spare_block;
std::unique_ptr<ReadAhead>& read_ahead = files_state().read_ahead;
int& read_ahead_channel = files_state().read_ahead_channel;  // the records channel it reads

// The drive table and the directory listings that names are looked up in. Neither the
// working directory nor the mapping moves while the program runs, and the run keeps its
// database open from before the first listing to the end: so they are read when a file is
// opened while no channel is open (or another Host has been put in place), and kept while any
// channel stays open, rather than at every open.
HostView& current_host_view() {
  std::unique_ptr<HostView>& host_view = files_state().host_view;
  const bool any_open =
      std::any_of(channels.begin(), channels.end(), [](const auto& c) { return c != nullptr; });
  if (!host_view || !any_open || host_view->host_generation != host_generation()) {
    stop_read_ahead();
    host_view = std::make_unique<HostView>();
    host_view->host_generation = host_generation();
    host_view->drives = drives_from_host(host());
  }
  return *host_view;
}

// Whether the read-ahead may run: unless VESKAR_READ_AHEAD is 0, and by the cores only on the
// real host.
bool read_ahead_allowed(const ReadAheadMode& mode) {
  if (mode.how == ReadAheadMode::How::kByCores && &host() != &posix_host()) return false;
  const char* value = host().getenv("VESKAR_READ_AHEAD");
  return value == nullptr || std::string_view(value) != "0";
}

ErrorContext context_of(const Names& names, Operation operation, int host_errno = 0,
                        Cause cause = Cause::kNone) {
  ErrorContext context;
  context.operation = operation;
  context.given_name = names.given;
  context.resolved_name = names.resolved;
  context.host_path = names.host_path;
  context.host_errno = host_errno;
  context.cause = cause;
  return context;
}

[[noreturn]] void fail(const Names& names, Operation operation, ErrorCode code, int host_errno = 0,
                       Cause cause = Cause::kNone) {
  raise(code, context_of(names, operation, host_errno, cause));
}

[[noreturn]] void fail_open(const Names& names, ErrorCode code, int host_errno = 0,
                            Cause cause = Cause::kNone) {
  fail(names, Operation::kOpen, code, host_errno, cause);
}

bool valid_channel(int channel) {
  return channel >= kFirstChannel && channel <= kLastChannel;
}

FileChannel& open_channel_or_raise(int channel, Operation operation) {
  if (!valid_channel(channel) || !channels[channel])
    fail({}, operation, ErrorCode::kBadFileNameOrNumber);
  return *channels[channel];
}

// Gives the descriptor back when the open cannot finish.
struct HandleGuard {
  int fd;
  bool owned;
  ~HandleGuard() {
    if (fd >= 0 && owned) host().close(fd);
  }
  int release() {
    const int r = fd;
    fd = -1;
    return r;
  }
};

// The channel holds its FileChannel from here on.
void install(int channel, std::unique_ptr<FileChannel> taken) {
  channels[channel] = std::move(taken);
}

std::unique_ptr<FileChannel> new_channel(Mode mode, int buffer_size, const Names& names) {
  try {
    auto c = std::make_unique<FileChannel>();
    c->mode = mode;
    c->buffer_size = buffer_size;
    // Never read before it is filled: left unset, which for a big block saves clearing it.
    c->buffer =
        buffer_size == kRegularFileBlock && spare_block
            ? std::move(spare_block)
            : std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(buffer_size));
    c->names = names;
    return c;
  } catch (const std::bad_alloc&) {
    fail_open(names, ErrorCode::kOutOfMemory);
  }
}

// --- Writing ---------------------------------------------------------------------------------

// Frees an output channel that will not be committed: its handle is closed and a replacement's
// temporary file removed, so that the old target stays as it was.
void free_uncommitted(int channel) {
  std::unique_ptr<FileChannel> c = std::move(channels[channel]);
  const int fd = c->owns_handle ? c->handle : -1;
  if (c->replacement) {
    c->replacement->abandon(fd);
  } else if (c->in_place) {
    c->in_place->abandon(fd);
  } else if (fd >= 0) {
    host().close(fd);
  }
}

// Why a write-out failed. A full disk frees the channel at once, before its error.
struct WriteFault {
  ErrorCode code;
  int host_errno;  // 0 for a write that came up short
  bool disk_full;
};

// Writes out the waiting bytes. The channel is left as it is, also on a fault: what becomes of
// it is the caller's to say.
std::optional<WriteFault> write_out(FileChannel& c) {
  const bool device = c.character_device;
  if (c.index == 0) return std::nullopt;
  const auto asked = static_cast<std::size_t>(c.index);
  const long written = host().write(c.handle, c.buffer.get(), asked);
  const int error = written < 0 ? static_cast<int>(-written) : 0;
  const bool disk_full = written >= 0 ? static_cast<std::size_t>(written) < asked
                                      : !device && classify_errno(error) == Failure::kNoSpace;
  if (disk_full)
    return WriteFault{device ? ErrorCode::kDeviceIoError : ErrorCode::kDiskFull, error, true};
  if (written < 0) return WriteFault{transfer_error(error, device), error, false};
  c.index = 0;
  return std::nullopt;
}

// Raises a write-out's fault. A full disk closes the file and frees its channel first; at a
// close (at_close) so does every other fault, so that a failing channel never stays open.
[[noreturn]] void raise_write_fault(int channel, const WriteFault& fault, bool at_close) {
  const ErrorContext context =
      context_of(channels[channel]->names, Operation::kWrite, fault.host_errno);
  if (fault.disk_full || at_close) free_uncommitted(channel);
  raise(fault.code, context);
}

void write_out_or_raise(int channel, FileChannel& c) {
  if (const std::optional<WriteFault> fault = write_out(c))
    raise_write_fault(channel, *fault, false);
}

void put_byte(int channel, FileChannel& c, std::uint8_t byte) {
  if (c.character_device && byte == kEndOfData) return;  // never written to a device
  if (c.index == c.buffer_size) write_out_or_raise(channel, c);
  c.buffer[static_cast<std::size_t>(c.index++)] = byte;
}

std::string_view line_end(const FileChannel& c) {
  return c.device != nullptr ? c.device->line_end : kFileLineEnd;
}

// --- Closing ---------------------------------------------------------------------------------

// Closes one open channel. With commit, an output channel is written out and a replacement
// committed; without, a replacement is abandoned. Either way the channel is free afterwards,
// also when an error is raised.
void close_one(int channel, bool commit) {
  if (read_ahead && channel == read_ahead_channel) stop_read_ahead();
  FileChannel& c = *channels[channel];
  if ((c.replacement || c.in_place) && !commit) {
    free_uncommitted(channel);
    return;
  }
  // A failing channel is freed before its error goes on to the error stop.
  if (c.writes) {
    if (const std::optional<WriteFault> fault = write_out(c))
      raise_write_fault(channel, *fault, true);
  }
  std::unique_ptr<FileChannel> freed = std::move(channels[channel]);
  if (freed->replacement) {
    // Any failure leaves nothing to abandon: before the rename the temporary file is removed.
    const int r = freed->replacement->commit(freed->handle);
    if (r < 0)
      fail(freed->names, Operation::kClose, transfer_error(-r, false), -r, commit_failure_cause(r));
    return;
  }
  if (freed->in_place) {
    // Nothing is left to abandon either: the target has the new bytes or, short of a failure
    // during the copy itself, its old ones.
    const int r = freed->in_place->commit(freed->handle);
    if (r < 0)
      fail(freed->names, Operation::kClose, transfer_error(-r, false), -r, commit_failure_cause(r));
    return;
  }
  if (freed->owns_handle) {
    const int r = host().close(freed->handle);
    if (r < 0)
      fail(freed->names, Operation::kClose, transfer_error(-r, freed->character_device), -r);
  }
}

// --- Opening ---------------------------------------------------------------------------------

// A device word's channel. The host nodes are opened without waiting (a serial port without
// carrier must not hang the open) and then switched back to waiting transfers. The line
// discipline of a terminal is left as the user has it, even where it changes bytes (a port
// that must move them unchanged is set raw beforehand): a terminal left in raw mode by a
// stopped run would be worse than none.
void open_device(const Device& d, const Bytes& given, int channel, Mode mode, int record_length) {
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
    fd = host().open(d.host_node, (reads ? O_RDONLY : O_WRONLY) | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) fail_open(names, device_open_error(-fd), -fd);
  }
  HandleGuard guard{fd, owned};
  if (owned) {
    const int r = host().set_blocking(fd);
    if (r < 0) fail_open(names, ErrorCode::kDeviceIoError, -r);
  }
  std::unique_ptr<FileChannel> c = new_channel(mode, kCharacterDeviceBufferSize, names);
  c->device = &d;
  c->character_device = true;
  c->owns_handle = owned;
  c->writes = !reads;
  c->record_length = record_length == kDefaultRecordLength ? kDefaultRecordsLength : record_length;
  c->handle = guard.release();
  install(channel, std::move(c));
}

// Finishes a file open: the handle is looked at (a directory is refused like a protected
// file, a character device moves byte by byte) and the channel taken.
void finish_file_open(int channel, int fd, Mode mode, int record_length, const Names& names) {
  HandleGuard guard{fd, true};
  HostStat st;
  const int r = host().fstat(fd, &st);
  if (r < 0) fail_open(names, transfer_error(-r, false), -r);
  if (S_ISDIR(st.mode)) fail_open(names, ErrorCode::kPathFileAccessError);
  const bool character = S_ISCHR(st.mode);
  // Only a regular file is read in big blocks: a pipe or a device keeps the blocks it has
  // always been read in, since its other end may see how much is asked at a time.
  const bool big_blocks = mode == Mode::kInput && S_ISREG(st.mode);
  const int size = character && mode != Mode::kRecords ? kCharacterDeviceBufferSize
                   : mode == Mode::kRecords            ? record_length
                   : big_blocks                        ? kRegularFileBlock
                                                       : kTextBufferSize;
  std::unique_ptr<FileChannel> c = new_channel(mode, size, names);
  c->character_device = character;
  c->writes = mode == Mode::kOutput;
  c->record_length = record_length;
  c->handle = guard.release();
  install(channel, std::move(c));
}

// A host node that is no regular file (a FIFO, a character device): written as a stream,
// never cut. It is opened without waiting, so that a FIFO with no reader is a device that is
// not there rather than an open that never ends, and then switched back to waiting writes.
void open_output_stream(int channel, const Names& names) {
  const int fd = host().open(names.host_path, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) {
    const Failure failure = failure_at(host(), -fd, names.host_path);
    fail_open(names,
              classify_errno(-fd) == Failure::kUnknownUnit ? ErrorCode::kDeviceUnavailable
                                                           : open_error(failure, true),
              -fd);
  }
  HandleGuard guard{fd, true};
  const int r = host().set_blocking(fd);
  if (r < 0) fail_open(names, ErrorCode::kDeviceIoError, -r);
  finish_file_open(channel, guard.release(), Mode::kOutput, kTextBufferSize, names);
}

// An output channel whose bytes wait in a spill file until the commit copies them over the
// target (target_fd), or over what create_path reaches then.
void open_in_place(int channel, const Names& names, int target_fd, const std::string& create_path) {
  struct Guard {
    std::optional<InPlaceWrite> in_place;
    int spill = -1;
    ~Guard() {
      if (in_place) in_place->abandon(spill);
    }
  } guard;
  guard.in_place.emplace(target_fd, create_path, names.host_path);
  guard.spill = guard.in_place->begin();
  if (guard.spill < 0) fail_open(names, temporary_file_error(-guard.spill), -guard.spill);
  std::unique_ptr<FileChannel> c = new_channel(Mode::kOutput, kTextBufferSize, names);
  c->writes = true;
  c->handle = guard.spill;
  c->in_place.emplace(std::move(*guard.in_place));
  guard.in_place.reset();
  install(channel, std::move(c));
}

void open_output_file(int channel, const OutputPlan& plan, const Names& names) {
  const std::string& path = names.host_path;
  if (plan.how == OutputPlan::How::kStream) {
    open_output_stream(channel, names);
    return;
  }
  if (plan.how == OutputPlan::How::kCreate && plan.through_link) {
    open_in_place(channel, names, -1, path);
    return;
  }
  const bool exists = plan.how != OutputPlan::How::kCreate;
  HostStat st;
  int target_fd = -1;
  if (exists) {
    // The kernel's own open says whether the name may be written, through a link too.
    target_fd = host().open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0);
    if (target_fd < 0) {
      const Failure failure = failure_at(host(), -target_fd, path);
      fail_open(names,
                classify_errno(-target_fd) == Failure::kUnknownUnit ? ErrorCode::kDeviceUnavailable
                                                                    : open_error(failure, true),
                -target_fd);
    }
    HandleGuard check{target_fd, true};
    const int r = host().fstat(target_fd, &st);
    if (r < 0) fail_open(names, transfer_error(-r, false), -r);
    if (!S_ISREG(st.mode)) {  // no longer the file that the plan saw: a stream now
      const int r2 = host().set_blocking(target_fd);
      if (r2 < 0) fail_open(names, ErrorCode::kDeviceIoError, -r2);
      finish_file_open(channel, check.release(), Mode::kOutput, kTextBufferSize, names);
      return;
    }
    if (plan.how == OutputPlan::How::kWriteInPlace || st.nlink > 1) {
      open_in_place(channel, names, check.release(), "");
      return;
    }
    target_fd = check.release();
  }

  HandleGuard target{target_fd, true};
  Replacement replacement(channel);
  if (exists) replacement.expect_target();
  const unsigned mode = exists ? 0600u : 0666u;  // a new file takes the umask's default
  const int fd = replacement.begin(plan.replaced_path, mode);
  if (fd < 0) {
    if (classify_errno(-fd) == Failure::kAccessDenied && exists) {
      // The directory takes no new file but the target is writable: write it in place.
      open_in_place(channel, names, target.release(), "");
      return;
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
  std::unique_ptr<FileChannel> c = new_channel(Mode::kOutput, kTextBufferSize, names);
  c->writes = true;
  c->handle = fd;
  temp.fd = -1;
  c->replacement.emplace(std::move(replacement));
  install(channel, std::move(c));
  // The target was only opened to check that it may be written.
  if (target.fd >= 0) {
    const int closed = host().close(target.release());
    if (closed < 0) {
      free_uncommitted(channel);
      fail_open(names, transfer_error(-closed, false), -closed);
    }
  }
}

// A listing that the read-ahead has read to its end and closed: the channel holds its bytes
// and no handle.
void take_prefetched(int channel, const Prefetched& got, Names& names) {
  names.host_path = got.host_path;
  std::unique_ptr<FileChannel> c = new_channel(Mode::kInput, kRegularFileBlock, names);
  std::memcpy(c->buffer.get(), got.bytes.get(), static_cast<std::size_t>(got.fill));
  c->fill = got.fill;
  c->end_read = true;
  c->owns_handle = false;
  c->length_read_ahead = got.length;
  c->record_length = kTextBufferSize;
  install(channel, std::move(c));
}

// Input opens and the records open, which only reads: the database is never written, and
// opening it for writing would fail on a read-only board for no gain.
// An input open (a run opens one listing after another) tries the name's last component as
// spelt first, its directory not yet listed: when that spelling is missing, the directory's
// listing gives the one to open.
void open_for_reading(int channel, Mode mode, int record_length, Names& names, Located& where,
                      const NameLookup& lookup) {
  int fd = host().open(names.host_path, O_RDONLY | O_NOCTTY, 0);
  if (fd == -ENOENT && respell(where, lookup)) {
    names.host_path = *where.host_path;
    fd = host().open(names.host_path, O_RDONLY | O_NOCTTY, 0);
  }
  if (fd < 0) fail_open(names, open_error(failure_at(host(), -fd, names.host_path), false), -fd);
  finish_file_open(channel, fd, mode, record_length, names);
}

// The checks of the channel and the record length, in the order that every open makes them.
int checked_length(const Names& names, int channel, Mode mode, int record_length) {
  if (!valid_channel(channel)) fail_open(names, ErrorCode::kBadFileNameOrNumber);
  if (channels[channel]) fail_open(names, ErrorCode::kFileAlreadyOpen);
  if (record_length != kDefaultRecordLength && record_length < 1)
    fail_open(names, ErrorCode::kIllegalFunctionCall);
  return record_length != kDefaultRecordLength ? record_length
         : mode == Mode::kRecords              ? kDefaultRecordsLength
                                               : kTextBufferSize;
}

// An output open does what the plan of its name says (files/output_plan.h).
void open_output(const Bytes& name, int channel, int record_length) {
  if (name.empty()) fail_open({name, "", ""}, ErrorCode::kBadFileNameOrNumber);
  const OutputPlan plan = plan_output(name);
  const Names names{name, plan.context.resolved_name, plan.context.host_path};
  const int length = checked_length(names, channel, Mode::kOutput, record_length);
  if (plan.device == nullptr) {
    for (const auto& open : channels) {
      if (open && open->device == nullptr && open->names.resolved == names.resolved)
        fail_open(names, ErrorCode::kFileAlreadyOpen);
    }
  }
  if (plan.refusal) raise(*plan.refusal, plan.context);
  if (plan.device != nullptr) {
    open_device(*plan.device, name, channel, Mode::kOutput, length);
    return;
  }
  open_output_file(channel, plan, names);
}

void open_named(const Bytes& name, int channel, Mode mode, int record_length,
                std::int32_t listing_record = 0) {
  if (mode == Mode::kOutput) {
    open_output(name, channel, record_length);
    return;
  }
  Names names{name, "", ""};
  if (name.empty()) fail_open(names, ErrorCode::kBadFileNameOrNumber);
  const Device* device = classify_name(name);
  HostView* view = nullptr;
  Located where;
  if (device == nullptr) {
    view = &current_host_view();
    // A listing that the read-ahead holds for this record, under this name.
    const Prefetched* got = read_ahead && mode == Mode::kInput && listing_record > 0
                                ? read_ahead->take_listing(listing_record, name)
                                : nullptr;
    if (got != nullptr && got->has_listing) {
      names.resolved = got->resolved;
      checked_length(names, channel, mode, record_length);
      take_prefetched(channel, *got, names);
      return;
    }
    where = locate_name(name, view->drives.state);
    names.resolved = where.resolved;
  }
  // The channel's checks come between the name's errors and the host's.
  const int length = checked_length(names, channel, mode, record_length);
  if (device != nullptr) {
    open_device(*device, name, channel, mode, length);
    return;
  }
  const NameLookup lookup{host(), view->drives, &view->directories, mode == Mode::kInput};
  locate_on_host(where, lookup);
  // A drive that does not exist (Q:\FILE.LST) reaches no file system.
  if (!where.host_path) refuse_missing_drive(where, name, false);
  names.host_path = *where.host_path;
  open_for_reading(channel, mode, length, names, where, lookup);
}

// --- Reading ---------------------------------------------------------------------------------

// The next byte of an input channel, or kNoByte at the end of the data.
int take_byte(FileChannel& c) {
  if (!c.data_remains) return kNoByte;
  if (c.index == c.fill && c.end_read) {
    c.data_remains = false;
    return kNoByte;
  }
  if (c.index == c.fill) {
    const long n = host().read(c.handle, c.buffer.get(), static_cast<std::size_t>(c.buffer_size));
    if (n < 0) {
      const int error = static_cast<int>(-n);
      fail(c.names, Operation::kRead, transfer_error(error, c.character_device), error);
    }
    if (n == 0) {
      c.data_remains = false;
      return kNoByte;
    }
    c.fill = static_cast<std::int32_t>(n);
    c.index = 0;
  }
  const std::uint8_t b = c.buffer[static_cast<std::size_t>(c.index)];
  if (b == kEndOfData && !c.character_device) {
    // The Ctrl-Z stays the next byte of the buffer; nothing after it is ever read.
    c.data_remains = false;
    return kNoByte;
  }
  ++c.index;
  return b;
}

// The byte just taken is taken again by the next read.
void put_back(FileChannel& c) {
  --c.index;
}

// A read that fails after the file has shown line feeds and no carriage return: the file was
// very likely saved with line feeds alone, and read as one line.
[[noreturn]] void fail_read(const FileChannel& c, ErrorCode code) {
  ErrorContext context = context_of(c.names, Operation::kRead);
  context.line_feeds_alone = c.ends.lone_line_feed && !c.ends.carriage_return;
  raise(code, std::move(context));
}

void store(const FileChannel& c, Bytes& line, int b) {
  if (line.size() >= kLongestLine) fail_read(c, ErrorCode::kIllegalFunctionCall);
  try {
    line.push_back(static_cast<char>(b));
  } catch (const std::bad_alloc&) {
    fail(c.names, Operation::kRead, ErrorCode::kOutOfStringSpace);
  }
}

// Takes the bytes that follow in the buffer up to the next one that needs a rule of its own,
// all at once: the plain text of a line is most of what is read.
void take_ordinary_run(FileChannel& c, Bytes& line) {
  if (!c.data_remains) return;
  const std::uint8_t* buffer = c.buffer.get();
  const std::uint8_t* stop = find_text_stop(buffer + c.index, buffer + c.fill, !c.character_device);
  const auto end = static_cast<int>(stop - buffer);
  const auto count = static_cast<std::size_t>(end - c.index);
  if (line.size() + count > kLongestLine) fail_read(c, ErrorCode::kIllegalFunctionCall);
  try {
    line.append(reinterpret_cast<const char*>(buffer + c.index), count);
  } catch (const std::bad_alloc&) {
    fail(c.names, Operation::kRead, ErrorCode::kOutOfStringSpace);
  }
  c.index = end;
}

// The plain lines that follow in the block, as read_line_view hands out its common line: plain
// text up to a CR, with the byte after the CR in the block too. Stops at the first line that
// is not one, which the next read takes by the full rules, and never reads from the host.
std::size_t take_plain_lines(FileChannel& c, std::span<std::string_view> lines) {
  if (c.mode != Mode::kInput || c.device != nullptr || !c.data_remains) return 0;
  const std::uint8_t* buffer = c.buffer.get();
  const std::uint8_t* start = buffer + c.index;
  const std::uint8_t* end = buffer + c.fill;
  const bool sub_ends_data = !c.character_device;
  std::size_t count = 0;
  while (count < lines.size()) {
    // A Ctrl-Z at the start is a stop as well: the end of the data is the next read's.
    const std::uint8_t* stop = find_text_stop(start, end, sub_ends_data);
    const auto length = static_cast<std::size_t>(stop - start);
    if (end - stop < 2 || *stop != kCarriageReturn || length > kLongestLine) break;
    lines[count++] = {reinterpret_cast<const char*>(start), length};
    start = stop + 1 + (stop[1] == kLineFeed ? 1 : 0);
  }
  if (count > 0) {
    c.index = static_cast<int>(start - buffer);
    c.ends.carriage_return = true;
  }
  return count;
}

}  // namespace

void open_channel(const Bytes& name, int channel, Mode mode, int record_length) {
  open_named(name, channel, mode, record_length);
}

void open_records_read_only(const Bytes& name, int channel, int record_length) {
  open_named(name, channel, Mode::kRecords, record_length);
}

void open_listing(const Bytes& name, int channel, std::int32_t record) {
  open_named(name, channel, Mode::kInput, kDefaultRecordLength, record);
}

std::optional<TalliedListing> take_tallied_listing(const Bytes& name, int channel,
                                                   std::int32_t record) {
  if (!read_ahead || name.empty()) return std::nullopt;
  current_host_view();  // as an open: the read-ahead stops if the host is no longer the same
  if (!read_ahead) return std::nullopt;
  const Prefetched* got = read_ahead->take_listing(record, name);
  if (got == nullptr || !got->has_totals) return std::nullopt;
  // The checks of an open, with what an open knows at them: the host path is not yet looked up.
  const Names names{name, got->resolved, ""};
  checked_length(names, channel, Mode::kInput, kDefaultRecordLength);
  return TalliedListing{got->totals, LineEnds{got->carriage_return, false}};
}

InputLook locate_input(const Bytes& name) {
  InputLook look;
  look.where.device = classify_name(name);
  if (look.where.device != nullptr) return look;
  HostView& view = current_host_view();
  const NameLookup lookup{host(), view.drives, &view.directories, true};
  look.where = locate(name, lookup);
  if (!look.where.host_path) return look;
  HostStat st;
  if (stat_located(look.where, lookup, &st) == 0) look.found = st;
  return look;
}

void start_read_ahead(int records_channel, std::int32_t first, std::int32_t last,
                      ListingNameOf name_of, LineTallyOf tally_of) {
  stop_read_ahead();
  const ReadAheadMode& mode = files_state().read_ahead_mode;
  const std::unique_ptr<HostView>& view = files_state().host_view;
  if (!read_ahead_allowed(mode)) return;
  const int workers = mode.how == ReadAheadMode::How::kByCores   ? read_ahead_workers()
                      : mode.how == ReadAheadMode::How::kThreads ? mode.threads
                                                                 : 0;
  const bool stepped = mode.how == ReadAheadMode::How::kStepped;
  if ((workers < 1 && !stepped) || first > last || first < 1 || last > ReadAhead::kMostRecords ||
      !valid_channel(records_channel) || !channels[records_channel] ||
      channels[records_channel]->mode != Mode::kRecords ||
      channels[records_channel]->device != nullptr || !view) {
    return;
  }
  const FileChannel& records = *channels[records_channel];
  try {
    read_ahead = std::make_unique<ReadAhead>(ReadAhead::Given{
        .host = mode.host != nullptr ? *mode.host : host(),
        .records_handle = records.handle,
        .record_length = records.record_length,
        .first = first,
        .last = last,
        .drives = view->drives,
        .directories = view->directories,
        .name_of = std::move(name_of),
        .tally_of = std::move(tally_of),
        .workers = workers,
        .steps_at_take = stepped,
    });
    read_ahead_channel = records_channel;
  } catch (const std::bad_alloc&) {
    read_ahead.reset();  // the run reads every listing itself
  } catch (const std::system_error&) {
    read_ahead.reset();  // no thread to be had
  }
}

void stop_read_ahead() {
  read_ahead.reset();
  read_ahead_channel = 0;
}

FilesState::FilesState() = default;
// The channels go first: a channel's destructor gives its block to the spare, here.
FilesState::~FilesState() {
  read_ahead.reset();
  for (std::unique_ptr<FileChannel>& c : channels) c.reset();
}

FilesState& files_state() {
  static FilesState state;
  return state;
}

void reset_files_state() {
  FilesState& state = files_state();
  stop_read_ahead();  // its workers look at the host view
  for (std::unique_ptr<FileChannel>& c : state.channels) c.reset();
  state.host_view.reset();
  state.spare_block.reset();
  state.directory_flush_skipped = false;
}

ScopedReadAheadMode::ScopedReadAheadMode(ReadAheadMode mode)
    : previous_(files_state().read_ahead_mode) {
  files_state().read_ahead_mode = mode;
}

ScopedReadAheadMode::~ScopedReadAheadMode() {
  files_state().read_ahead_mode = previous_;
}

bool end_of_file(int channel) {
  FileChannel& c = open_channel_or_raise(channel, Operation::kRead);
  if (c.writes) fail(c.names, Operation::kRead, ErrorCode::kBadFileMode);
  if (c.mode == Mode::kRecords) return !c.data_remains;
  if (take_byte(c) == kNoByte) return true;
  put_back(c);
  return false;
}

std::string_view read_line_view(int channel) {
  FileChannel& c = open_channel_or_raise(channel, Operation::kRead);
  if (c.mode != Mode::kInput) fail(c.names, Operation::kRead, ErrorCode::kInputPastEndOfFile);
  int b = take_byte(c);
  if (b == kNoByte) fail_read(c, ErrorCode::kInputPastEndOfFile);
  put_back(c);
  const bool device = c.device != nullptr;
  if (!device) {
    // The common line, plain text up to a CR with the byte after it in the same block, is
    // handed out where it stands. Anything else takes the byte-by-byte rules below.
    const std::uint8_t* buffer = c.buffer.get();
    const std::uint8_t* start = buffer + c.index;
    const std::uint8_t* end = buffer + c.fill;
    const std::uint8_t* stop = find_text_stop(start, end, !c.character_device);
    const auto length = static_cast<std::size_t>(stop - start);
    if (end - stop >= 2 && *stop == kCarriageReturn && length <= kLongestLine) {
      c.index = static_cast<int>(stop + 1 - buffer) + (stop[1] == kLineFeed ? 1 : 0);
      c.ends.carriage_return = true;
      return {reinterpret_cast<const char*>(start), length};
    }
  }
  b = take_byte(c);
  Bytes& line = c.line;
  line.clear();
  for (;;) {
    if (b == kNoByte) return line;
    if (b == kCarriageReturn) {
      c.ends.carriage_return = true;
      if (!device) {
        const int next = take_byte(c);
        if (next != kNoByte && next != kLineFeed) put_back(c);
      }
      return line;
    }
    if (b == kLineFeed) {
      // A lone line feed stays in the line, with the line feeds after it and one carriage
      // return that follows them directly.
      c.ends.lone_line_feed = true;
      store(c, line, b);
      b = take_byte(c);
      while (b == kLineFeed) {
        store(c, line, b);
        b = take_byte(c);
      }
      if (b == kCarriageReturn) {
        c.ends.carriage_return = true;
        store(c, line, b);
        b = take_byte(c);
      }
      continue;
    }
    if (b != kNul) store(c, line, b);
    take_ordinary_run(c, line);
    b = take_byte(c);
  }
}

std::size_t read_line_views(int channel, std::span<std::string_view> lines) {
  if (end_of_file(channel)) return 0;
  lines[0] = read_line_view(channel);
  return 1 + take_plain_lines(*channels[channel], lines.subspan(1));
}

Bytes read_line(int channel) {
  const std::string_view line = read_line_view(channel);
  try {
    return Bytes(line);
  } catch (const std::bad_alloc&) {
    fail(channels[channel]->names, Operation::kRead, ErrorCode::kOutOfStringSpace);
  }
}

LineEnds line_ends_seen(int channel) {
  return open_channel_or_raise(channel, Operation::kRead).ends;
}

void text_write(int channel, const Bytes& bytes, bool end_line) {
  FileChannel& c = open_channel_or_raise(channel, Operation::kWrite);
  if (!c.writes) fail(c.names, Operation::kWrite, ErrorCode::kBadFileMode);
  // No line width: a write never starts a new line of its own.
  if (c.character_device) {
    for (const char b : bytes) put_byte(channel, c, static_cast<std::uint8_t>(b));
  } else {
    // Whole runs into the buffer; a full buffer is written out before the next byte goes in.
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (c.index == c.buffer_size) write_out_or_raise(channel, c);
      const std::size_t room = static_cast<std::size_t>(c.buffer_size - c.index);
      const std::size_t count = std::min(room, bytes.size() - done);
      std::memcpy(c.buffer.get() + c.index, bytes.data() + done, count);
      c.index += static_cast<int>(count);
      done += count;
    }
  }
  if (end_line) {
    for (const char b : line_end(c)) put_byte(channel, c, static_cast<std::uint8_t>(b));
  }
  if (c.character_device) write_out_or_raise(channel, c);
}

void read_record(int channel, std::int32_t record, std::uint8_t* dest, int length) {
  FileChannel& c = open_channel_or_raise(channel, Operation::kRead);
  const auto refuse = [&](ErrorCode code) { fail(c.names, Operation::kRead, code); };
  if (record < 1) refuse(ErrorCode::kBadRecordNumber);
  if (c.mode != Mode::kRecords || c.writes) refuse(ErrorCode::kBadFileMode);
  if (length > c.record_length) refuse(ErrorCode::kBadRecordLength);
  if (length < 0) refuse(ErrorCode::kIllegalFunctionCall);
  const std::uint64_t position =
      static_cast<std::uint64_t>(record - 1) * static_cast<std::uint64_t>(c.record_length);
  if (position > 0xFFFFFFFFu) refuse(ErrorCode::kBadRecordNumber);  // positions are 32 bits
  if (read_ahead && channel == read_ahead_channel) {
    if (!read_ahead->in_turn(record)) {
      stop_read_ahead();
    } else if (read_ahead->take_record(record, dest, length)) {
      return;
    }
  }
  auto want = static_cast<std::size_t>(length);
  std::size_t got = 0;
  while (got < want) {
    const long n =
        host().pread(c.handle, dest + got, want - got, static_cast<std::int64_t>(position + got));
    if (n < 0) {
      const int error = static_cast<int>(-n);
      fail(c.names, Operation::kRead, transfer_error(error, c.character_device), error);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < want) {
    std::memset(dest + got, kNul, want - got);
    c.data_remains = false;
  }
}

std::int32_t file_length(int channel) {
  FileChannel& c = open_channel_or_raise(channel, Operation::kRead);
  if (c.writes) write_out_or_raise(channel, c);
  if (c.length_read_ahead >= 0)
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(c.length_read_ahead));
  HostStat st;
  const int r = host().fstat(c.handle, &st);
  if (r < 0) fail(c.names, Operation::kRead, transfer_error(-r, c.character_device), -r);
  // The length is a 32-bit value, as the file system gives it.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(st.size));
}

void close_channels(std::initializer_list<int> list) {
  for (auto it = std::rbegin(list); it != std::rend(list); ++it) {
    if (valid_channel(*it) && channels[*it]) close_one(*it, true);
  }
}

void close_all() {
  for (int channel = kLastChannel; channel >= kFirstChannel; --channel) {
    if (channels[channel]) close_one(channel, true);
  }
}

void abandon_all() {
  for (int channel = kLastChannel; channel >= kFirstChannel; --channel) {
    if (channels[channel]) close_one(channel, false);
  }
}

void remove_temporary_files_on_signal() noexcept {
  remove_replacement_files_on_signal();
}

}  // namespace veskar
