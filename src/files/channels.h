// Files by channel number, with DOS text-file rules. Channels 1 to 255 each hold at most one
// open file or device: an input channel reads lines, an output channel writes text, a records
// channel reads fixed-length records by number. Every operation takes the run's Files
// (files/files_state.h), works on its channel table and calls its Host; every failure raises its
// numbered error (base/error.h) with its context (the operation, the name as given and as
// resolved, the host path, the host's errno as files/outcomes.h sorts it); nothing here prints or
// exits. The bulletin is never damaged by a failed run: close_all commits, abandon_all drops.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "files/locate.h"
#include "files/output_plan.h"
#include "text/bytes.h"

namespace veskar {

class Files;  // files/files_state.h

enum class Mode : std::uint8_t { kInput, kOutput, kRecords };

// No record length given: a records channel then has records of 128 bytes (kDefaultRecordsLength),
// and an input or output channel the length of its 512-byte block.
constexpr int kRecordLengthNotGiven = -1;

// What ends each line that text_write ends in a file (a device has its own).
inline constexpr std::string_view kFileLineEnd = "\r\n";

// The line ends that the reads of a listing met: whether any CR was taken (as a line end or
// kept in a line) and whether a lone LF was kept in a line.
struct LineEnds {
  bool carriage_return = false;
  bool lone_line_feed = false;
};

// Where an input open opens its file: by its host path, or, for a run's listings, which it opens
// one after another, through the directory of the last listing, held open
// (files/held_directory.h). The two reach the same file with the same errors.
enum class OpenFrom : std::uint8_t { kHostPath, kListingDirectory };

// Opens name on channel in mode; a file in records mode is opened as open_records_read_only
// opens it. Errors 5, 7, 52, 53, 54, 55, 57, 64, 67, 68, 70, 75, 76.
//
// A name reaches the host as files/locate.h finds it: the DOS name rules (files/names.h), then
// the drive mapping (files/drives.h); a drive that is not mapped is Cause::kNoSuchDrive. The
// mapping and the listings of the directories that names are looked up in are read when a file
// is opened while no channel is open, and kept while any channel stays open.
//
// An output open does what plan_output (files/output_plan.h) decides for its name. A regular file
// is written to a replacement (files/replacement.h), a temporary file beside it, or, where it
// cannot be replaced (a target with several hard links, a directory that refuses a temporary
// file), to a spill file that the commit copies over it (files/in_place.h). Devices, character
// devices and FIFOs are written as streams, never cut; a FIFO without a reader is error 68.
//
// Devices (files/devices.h): standard input and output are never closed at the close. A device,
// and a host file that is a character device, moves byte by byte: Ctrl-Z is an ordinary byte on
// input and never written on output, and every write is written out at its end. A terminal's
// settings are left as the user has them: its line discipline may still change bytes (CR to LF on
// input, LF to CR LF on output) unless it is set raw, e.g. with stty. A device opened in records
// mode behaves as output.
void open_channel(Files& files, const Bytes& name, int channel, Mode mode,
                  int record_length = kRecordLengthNotGiven, OpenFrom from = OpenFrom::kHostPath);

// Opens an existing file in records mode with read access only: never creates it, and its
// failures are those of an input open (a missing file is error 53). The database is only read:
// opening it for writing would fail on a read-only board for no gain.
void open_records_read_only(Files& files, const Bytes& name, int channel, int record_length);

// Where an input open of `name` would lead, found as the run's own input opens find it and
// looked at without opening anything: for a board checker, which must find each listing as the
// run does and at the run's cost. The same drive table and directory listings (kept while a
// channel stays open), the exact spelling first and then the directory's. Raises the name
// rules' 64 and 68, which the open raises first; name must not be empty. A device word gives
// its device and looks at nothing; a name on a drive that does not exist gives no host path.
// from: the open that the look is made for, whose path the stat takes too (a listing's, through
// the listings' directory).
struct InputLook {
  Located where;
  // What a stat of the host path found; no value when it found nothing (the open says why).
  std::optional<HostStat> found;
};
InputLook locate_input(Files& files, const Bytes& name, OpenFrom from = OpenFrom::kHostPath);

// True at the end of the data: the physical end, or a Ctrl-Z next. Errors 52, 54.
bool end_of_file(Files& files, int channel);

// One line without its line end: CR or CR LF ends a line, a lone LF stays in it, NUL is dropped,
// Ctrl-Z ends the data. Errors 5 (longer than 32766 bytes), 14, 52, 62; a 5 or 62
// of a file that has shown line feeds and no carriage return says so in its context.
Bytes read_line(Files& files, int channel);

// The same line as a view of the channel's own bytes, valid until the channel is next read or
// closed: the listing scan looks at millions of lines and keeps none of them.
std::string_view read_line_view(Files& files, int channel);

// The lines that end_of_file and read_line_view, called in turn, would give next, put into
// lines (which holds at least one): as many as fit, up to the end of the data; 0 only at the
// end of the data. Only the first line may be read from the host or put together, and so raise
// (the errors of those two calls); the lines after it are the plain lines, each with its CR
// and the byte after it, that follow it in the block already read. So an error never comes
// after a line of the same call, and a caller that deals with each line before the next call
// sees exactly what it would with the two calls. The views are valid until the channel is next
// read or closed. The listing scan takes its lines this way: one call for most of a block.
std::size_t read_lines(Files& files, int channel, std::span<std::string_view> lines);

// The line ends that the reads of an input channel have met so far (struct LineEnds above).
// Error 52.
LineEnds line_ends_seen(Files& files, int channel);

// Writes the bytes; when end_line is set, the line end follows (CR LF in a file). A file's bytes
// wait in a 512-byte buffer. Errors 52, 54, 61, ...
void text_write(Files& files, int channel, const Bytes& bytes, bool end_line);

// Reads record `record` (1-based) of `length` bytes into dest; missing bytes are NUL.
// Errors 52, 54, 59, 63.
void read_record(Files& files, int channel, std::int32_t record, std::uint8_t* dest, int length);

// The file's length in bytes; an output channel writes out its waiting bytes first. Error 52.
std::int32_t file_length(Files& files, int channel);

// Closes the channels named, from the last named to the first; a free channel is skipped.
// An output channel is written out and committed. Error 61 and device failures; a channel
// whose close fails is freed (and its temporary file removed) before the error is raised.
void close_channels(Files& files, std::initializer_list<int> channels);

// Closes and commits every open channel (the normal end). The listings' directory is let go
// first.
void close_all(Files& files);

// The error stop's close: every open channel is closed; unfinished replacements are abandoned
// (their temporary files removed, the old target left exactly as it was), while output that
// is written directly is written out as an ordinary close does, which can raise. The listings'
// directory is let go first.
void abandon_all(Files& files);

// For a signal handler: removes every temporary file of an unfinished replacement.
// Async-signal-safe: only unlink() on paths kept ready in static storage.
void remove_temporary_files_on_signal() noexcept;

}  // namespace veskar
