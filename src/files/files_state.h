// What a run of the files layer keeps from one call to the next, in one owner.
//
// The channel table, the view of the host that input names are looked up in (the drive table
// and the directory listings), the directory of the last listing opened, the read-ahead and the
// records channel it reads, the spare block of the last regular file closed and the spare record
// of the last channel closed, and whether a commit could not flush the bulletin's directory: all
// of it is held by the one FilesState that files_state() gives, and reset_files_state() puts it
// back as it is at the start of the process. It is reset at named
// points: at the start of a run (run_to_end), and in the set-up of every test fixture that
// touches channels. A reset makes no host call: a channel that is still open is dropped, its
// handle not closed, and so is the listings' directory (the run and the fixtures close theirs
// with close_all or abandon_all, which let the directory go first).
//
// The host view is kept while any channel stays open and the Host in place is the one it was
// read through, told by the Host's generation (files/host.h), never by its address; the
// listings' directory is let go with it.
//
// How the read-ahead runs is a setting, not a run's state: a reset leaves it alone, and a
// test sets it for its own lifetime with ScopedReadAheadMode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "files/directory_cache.h"
#include "files/drives.h"
#include "files/held_directory.h"
#include "files/read_ahead.h"

namespace veskar {

class Host;
struct FileChannel;  // files/channels.cc
struct OpenNames;    // files/channels.cc

// The drive table and the directory listings that names are looked up in, read through the
// Host of `host_generation`.
struct HostView {
  std::uint64_t host_generation = 0;
  DriveMap drives;
  DirectoryCache directories;
};

// How start_read_ahead runs the read-ahead.
struct ReadAheadMode {
  enum class How : std::uint8_t {
    // Workers by the cores (read_ahead_workers), on the real host only: under another Host the
    // order of the host calls stays exactly the run's.
    kByCores,
    // No threads: the run's take of a record that no worker has claimed does a worker's step
    // first, in the run's thread (ReadAhead::Given::steps_at_take), under any Host.
    kStepped,
    // `threads` workers under any Host.
    kThreads,
  };
  How how = How::kByCores;
  int threads = 0;
  // The Host that the workers call; nullptr: the run's own (host()).
  Host* host = nullptr;
};

struct FilesState {
  static constexpr int kChannels = 256;  // channel numbers 1 to 255 are valid

  FilesState();
  ~FilesState();
  FilesState(const FilesState&) = delete;
  FilesState& operator=(const FilesState&) = delete;

  std::array<std::unique_ptr<FileChannel>, kChannels> channels;
  std::unique_ptr<HostView> host_view;
  // The directory of the last listing that the run opened itself (files/held_directory.h).
  HeldDirectory listing_directory;
  std::unique_ptr<ReadAhead> read_ahead;
  int read_ahead_channel = 0;  // the records channel that the read-ahead reads
  // The big block of the last regular file closed, kept for the next: a run opens one listing
  // after another, and a fresh block each time would cost the host's pages anew every time.
  Block spare_block;
  // The record of the last channel closed, made anew (files/channel.h): the same reason, for the
  // room of the record and of its names.
  std::unique_ptr<FileChannel> spare_channel;
  // Where an input open builds the names of the file it opens, kept from one open to the next
  // for their room alone: each open makes them anew before it uses them.
  std::unique_ptr<OpenNames> open_names;
  bool directory_flush_skipped = false;

  ReadAheadMode read_ahead_mode;  // not reset
};

FilesState& files_state();

// Everything but the read-ahead's mode as at the start of the process; the read-ahead stops
// first.
void reset_files_state();

// Sets how the read-ahead runs for the lifetime of this object (tests only).
class ScopedReadAheadMode {
 public:
  explicit ScopedReadAheadMode(ReadAheadMode mode);
  ~ScopedReadAheadMode();
  ScopedReadAheadMode(const ScopedReadAheadMode&) = delete;
  ScopedReadAheadMode& operator=(const ScopedReadAheadMode&) = delete;

 private:
  ReadAheadMode previous_;
};

}  // namespace veskar
