// A channel's file or device, as the pieces of the files layer share it; channels.h is the
// public face, and nothing outside src/files includes this. Every failure raises its numbered
// error with the channel's Names as its context (fail, fail_open); nothing here prints or exits.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "files/channels.h"
#include "files/devices.h"
#include "files/files_state.h"
#include "files/host.h"
#include "files/in_place.h"
#include "files/read_ahead.h"
#include "files/replacement.h"
#include "text/bytes.h"

namespace veskar {

constexpr int kTextBufferSize = 512;  // input and output move blocks of 512 bytes
// kRegularFileBlock (files/read_ahead.h): but a regular file is read in big blocks.
constexpr int kDefaultRecordsLength = 128;     // a records open without a length
constexpr int kCharacterDeviceBufferSize = 1;  // a character device moves byte by byte
constexpr int kRecordsBatch = 64;              // records read at a time from a regular file
// kLongestLine (files/text_scan.h): the last chunk of a line is joined with one byte more,
// so 32767 bytes cannot be read.

// What a diagnostic says of the file: the name as the run gave it, as the name rules resolved
// it (empty for a device), and the host path it reached (empty when none).
struct Names {
  Bytes given;
  Bytes resolved;
  std::string host_path;
  bool default_drive_c = false;  // the host path is on C: as the host's root (locate.h)
};

// The checks of the channel and the record length, in the order that every open makes them:
// error 52 for a channel out of range, 55 for one already open, 5 for a length below 1. Gives
// the channel's record length, the mode's own when none is given.
int checked_length(Files& files, const Names& names, int channel, Mode mode, int record_length);

// What a channel record holds but the room that it keeps from one channel to the next (its line
// and its names) and what commits it: made anew as a whole when a closed channel's record is kept
// for the next (keep_spare_channel).
struct ChannelState {
  // The state that made it, whose Host its calls go through (set by new_channel).
  Files* owner = nullptr;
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
  bool end_read = false;  // nothing follows the buffer: the file has been read to the length
                          // its open gave, or the listing was read to its end ahead of its turn
  // A regular file read as input or records: the length that its open's fstat gave (for a
  // listing read ahead, the worker's, and the channel has no handle); -1 for anything else.
  // An input file is read to this length and no further, so a file that grows after its open
  // is read as it stood then, and the end needs no read of its own.
  std::int64_t length_at_open = -1;
  std::int64_t read_so_far = 0;  // the bytes of an input file read from the host
  std::unique_ptr<std::uint8_t[]> buffer;
  // A regular records file is read many records at a time: the bytes from records_start that
  // the last read gave. Each record is still read in its turn from here. A read of many that
  // fails is made again for the one record alone, and every record after it is read alone,
  // so that a bad place in the file is met by the read of the record that holds it. A wait on
  // something outside the board (a FIFO or device listing read) empties the batch: the records
  // after it are read after it.
  std::unique_ptr<std::uint8_t[]> records;
  std::uint64_t records_start = 0;
  std::size_t records_fill = 0;
  bool records_alone = false;
  LineEnds ends;
};

// A channel's file or device: its handle or device, its block, the line ends its reads have
// met, its names for diagnostics and, for an output file, the replacement or the in-place write
// that its close commits. Held by the channel table of the run's state (files_state.h): the
// openers (channels.cc, output_open.cc) make one and give it to the table, which alone installs
// it; the reads of text (text_input.h) and the writes here act on it.
struct FileChannel : ChannelState {
  FileChannel() = default;
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;
  // The big block goes to the owner's spare block.
  ~FileChannel() {
    if (owner != nullptr && buffer_size == kRegularFileBlock && !owner->spare_block)
      owner->spare_block = std::move(buffer);
  }
  // A printer port (LPT1: to LPT3:), whose full device is its paper run out.
  bool printer() const { return device != nullptr && device->printer(); }

  // A line that cannot be handed out as it stands in the buffer (it runs past the block, or
  // holds a NUL or a lone LF) is put together here; kept, so that its room is taken once.
  Bytes line;
  Names names;
  // Set while the bytes go to a temporary file that the commit renames over the target.
  std::optional<Replacement> replacement;
  // Set while the bytes wait in a spill file that the commit copies over the target.
  std::optional<InPlaceWrite> in_place;
};

ErrorContext context_of(const Names& names, Operation operation, int host_errno = 0,
                        Cause cause = Cause::kNone);
[[noreturn]] void fail(const Names& names, Operation operation, ErrorCode code, int host_errno = 0,
                       Cause cause = Cause::kNone);
[[noreturn]] void fail_open(const Names& names, ErrorCode code, int host_errno = 0,
                            Cause cause = Cause::kNone);

// Gives the descriptor back when the open cannot finish.
struct HandleGuard {
  Host& host;
  int fd;
  bool owned;
  ~HandleGuard() {
    if (fd >= 0 && owned) host.close(fd);
  }
  int release() {
    const int r = fd;
    fd = -1;
    return r;
  }
};

// A channel record with its block: the spare block for a regular file's big one when there is
// one, and the spare record when there is one. Error 7.
std::unique_ptr<FileChannel> new_channel(Files& files, Mode mode, int buffer_size,
                                         const Names& names);

// Keeps a channel that its close has ended as the spare record for the next new_channel: made
// anew as a fresh one is, keeping only the room of its names and its line, and its big block
// as the spare block. A channel with a replacement or an in-place write, or one that finds a
// spare already kept, is freed as it stands.
void keep_spare_channel(std::unique_ptr<FileChannel> c);

// Finishes a file open: the handle is looked at (a directory is refused like a protected
// file, a character device moves byte by byte) and the channel made, holding fd from here on.
std::unique_ptr<FileChannel> finish_file_open(Files& files, int fd, Mode mode, int record_length,
                                              const Names& names);

// Frees an output channel that will not be committed: its handle is closed and a replacement's
// temporary file removed, so that the old target stays as it was.
void free_uncommitted(std::unique_ptr<FileChannel> c);

// Why a write-out failed. A full disk frees the channel at once, before its error.
struct WriteFault {
  ErrorCode code;
  int host_errno;  // 0 for a write that came up short
  bool disk_full;
};

// Writing: the bytes wait in the channel's block until write_out gives them to the host. Writes
// out the waiting bytes. The channel is left as it is, also on a fault: what becomes of
// it is the caller's to say.
std::optional<WriteFault> write_out(FileChannel& c);

// The write-outs that may fail take `slot`, the channel table's entry of an open channel, which
// a fault that frees the channel empties.

// Raises a write-out's fault. A full disk closes the file and frees its channel first; at a
// close (at_close) so does every other fault, so that a failing channel never stays open.
[[noreturn]] void raise_write_fault(std::unique_ptr<FileChannel>& slot, const WriteFault& fault,
                                    bool at_close);

void write_out_or_raise(std::unique_ptr<FileChannel>& slot);
// A byte into the block, written out first when the block is full; a Ctrl-Z never goes to a
// device.
void put_byte(std::unique_ptr<FileChannel>& slot, std::uint8_t byte);
std::string_view line_end(const FileChannel& c);

}  // namespace veskar
