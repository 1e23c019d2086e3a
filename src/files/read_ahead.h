// Reading ahead of a run's listings: while the run works through one area, workers read the
// records of its database and the listings that they name, up to 32 areas ahead, and keep each
// listing's totals. The run asks ListingReadAhead for an area's totals and line ends, and reads
// the listing itself when none come, so nothing observable changes: a worker leaves whatever is
// unusual to the run, and nothing here raises but the open's checks that totals_of makes.
// ReadAhead is the engine behind it, given all it uses, and stepped with no threads in a test.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "files/channels.h"
#include "files/held_directory.h"
#include "files/host.h"
#include "files/plain_lines.h"
#include "text/bytes.h"

namespace veskar {

class Host;
struct DriveMap;
class DirectoryCache;
class Files;  // files/files_state.h

// The big block that a regular file is read in, by an input channel and by a worker.
constexpr int kRegularFileBlock = 64 * 1024;
using Block = std::unique_ptr<std::uint8_t[]>;

// The listing name that an area's record gives; no value: that record is left alone.
using ListingNameOf = std::function<std::optional<Bytes>(const std::uint8_t* record, int length)>;

// What a worker found for one area: the record's bytes; for a regular file that opened, read
// and closed without a hitch, the totals of its lines when they were all plain, and what the
// look at its lines noted where the read-ahead looks at them.
struct Prefetched {
  std::vector<std::uint8_t> record;
  bool has_record = false;
  bool has_totals = false;  // totals and carriage_return hold its tally
  ListingTotals totals = {};
  bool carriage_return = false;
  Bytes given;            // the listing's name in the record
  Bytes resolved;         // as the name rules resolve it
  std::string host_path;  // the host path opened
  LineNotes notes;
};

// One worker for each core the process may run on besides the run's own, up to three; none
// on a single core, where a worker would only take turns with the run.
int read_ahead_workers(Host& host);

// The engine. It is given all it uses: the Host its workers call, the records handle and record
// length, the range of records, the drive table and the directory listings that names are looked
// up in, how to take an area's listing name out of its record, how to tally its lines, and how
// many worker threads to run, which it starts through the Host. Workers take the records first to
// last in batches, in order, and each area into the slot of its record number, a ring of kAreas;
// the run takes an area's slot in its turn, waiting for it when a worker is at it. An area that no
// worker has started on when its turn comes is the run's own, and the workers go on after it, so
// the run never waits for a worker that is behind. A worker that meets anything unusual (a failing
// call, a name that is no regular file or a device word, a listing whose reads do not end at the
// length that its look gave, a line that is not plain or that the tally refuses) leaves that area,
// or that listing, to the run, whose own reads and open then raise as they would without the
// read-ahead; a FIFO or device is never opened early, and what a worker opens is read only by
// positional reads, which take nothing from a FIFO or a terminal. A listing shorter than a block
// takes a worker four calls: the look (an lstat in the directory that the worker holds), the
// open, one read and the close (ReadAhead::prefetch).
//
// It keeps the run's room: it runs only where the process's limits (the Host's room) leave the run
// the descriptors it may still open at once (kRunDescriptors) besides kWorkerDescriptors for each
// worker, and at least three quarters of the address space free besides its own memory; with fewer
// workers where that is what fits, and not at all (running() is false) where none does. Its buffers
// are all taken when it starts. A worker short of a descriptor, memory or a thread gives its area
// back to the run and ends, and a stepped read-ahead stops stepping. A directory that a worker
// cannot list is not remembered as unlistable (files/drives.h): the run looks in it as it would
// alone. Each worker opens the listings through a directory of its own that it holds
// (files/held_directory.h), let go when it ends or backs off; the steps' directory goes when the
// read-ahead stops. Stopping (the destructor) tells the workers first: each ends at its next block
// or area, so an error stop is never held up by a long listing.
//
// With no workers nothing runs by itself: the caller steps it (step, or claim_batch and read_batch
// for a test that looks between the two), or, with steps_at_take, the run's take of a record that
// no worker has claimed does a worker's step first, in the run's thread. Either way the order of
// the host calls is fixed, so a test can fail each of them in turn.
//
// Thread safety: every public method is the run's, called from one thread; the workers call only
// the Host methods that host.h names safe for concurrent access, the DirectoryCache, and name_of,
// tally_of and look_of, which must be safe to call from several threads at once. What the run and
// the workers share is guarded by one lock (GUARDED_BY below), or passed by each slot's tag.
class ReadAhead {
 public:
  // A slot's state word holds its record number in 29 bits: a bigger database is not read ahead.
  static constexpr std::int32_t kMostRecords = (1 << 29) - 1;
  // The areas read ahead at a time: a ring of slots, one for each area.
  static constexpr int kAreas = 32;
  // The records a worker takes on at once: one read of the database for all of them, and one
  // turn of the lock.
  static constexpr int kBatch = 8;
  // A listing is read by its worker a block at a time and only its totals kept: the workers'
  // blocks are the read-ahead's memory, 64 KiB a worker, besides the slots' records.
  // The descriptors that the run may still hold at once besides those open when the
  // read-ahead starts: a listing and its directory (files/held_directory.h), and at the commit
  // the bulletin, its directory and its lock.
  static constexpr std::int64_t kRunDescriptors = 5;
  // The descriptors that a worker holds at once: a listing and its directory.
  static constexpr std::int64_t kWorkerDescriptors = 2;
  // A worker's stack: its deepest call is a name's lookup or a line's tally, far below this.
  static constexpr std::size_t kWorkerStack =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
      4 * 1024 * 1024;  // the sanitizers' frames are several times bigger
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
      4 * 1024 * 1024;
#else
      256 * 1024;
#endif
#else
      256 * 1024;
#endif
  // The address space that the C library reserves for the heap of each thread that allocates:
  // 64 MiB on a 64-bit host, at the thread's first allocation.
  static constexpr std::int64_t kThreadHeap = 64LL * 1024 * 1024;

  struct Given {
    Host& host;
    int records_handle;
    int record_length;
    std::int32_t first;  // 1 <= first <= last <= kMostRecords
    std::int32_t last;
    const DriveMap& drives;
    DirectoryCache& directories;
    ListingNameOf name_of;
    LineTallyOf tally_of;
    int workers;                 // threads started; 0: none, the caller steps
    bool steps_at_take = false;  // with no workers: take_record steps first
    // How to look at the lines besides their tally, a listing's every line, before its totals
    // are kept; empty: they are only tallied.
    LineLookOf look_of = {};
  };

  // Asks the Host for its room and starts the workers that fit, with every signal held. A
  // thread that cannot be had leaves the workers already started. Raises std::bad_alloc (no
  // room for the buffers), with no worker left running.
  explicit ReadAhead(Given given);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();  // ends the workers

  // Whether it reads ahead at all: workers started, or steps taken at the run's takes.
  bool running() const {
    return !workers_.empty() || steps_at_take_;
  }
  // The workers started.
  int workers() const {
    return static_cast<int>(workers_.size());
  }

  // Whether record is the next in turn: the read-ahead follows a run that reads every record
  // once, in order, and is of no use to one that does not.
  bool in_turn(std::int32_t record) const {
    return record == asked_ + 1;
  }
  std::int32_t next_in_turn() const {
    return asked_ + 1;
  }

  // The run is about to read the record, the next in turn: copies its bytes, read ahead, into
  // dest and says so, or says that the run reads it itself.
  bool take_record(std::int32_t record, std::uint8_t* dest, int length);

  // The listing read ahead for the record just taken, when the run is about to open it by the
  // name that the worker found in the record; nullptr when the run opens it itself. Its
  // resolved name and host path are the ones that the run's own open would reach: the name
  // rules are the same and the drive table is fixed, and a directory listed by a worker is the
  // same listing that the run would look in.
  const Prefetched* take_listing(std::int32_t record, const Bytes& given) const;

  // With no workers. The records a worker would take on next, claimed: as many as the ring
  // has room for, up to kBatch; no value when there is no room or no record left.
  struct Batch {
    std::int32_t first;
    std::int32_t last;
  };
  std::optional<Batch> claim_batch();
  // Reads the claimed records, and the listing of each that the run has not taken meanwhile.
  void read_batch(const Batch& batch);
  // The two in one: a worker's step. False when nothing was claimed.
  bool step();

 private:
  // A slot is claimed by a worker for its record, busy while the worker puts the record's bytes
  // in it, then holds the record; it is either taken by the run before the worker starts on its
  // listing (with the record, or before the record came), or busy while the worker is at the
  // listing and then ready.
  enum class State : std::uint32_t { kFree, kClaimed, kTaken, kBusy, kReady, kRecord };
  static std::uint32_t tag(std::int32_t record, State state) {
    return static_cast<std::uint32_t>(record) << 3 | static_cast<std::uint32_t>(state);
  }
  // The bytes of a cache line: what one thread writes often sits on lines of its own, so that
  // another thread's reads nearby do not lose their copy of the line at every write.
  static constexpr std::size_t kCacheLine = 64;
  struct alignas(kCacheLine) Slot {
    std::atomic<std::uint32_t> tag{0};  // tag(record, state), four bytes: a futex of its own
    Prefetched got;
  };
  // What one worker reads into: a batch of records, and a longer listing block by block; and
  // the directory it opens listings through.
  struct Scratch {
    std::vector<std::uint8_t> records;
    Block block;
    HeldDirectory directory;
  };
  // How a worker's step ended: its batch done, or short of a descriptor or memory, or told to
  // stop.
  enum class Went : std::uint8_t { kDone, kShort, kStopped };

  Slot& slot_of(std::int32_t record) {
    return slots_[static_cast<std::size_t>(record % kAreas)];
  }
  const Slot& slot_of(std::int32_t record) const {
    return slots_[static_cast<std::size_t>(record % kAreas)];
  }
  int room() const REQUIRES(lock_) {
    return taken_ + kAreas - next_;
  }
  std::optional<Batch> claim_locked() REQUIRES(lock_);
  int workers_that_fit(const Given& given) const;
  void start_workers(int count);
  void stop();
  static void run_worker(void* self);
  void work(Scratch& scratch);
  Went read_claimed(const Batch& batch, Scratch& scratch);
  std::size_t read_records(const Batch& batch, std::vector<std::uint8_t>& into);
  Went prefetch(Prefetched& got, Scratch& scratch);
  void read_listing(int fd, std::int64_t length, bool measured, Prefetched& got,
                    Block& block) const;
  bool read_to_end(int fd, std::uint8_t* buffer, std::size_t room, std::int64_t at,
                   std::int64_t most, bool short_ends, std::int32_t* fill) const;

  Host& host_;
  const int records_fd_;
  const int record_length_;
  const std::int32_t last_;
  const DriveMap& drives_;
  DirectoryCache& directories_;
  const ListingNameOf name_of_;
  const LineTallyOf tally_of_;
  const LineLookOf look_of_;
  bool steps_at_take_;  // false once a step was short of something

  // The lock, taken by the run at every record, on lines apart from what the workers read at
  // every listing: the fields above, which never change while workers run, and stop_now_.
  alignas(kCacheLine) Mutex lock_;
  std::condition_variable_any room_;  // the run has taken listings
  bool stopping_ GUARDED_BY(lock_) = false;
  bool off_ GUARDED_BY(lock_) = false;          // no worker fitted: nothing is claimed
  std::size_t started_ GUARDED_BY(lock_) = 0;   // the workers that have taken their scratch
  std::int32_t next_ GUARDED_BY(lock_);         // the next record that a worker may start on
  std::int32_t taken_ GUARDED_BY(lock_);        // the last record that the run has asked for
  int sleeping_workers_ GUARDED_BY(lock_) = 0;  // workers waiting for room_
  alignas(kCacheLine) std::atomic<bool> stop_now_{false};  // read by the workers between blocks
  // The run's alone: the last record that it has asked for (taken_ as the run last set it),
  // and the record whose slot it holds, done.
  alignas(kCacheLine) std::int32_t asked_;
  std::int32_t held_ = 0;
  // Each slot's record and listing pass from a worker to the run by its tag: written by the
  // worker that holds it busy, read by the run once it is ready.
  std::array<Slot, kAreas> slots_;
  Scratch stepping_;              // the scratch of the steps made with no workers
  std::vector<Scratch> scratch_;  // one for each worker, taken at the start
  std::vector<HostThread> workers_;
};

// What the read-ahead worked out for a listing whose every line went to the tally, and to the
// look where it was started with one: then notes is what the look noted, valid until the next
// record is taken, and otherwise nullptr.
struct TalliedListing {
  ListingTotals totals;
  LineEnds ends;
  const LineNotes* notes = nullptr;
};

// How ListingReadAhead::start runs the read-ahead: a setting of the run state's owner.
struct ReadAheadMode {
  enum class How : std::uint8_t {
    // Not at all: the order of the host calls stays exactly the run's.
    kOff,
    // Workers by the cores (read_ahead_workers): the process's main sets it with the real host.
    kByCores,
    // No threads: the run's take of a record that no worker has claimed does a worker's step
    // first, in the run's thread (ReadAhead::Given::steps_at_take), under any Host.
    kStepped,
    // `threads` workers under any Host.
    kThreads,
  };
  How how = How::kOff;
  int threads = 0;
  // The Host that the workers call; nullptr: the run's own (Files::host).
  Host* host = nullptr;
};

// The read-ahead as the run and the channel table use it; a member of the run's Files, whose
// records channel it reads. The run starts it for the records of its database and asks it for
// each area's totals; whatever it does not give, the run opens and reads itself. The channel
// table gives it the records in turn, and stops it when the records channel closes, a record is
// read out of turn, the host view is made anew (its workers look at the old one), or the Files is
// reset. A run that waits on something outside the board (a listing that is a FIFO or a device)
// pauses it: what was read ahead is dropped, since the board may have changed during the wait,
// and it starts again at the next record in turn, so that everything after the wait is read
// after it. It runs as the Files' ReadAheadMode says: with worker threads by the cores when the
// process's main asks for them with the real host, and otherwise not at all, so that the host
// calls stay exactly the run's; a test may have it stepped in the run's thread or run threads
// under any Host.
class ListingReadAhead {
 public:
  explicit ListingReadAhead(Files& files) : files_(files) {}
  ListingReadAhead(const ListingReadAhead&) = delete;
  ListingReadAhead& operator=(const ListingReadAhead&) = delete;
  ~ListingReadAhead() = default;

  // The run's side. Starts reading ahead records first to last of records_channel, a records
  // channel open on a file, unless the environment variable VESKAR_READ_AHEAD is 0: each record's
  // listing name comes from name_of, and each listing that is a regular file is read to its end
  // and closed, its lines given to tally_of while they are plain, and to look_of too when it is
  // given. Stops what ran before. Raises nothing: where it cannot run, nothing runs.
  void start(int records_channel, std::int32_t first, std::int32_t last, ListingNameOf name_of,
             LineTallyOf tally_of, LineLookOf look_of = nullptr);
  // The totals and line ends of the listing of record `area` when the record names it as
  // `name` and the read-ahead has tallied it; an input open's checks of the channel are made
  // first, with their errors (52, 55), and nothing is left open. No value: the run opens and
  // reads the listing itself. noted: only a listing that the look saw every line of will do.
  std::optional<TalliedListing> totals_of(std::int32_t area, const Bytes& name, int channel,
                                          bool noted = false);
  // What a worker found of the listing of record `area` when the record names it as `name`
  // and the read-ahead has tallied it, for a look at the listing before totals_of takes it
  // (the board check's): found as the run's own open finds it, a regular file that opened,
  // read and closed without a hitch. Valid until the next record is taken. nullptr: the run
  // opens and reads it itself.
  const Prefetched* prefetched(std::int32_t area, const Bytes& name);

  // The channel table's side. Whether it reads the records of channel.
  bool reads(int channel) const {
    return (ahead_ != nullptr || resume_at_ > 0) && channel == channel_;
  }
  // The run is about to read `record` of the channel it reads: its bytes, read ahead, copied
  // into dest, or false for the run to read it itself. A record out of turn stops it.
  bool take_record(std::int32_t record, std::uint8_t* dest, int length);
  void stop();
  // The run has waited: the workers end and what they read is dropped. The records channel is
  // still read ahead, from the next record in turn on, by workers started at its take.
  void pause();

 private:
  // Starts the engine for records first to last of the channel; false where it does not run.
  bool begin(std::int32_t first);

  Files& files_;
  std::unique_ptr<ReadAhead> ahead_;
  int channel_ = 0;  // the records channel that it reads
  // What start was given, for a start again after a pause.
  std::int32_t last_ = 0;
  ListingNameOf name_of_;
  LineTallyOf tally_of_;
  LineLookOf look_of_;
  std::int32_t resume_at_ = 0;  // paused: the record in turn, where it starts again; else 0
};

}  // namespace veskar
