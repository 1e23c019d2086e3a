// The files layer's state for a single run, in one owner that its caller hands down: the Host
// that every call of the layer goes through, the channel table, the host view, the read-ahead
// and what the opens and closes keep from one to the next. reset() puts it back as it is when
// made, with no host call; its owner calls it at the start of a run (run_to_end).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "files/commit_lock.h"
#include "files/directory_cache.h"
#include "files/drives.h"
#include "files/held_directory.h"
#include "files/read_ahead.h"

namespace veskar {

class Host;
struct FileChannel;  // files/channel.h
struct OpenNames;    // files/channels.cc

// The drive table and the directory listings that names are looked up in.
struct HostView {
  DriveMap drives;
  DirectoryCache directories;
};

class Files {
 public:
  static constexpr int kChannels = 256;  // channel numbers 1 to 255 are valid

  explicit Files(Host& host, ReadAheadMode mode = {});
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Everything but the Host and the read-ahead's mode as when made; the read-ahead stops first.
  // A channel that is still open is dropped, its handle not closed, and so is the listings'
  // directory (the run and the tests close theirs with close_all or abandon_all, which let the
  // directory go first).
  void reset();

  Host& host;
  std::array<std::unique_ptr<FileChannel>, kChannels> channels;
  std::unique_ptr<HostView> host_view;  // kept while any channel stays open
  // The directory of the last listing that the run opened itself (files/held_directory.h).
  HeldDirectory listing_directory;
  ListingReadAhead read_ahead;  // reads the records channel's listings ahead of the run
  // The big block of the last regular file closed, kept for the next: a run opens one listing
  // after another, and a fresh block each time would cost the host's pages anew every time.
  Block spare_block;
  // The record of the last channel closed, made anew (files/channel.h): the same reason, for the
  // room of the record and of its names.
  std::unique_ptr<FileChannel> spare_channel;
  // Where an input open builds the names of the file it opens, kept from one open to the next
  // for their room alone: each open makes them anew before it uses them.
  std::unique_ptr<OpenNames> open_names;
  bool directory_flush_skipped = false;  // a commit could not flush the bulletin's directory
  // Who held the lock that a commit waited for in vain (files/commit_lock.h).
  LockHolder commit_lock_holder = {};
  // The numbers that the next temporary file and spill file try in their names.
  unsigned temporary_counter = 0;
  unsigned spill_counter = 0;

  // How the read-ahead runs: a setting of the owner's, not a run's state, so not reset.
  ReadAheadMode read_ahead_mode;
  // Where a commit that waited in vain looks for the lock's holder (files/commit_lock.h); a
  // setting too.
  std::string process_directory = kProcessDirectory;
};

}  // namespace veskar
