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

#include "base/error.h"
#include "files/channel.h"
#include "files/commit_lock.h"
#include "files/devices.h"
#include "files/files_state.h"
#include "files/host.h"
#include "files/host_view.h"
#include "files/in_place.h"
#include "files/locate.h"
#include "files/names.h"
#include "files/outcomes.h"
#include "files/output_open.h"
#include "files/read_ahead.h"
#include "files/replacement.h"
#include "files/text_input.h"
#include "files/text_scan.h"

namespace veskar {

// What an input open names its file with, kept for its room (Files::open_names).
struct OpenNames {
  Names names;
  Located where;
  std::string host_path_room;  // the storage of the last open's host path
};

namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;  // channel numbers 1 to 255 are valid
static_assert(kLastChannel < kReplacementSlots);
static_assert(kLastChannel < Files::kChannels);

bool valid_channel(int channel) {
  return channel >= kFirstChannel && channel <= kLastChannel;
}

FileChannel& open_channel_or_raise(Files& files, int channel, Operation operation) {
  if (!valid_channel(channel) || !files.channels[channel])
    fail({}, operation, ErrorCode::kBadFileNameOrNumber);
  return *files.channels[channel];
}

// Whether the reads of a channel may wait on something outside the board: an input channel on a
// FIFO or a device, whose other end (a user at the console, a program) takes its time.
bool waits_outside(const FileChannel& c) {
  return c.mode == Mode::kInput && (c.device != nullptr || c.length_at_open < 0);
}

// The run has waited on something outside the board, during which anything on the board may have
// changed: what was read before the wait is dropped, so that everything after it is read as if in
// its turn. The read-ahead's listings and records, the records that a records channel read in a
// batch, the listings' directory held open and the directories' listings are all had again.
// Nothing of this is done on a board with no FIFO or device: its speed is what it is without.
void after_wait(Files& files) {
  files.read_ahead.pause();
  for (const std::unique_ptr<FileChannel>& c : files.channels) {
    if (c && c->mode == Mode::kRecords) c->records_fill = 0;
  }
  files.listing_directory.release(files.host);
  if (files.host_view) files.host_view->directories.forget();
}

// The channel holds its FileChannel from here on: the one place a channel is taken. An open that
// may have waited (a FIFO's waits for its other end) has that wait behind it here.
void install(Files& files, int channel, std::unique_ptr<FileChannel> taken) {
  const bool waited = waits_outside(*taken);
  files.channels[channel] = std::move(taken);
  if (waited) after_wait(files);
}

// --- Closing ---------------------------------------------------------------------------------

// A commit's failure, with the holder of the lock that it waited for in vain.
[[noreturn]] void fail_commit(const Files& files, const Names& names, int r) {
  ErrorContext context = context_of(names, Operation::kClose, -r, commit_failure_cause(r));
  if (r == kCommitLockHeld) context.lock_holder = files.commit_lock_holder;
  raise(transfer_error(-r, false), std::move(context));
}

// Closes one open channel. With commit, an output channel is written out and a replacement
// committed; without, a replacement is abandoned. Either way the channel is free afterwards,
// also when an error is raised.
void close_one(Files& files, int channel, bool commit) {
  if (files.read_ahead.reads(channel)) files.read_ahead.stop();
  FileChannel& c = *files.channels[channel];
  // The reads of such a channel end at its close, and with them the wait.
  if (waits_outside(c)) after_wait(files);
  if ((c.replacement || c.in_place) && !commit) {
    free_uncommitted(std::move(files.channels[channel]));
    return;
  }
  // A failing channel is freed before its error goes on to the error stop.
  if (c.writes) {
    if (const std::optional<WriteFault> fault = write_out(c))
      raise_write_fault(files.channels[channel], *fault, true);
  }
  std::unique_ptr<FileChannel> freed = std::move(files.channels[channel]);
  if (freed->replacement) {
    // Any failure leaves nothing to abandon: before the rename the temporary file is removed.
    const int r = freed->replacement->commit(freed->handle);
    if (r < 0) fail_commit(files, freed->names, r);
    return;
  }
  if (freed->in_place) {
    // Nothing is left to abandon either: the target has the new bytes or, short of a failure
    // during the copy itself, its old ones.
    const int r = freed->in_place->commit(freed->handle);
    if (r < 0) fail_commit(files, freed->names, r);
    return;
  }
  if (freed->owns_handle) {
    const int r = files.host.close(freed->handle);
    if (r < 0)
      fail(freed->names, Operation::kClose,
           transfer_error(-r, freed->character_device, freed->printer()), -r);
  }
  keep_spare_channel(std::move(freed));
}

// --- Opening ---------------------------------------------------------------------------------

// Input opens and the records open, which only reads: the database is never written, and
// opening it for writing would fail on a read-only board for no gain.
// An input open (a run opens one listing after another) tries the name's last component as
// spelt first, its directory not yet listed: when that spelling is missing, the directory's
// listing gives the one to open. A listing is opened in the directory of the last one, held
// open (files/held_directory.h).
std::unique_ptr<FileChannel> open_for_reading(Files& files, Mode mode, int record_length,
                                              Names& names, Located& where,
                                              const NameLookup& lookup, OpenFrom from) {
  const auto open = [&] {
    constexpr int kFlags = O_RDONLY | O_NOCTTY;
    return from == OpenFrom::kListingDirectory
               ? files.listing_directory.open_file(files.host, names.host_path, kFlags)
               : files.host.open(names.host_path, kFlags, 0);
  };
  int fd = open();
  if (fd == -ENOENT && respell(where, lookup)) {
    names.host_path = *where.host_path;
    fd = open();
  }
  if (fd < 0)
    fail_open(names, open_error(failure_at(files.host, -fd, names.host_path), false), -fd);
  return finish_file_open(files, fd, mode, record_length, names);
}

// An output open does what the plan of its name says (files/output_plan.h).
void open_output(Files& files, const Bytes& name, int channel, int record_length) {
  if (name.empty()) fail_open({name, "", ""}, ErrorCode::kBadFileNameOrNumber);
  const OutputPlan plan = plan_output(files.host, name);
  const Names names{name, plan.context.resolved_name, plan.context.host_path,
                    plan.context.default_drive_c};
  const int length = checked_length(files, names, channel, Mode::kOutput, record_length);
  if (plan.device == nullptr) {
    for (const auto& open : files.channels) {
      if (open && open->device == nullptr && open->names.resolved == names.resolved)
        fail_open(names, ErrorCode::kFileAlreadyOpen);
    }
  }
  if (plan.refusal) raise(*plan.refusal, plan.context);
  if (plan.device != nullptr) {
    install(files, channel, open_device(files, *plan.device, name, Mode::kOutput, length));
    return;
  }
  install(files, channel, open_output_file(files, channel, plan, names));
}

void open_named(Files& files, const Bytes& name, int channel, Mode mode, int record_length,
                OpenFrom from = OpenFrom::kHostPath) {
  if (mode == Mode::kOutput) {
    open_output(files, name, channel, record_length);
    return;
  }
  // Made anew, in the room of the last open's (files_state.h).
  OpenNames& kept = *files.open_names;
  Names& names = kept.names;
  Located& where = kept.where;
  if (where.host_path) kept.host_path_room = std::move(*where.host_path);
  names.given.assign(name);
  names.resolved.clear();
  names.host_path.clear();
  names.default_drive_c = false;
  if (name.empty()) fail_open(names, ErrorCode::kBadFileNameOrNumber);
  const Device* device = classify_name(name);
  HostView* view = nullptr;
  if (device == nullptr) {
    view = &current_host_view(files);
    locate_name_into(where, name, view->drives.state);
    names.resolved = where.resolved;
  }
  // The channel's checks come between the name's errors and the host's.
  const int length = checked_length(files, names, channel, mode, record_length);
  if (device != nullptr) {
    install(files, channel, open_device(files, *device, name, mode, length));
    return;
  }
  const NameLookup lookup{files.host, view->drives, &view->directories, mode == Mode::kInput};
  locate_on_host(where, lookup, std::move(kept.host_path_room));
  // A drive that does not exist (Q:\FILE.LST) reaches no file system.
  if (!where.host_path) refuse_missing_drive(where, name, false);
  names.host_path = *where.host_path;
  names.default_drive_c = where.default_drive_c;
  install(files, channel, open_for_reading(files, mode, length, names, where, lookup, from));
}

// --- Reading ---------------------------------------------------------------------------------

}  // namespace

int checked_length(Files& files, const Names& names, int channel, Mode mode, int record_length) {
  if (!valid_channel(channel)) fail_open(names, ErrorCode::kBadFileNameOrNumber);
  if (files.channels[channel]) fail_open(names, ErrorCode::kFileAlreadyOpen);
  if (record_length != kRecordLengthNotGiven && record_length < 1)
    fail_open(names, ErrorCode::kIllegalFunctionCall);
  return record_length != kRecordLengthNotGiven ? record_length
         : mode == Mode::kRecords               ? kDefaultRecordsLength
                                                : kTextBufferSize;
}

void open_channel(Files& files, const Bytes& name, int channel, Mode mode, int record_length,
                  OpenFrom from) {
  open_named(files, name, channel, mode, record_length, from);
}

void open_records_read_only(Files& files, const Bytes& name, int channel, int record_length) {
  open_named(files, name, channel, Mode::kRecords, record_length);
}

InputLook locate_input(Files& files, const Bytes& name, OpenFrom from) {
  InputLook look;
  look.where.device = classify_name(name);
  if (look.where.device != nullptr) return look;
  HostView& view = current_host_view(files);
  const NameLookup lookup{files.host, view.drives, &view.directories, true};
  look.where = locate(name, lookup);
  if (!look.where.host_path) return look;
  HostStat st;
  HeldDirectory* through = from == OpenFrom::kListingDirectory ? &files.listing_directory : nullptr;
  if (stat_located(look.where, lookup, &st, through) == 0) look.found = st;
  return look;
}

Files::Files(Host& host, ReadAheadMode mode)
    : host(host),
      read_ahead(*this),
      open_names(std::make_unique<OpenNames>()),
      read_ahead_mode(mode) {}
// The channels go first: a channel's destructor gives its block to the spare, here.
Files::~Files() {
  read_ahead.stop();
  for (std::unique_ptr<FileChannel>& c : channels) c.reset();
  spare_channel.reset();
}

void Files::reset() {
  read_ahead.stop();  // its workers look at the host view
  for (std::unique_ptr<FileChannel>& c : channels) c.reset();
  spare_channel.reset();
  *open_names = OpenNames{};
  host_view.reset();
  listing_directory.drop();
  spare_block.reset();
  directory_flush_skipped = false;
  commit_lock_holder = LockHolder{};
  temporary_counter = 0;
  spill_counter = 0;
}

bool end_of_file(Files& files, int channel) {
  FileChannel& c = open_channel_or_raise(files, channel, Operation::kRead);
  return at_end_of_data(c);
}

std::string_view read_line_view(Files& files, int channel) {
  FileChannel& c = open_channel_or_raise(files, channel, Operation::kRead);
  return next_line_view(c);
}

std::size_t read_lines(Files& files, int channel, std::span<std::string_view> lines) {
  return next_lines(open_channel_or_raise(files, channel, Operation::kRead), lines);
}

Bytes read_line(Files& files, int channel) {
  const std::string_view line = read_line_view(files, channel);
  try {
    return Bytes(line);
  } catch (const std::bad_alloc&) {
    fail(files.channels[channel]->names, Operation::kRead, ErrorCode::kOutOfStringSpace);
  }
}

LineEnds line_ends_seen(Files& files, int channel) {
  return open_channel_or_raise(files, channel, Operation::kRead).ends;
}

void text_write(Files& files, int channel, const Bytes& bytes, bool end_line) {
  FileChannel& c = open_channel_or_raise(files, channel, Operation::kWrite);
  if (!c.writes) fail(c.names, Operation::kWrite, ErrorCode::kBadFileMode);
  // No line width: a write never starts a new line of its own.
  if (c.character_device) {
    for (const char b : bytes) put_byte(files.channels[channel], static_cast<std::uint8_t>(b));
    if (end_line) {
      for (const char b : line_end(c))
        put_byte(files.channels[channel], static_cast<std::uint8_t>(b));
    }
    write_out_or_raise(files.channels[channel]);
    return;
  }
  // Whole runs into the buffer, the line end too; a full buffer is written out before the next
  // byte goes in.
  const auto put_run = [&](std::string_view run) {
    std::size_t done = 0;
    while (done < run.size()) {
      if (c.index == c.buffer_size) write_out_or_raise(files.channels[channel]);
      const std::size_t room = static_cast<std::size_t>(c.buffer_size - c.index);
      const std::size_t count = std::min(room, run.size() - done);
      std::memcpy(c.buffer.get() + c.index, run.data() + done, count);
      c.index += static_cast<int>(count);
      done += count;
    }
  };
  put_run(bytes);
  if (end_line) put_run(line_end(c));
}

void read_record(Files& files, int channel, std::int32_t record, std::uint8_t* dest, int length) {
  FileChannel& c = open_channel_or_raise(files, channel, Operation::kRead);
  const auto refuse = [&](ErrorCode code) { fail(c.names, Operation::kRead, code); };
  if (record < 1) refuse(ErrorCode::kBadRecordNumber);
  if (c.mode != Mode::kRecords || c.writes) refuse(ErrorCode::kBadFileMode);
  if (length > c.record_length) refuse(ErrorCode::kBadRecordLength);
  if (length < 0) refuse(ErrorCode::kIllegalFunctionCall);
  const std::uint64_t position =
      static_cast<std::uint64_t>(record - 1) * static_cast<std::uint64_t>(c.record_length);
  if (position > 0xFFFFFFFFu) refuse(ErrorCode::kBadRecordNumber);  // positions are 32 bits
  const bool ahead = files.read_ahead.reads(channel);
  if (ahead && files.read_ahead.take_record(record, dest, length)) return;
  auto want = static_cast<std::size_t>(length);
  std::size_t got = 0;
  // While the read-ahead runs it reads the records in batches of its own, and the run reads
  // only one that it comes to first: a batch of the run's would mostly be read twice.
  const bool batched = c.length_at_open >= 0 && !ahead && !c.records_alone;
  if (batched && !c.records) {
    c.records.reset(new (std::nothrow)
                        std::uint8_t[kRecordsBatch * static_cast<std::size_t>(c.record_length)]);
  }
  bool from_batch = batched && c.records;
  while (got < want) {
    const std::uint64_t at = position + got;
    std::uint8_t* into = dest + got;
    std::size_t asked = want - got;
    if (from_batch) {
      // What the batch holds from here; a record that it does not hold (whole) starts the next
      // batch, so that the read that fails is the read of this record.
      if (at >= c.records_start && at < c.records_start + c.records_fill) {
        const std::size_t from = static_cast<std::size_t>(at - c.records_start);
        const std::size_t count = std::min(want - got, c.records_fill - from);
        std::memcpy(into, c.records.get() + from, count);
        got += count;
        continue;
      }
      into = c.records.get();
      asked = kRecordsBatch * static_cast<std::size_t>(c.record_length);
    }
    const long n = files.host.pread(c.handle, into, asked, static_cast<std::int64_t>(at));
    if (n < 0 && from_batch) {
      // The bad place may lie in a later record: this one is read again alone, and so is every
      // record after it.
      c.records_alone = true;
      c.records.reset();
      c.records_fill = 0;
      from_batch = false;
      continue;
    }
    if (n < 0) {
      const int error = static_cast<int>(-n);
      fail(c.names, Operation::kRead, transfer_error(error, c.character_device), error);
    }
    if (n == 0) break;
    if (from_batch) {
      c.records_start = at;
      c.records_fill = static_cast<std::size_t>(n);
    } else {
      got += static_cast<std::size_t>(n);
    }
  }
  if (got < want) {
    std::memset(dest + got, kNul, want - got);
    c.data_remains = false;
  }
}

std::int32_t file_length(Files& files, int channel) {
  FileChannel& c = open_channel_or_raise(files, channel, Operation::kRead);
  if (c.writes) write_out_or_raise(files.channels[channel]);
  // A file only read has the length that its open gave: the run already has the answer.
  if (c.length_at_open >= 0 && !c.writes)
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(c.length_at_open));
  HostStat st;
  const int r = files.host.fstat(c.handle, &st);
  if (r < 0) fail(c.names, Operation::kRead, transfer_error(-r, c.character_device), -r);
  // The length is a 32-bit value, as the file system gives it.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(st.size));
}

void close_channels(Files& files, std::initializer_list<int> list) {
  for (auto it = std::rbegin(list); it != std::rend(list); ++it) {
    if (valid_channel(*it) && files.channels[*it]) close_one(files, *it, true);
  }
}

void close_all(Files& files) {
  // No listing's directory stays held: the commit has every descriptor to itself.
  files.listing_directory.release(files.host);
  for (int channel = kLastChannel; channel >= kFirstChannel; --channel) {
    if (files.channels[channel]) close_one(files, channel, true);
  }
}

void abandon_all(Files& files) {
  files.listing_directory.release(files.host);
  for (int channel = kLastChannel; channel >= kFirstChannel; --channel) {
    if (files.channels[channel]) close_one(files, channel, false);
  }
}

void remove_temporary_files_on_signal() noexcept {
  remove_replacement_files_on_signal();
}

}  // namespace veskar
