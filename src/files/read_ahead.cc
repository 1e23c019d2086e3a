#include "files/read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

#include "files/channel.h"
#include "files/drives.h"
#include "files/files_state.h"
#include "files/host.h"
#include "files/host_view.h"
#include "files/locate.h"
#include "files/outcomes.h"
#include "files/text_scan.h"

namespace veskar {

namespace {

// A worker that finds the ring full sleeps until the run has taken half of it, so that it is
// woken once for many areas: waking a thread costs more than reading a small listing.
constexpr int kRefill = ReadAhead::kAreas / 2;
constexpr int kMostWorkers = 3;
// How long the run waits for a worker that is at its listing by spinning, before it sleeps:
// the worker is usually a few microseconds from done, and a sleep and a wake-up cost more.
constexpr int kSpins = 4000;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Whether the read-ahead may run: as its mode says, and unless VESKAR_READ_AHEAD is 0.
bool read_ahead_allowed(Files& files) {
  if (files.read_ahead_mode.how == ReadAheadMode::How::kOff) return false;
  const char* value = files.host.getenv("VESKAR_READ_AHEAD");
  return value == nullptr || std::string_view(value) != "0";
}

}  // namespace

int read_ahead_workers(Host& host) {
  return std::min(host.cores() - 1, kMostWorkers);
}

ReadAhead::ReadAhead(Given given)
    : host_(given.host),
      records_fd_(given.records_handle),
      record_length_(given.record_length),
      last_(given.last),
      drives_(given.drives),
      directories_(given.directories),
      name_of_(std::move(given.name_of)),
      tally_of_(std::move(given.tally_of)),
      look_of_(std::move(given.look_of)),
      steps_at_take_(given.workers == 0 && given.steps_at_take),
      next_(given.first),
      taken_(given.first - 1),
      asked_(given.first - 1) {
  const int workers = workers_that_fit(given);
  if (workers < 1) {
    off_ = true;
    steps_at_take_ = false;
    return;
  }
  // Every buffer is taken here, in the run's thread: a worker that ran short of one halfway
  // would have taken memory that the run may need.
  const auto records = static_cast<std::size_t>(kBatch) * static_cast<std::size_t>(record_length_);
  for (Slot& slot : slots_) {
    slot.got.record.resize(static_cast<std::size_t>(record_length_));
  }
  const auto fill = [&](Scratch& scratch) {
    scratch.records.resize(records);
    scratch.block = std::make_unique_for_overwrite<std::uint8_t[]>(kRegularFileBlock);
  };
  if (given.workers < 1) {
    fill(stepping_);
    return;
  }
  scratch_.resize(static_cast<std::size_t>(workers));
  for (Scratch& scratch : scratch_) fill(scratch);
  start_workers(workers);
}

// The workers that the Host's room leaves for the read-ahead, up to those asked for; a
// stepped read-ahead counts as one, with no thread. 0 where none fits or the room cannot be
// had.
int ReadAhead::workers_that_fit(const Given& given) const {
  const int asked = std::max(given.workers, 1);
  HostRoom room;
  if (host_.room(&room) != 0) return 0;
  const bool threads = given.workers > 0;
  const auto length = static_cast<std::int64_t>(record_length_);
  for (int workers = asked; workers > 0; --workers) {
    if (room.descriptors >= 0 && room.descriptors < kRunDescriptors + kWorkerDescriptors * workers)
      continue;
    const std::int64_t each = kRegularFileBlock + kBatch * length +
                              (threads ? static_cast<std::int64_t>(kWorkerStack) + kThreadHeap : 0);
    const std::int64_t memory = kAreas * length + workers * each;
    if (room.address_space >= 0 && memory > room.address_space / 4) continue;
    return workers;
  }
  return 0;
}

// Starts the workers with every signal held, and they keep them so: a signal is the run's to
// handle, in its own thread, where it holds them while it commits the bulletin. A thread that
// cannot be had leaves the ones already started.
void ReadAhead::start_workers(int count) {
  workers_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    HostThread thread;
    if (host_.start_thread(kWorkerStack, run_worker, this, &thread) != 0) break;
    workers_.push_back(thread);
  }
}

ReadAhead::~ReadAhead() {
  stop();
}

bool ReadAhead::take_record(std::int32_t record, std::uint8_t* dest, int length) {
  Slot& slot = slot_of(record);
  held_ = 0;
  // A stepped read-ahead reads ahead here, at a fixed point of the run: when it comes to a
  // record that is not claimed yet.
  if (steps_at_take_) {
    bool unclaimed;
    {
      const MutexLock held(lock_);
      unclaimed = next_ <= record;
    }
    if (unclaimed) step();
  }
  asked_ = record;
  {
    const MutexLock held(lock_);
    taken_ = record;  // the slots before it are free from here on
    if (sleeping_workers_ > 0 && room() >= kRefill) room_.notify_all();
    if (next_ <= record) {
      next_ = record + 1;
      return false;
    }
  }
  const std::uint32_t claimed = tag(record, State::kClaimed);
  const std::uint32_t with_record = tag(record, State::kRecord);
  const std::uint32_t busy = tag(record, State::kBusy);
  const std::uint32_t taken = tag(record, State::kTaken);
  for (;;) {
    std::uint32_t seen = slot.tag.load();
    if (seen == claimed || seen == with_record) {
      // Not started on: the run's own, with the record's bytes when they are in the slot.
      if (!slot.tag.compare_exchange_strong(seen, taken)) continue;
      if (seen == claimed) return false;
      break;
    }
    if (seen != busy) break;
    // A worker is at it, usually a few microseconds from done (or a copy from done, for the
    // record alone).
    for (int spin = 0; spin < kSpins && slot.tag.load() == busy; ++spin) relax();
    while (slot.tag.load() == busy) slot.tag.wait(busy);
  }
  const std::uint32_t now = slot.tag.load();
  if (now != tag(record, State::kReady) && now != taken) return false;
  held_ = record;
  const Prefetched& got = slot.got;
  if (!got.has_record || length != record_length_) return false;
  std::memcpy(dest, got.record.data(), static_cast<std::size_t>(length));
  return true;
}

const Prefetched* ReadAhead::take_listing(std::int32_t record, const Bytes& given) const {
  if (record != held_) return nullptr;
  const Prefetched& got = slot_of(record).got;
  if (!got.has_totals || got.given != given) return nullptr;
  return &got;
}

std::optional<ReadAhead::Batch> ReadAhead::claim_batch() {
  const MutexLock held(lock_);
  return claim_locked();
}

void ReadAhead::read_batch(const Batch& batch) {
  read_claimed(batch, stepping_);
}

bool ReadAhead::step() {
  const std::optional<Batch> batch = claim_batch();
  if (batch) read_batch(*batch);
  return batch.has_value();
}

// Claims the next records that the ring has room for; lock_ is held.
std::optional<ReadAhead::Batch> ReadAhead::claim_locked() {
  if (off_ || stopping_ || next_ > last_ || room() < 1) return std::nullopt;
  const Batch batch{next_, std::min({last_, next_ + kBatch - 1, next_ + room() - 1})};
  next_ = batch.last + 1;
  for (std::int32_t record = batch.first; record <= batch.last; ++record)
    slot_of(record).tag.store(tag(record, State::kClaimed));
  return batch;
}

void ReadAhead::stop() {
  stop_now_.store(true);
  {
    const MutexLock held(lock_);
    stopping_ = true;
  }
  room_.notify_all();
  for (const HostThread worker : workers_) host_.join_thread(worker);
  workers_.clear();
  stepping_.directory.release(host_);
}

void ReadAhead::run_worker(void* self) {
  auto* ahead = static_cast<ReadAhead*>(self);
  std::size_t index = 0;
  {
    const MutexLock held(ahead->lock_);
    index = ahead->started_++;
  }
  ahead->work(ahead->scratch_[index]);
}

void ReadAhead::work(Scratch& scratch) {
  for (;;) {
    std::optional<Batch> batch;
    {
      const MutexLock held(lock_);
      if (!stopping_ && next_ <= last_ && room() < 1) {
        ++sleeping_workers_;
        while (!(stopping_ || next_ > last_ || room() >= kRefill)) room_.wait(lock_);
        --sleeping_workers_;
      }
      batch = claim_locked();
    }
    // A worker short of something ends: the others go on, and the run reads the rest itself.
    if (!batch || read_claimed(*batch, scratch) != Went::kDone) break;
  }
  scratch.directory.release(host_);
}

// Reads the claimed records, and the listing of each; a listing that it does not come to is
// the run's, which takes its record from the slot when the record came.
ReadAhead::Went ReadAhead::read_claimed(const Batch& batch, Scratch& scratch) {
  const std::size_t have = read_records(batch, scratch.records);
  // Every record into its slot first, so that the run has its record from the batch's one read
  // whoever reads the listing: a run that has caught up with a worker would read each record
  // that it takes as its own with a call of its own.
  for (std::int32_t record = batch.first; record <= batch.last; ++record) {
    Slot& slot = slot_of(record);
    std::uint32_t claimed = tag(record, State::kClaimed);
    if (!slot.tag.compare_exchange_strong(claimed, tag(record, State::kBusy)))
      continue;  // the run's own
    const auto at =
        static_cast<std::size_t>(record - batch.first) * static_cast<std::size_t>(record_length_);
    slot.got.has_totals = false;
    slot.got.has_record = at + static_cast<std::size_t>(record_length_) <= have;
    if (slot.got.has_record) {
      std::memcpy(slot.got.record.data(), scratch.records.data() + at,
                  static_cast<std::size_t>(record_length_));
    }
    slot.tag.store(tag(record, State::kRecord));
    slot.tag.notify_one();
  }
  // The listings from the last of the batch back: a run that has caught up with the workers
  // takes the first ones itself while a worker is at the last ones, rather than waiting.
  for (std::int32_t record = batch.last; record >= batch.first; --record) {
    if (stop_now_.load(std::memory_order_relaxed)) return Went::kStopped;
    Slot& slot = slot_of(record);
    std::uint32_t with_record = tag(record, State::kRecord);
    if (!slot.tag.compare_exchange_strong(with_record, tag(record, State::kBusy)))
      continue;  // the run's own
    Went went = Went::kDone;
    if (slot.got.has_record) {
      try {
        went = prefetch(slot.got, scratch);
      } catch (const std::bad_alloc&) {
        went = Went::kShort;  // no room to look the name up: the run reads this one itself
      }
      if (went != Went::kDone) {
        slot.got.has_totals = false;
      }
    }
    slot.tag.store(tag(record, State::kReady));
    slot.tag.notify_one();
    if (went != Went::kDone) {
      // Backing off, with no descriptor kept. A worker thread never sees steps_at_take_ set.
      scratch.directory.release(host_);
      if (steps_at_take_) steps_at_take_ = false;
      return went;
    }
  }
  return Went::kDone;
}

// Reads the batch's records; how many bytes came. A record past the end of the database, or
// one that a failing read did not bring, is the run's own to read.
std::size_t ReadAhead::read_records(const Batch& batch, std::vector<std::uint8_t>& into) {
  const auto offset = static_cast<std::int64_t>(batch.first - 1) * record_length_;
  const auto want = static_cast<std::size_t>(batch.last - batch.first + 1) *
                    static_cast<std::size_t>(record_length_);
  // Positions are 32 bits: a record past them is refused by the run's own read.
  const std::int64_t end = static_cast<std::int64_t>(batch.last) * record_length_;
  if (end - record_length_ > 0xFFFFFFFFLL) return 0;
  if (into.size() < want) return 0;  // taken at the start
  std::size_t have = 0;
  while (have < want) {
    const long n = host_.pread(records_fd_, into.data() + have, want - have,
                               offset + static_cast<std::int64_t>(have));
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  return have;
}

// Opens, reads to its end and closes the listing of the record in got, when it is a regular
// file; anything else, and anything unusual, is left to the run.
//
// Only a regular file is opened early: even the open of a FIFO or a device can be seen at its
// other end. So the name is looked at first, the link itself where it is one; and since it may
// name something else by the open, the open does not wait and follows no link, so that what it
// opens is the entry that the look saw or another put in its place since: a FIFO, a socket or a
// directory (anyone may make those), or a device node, which only the system's owner can put
// there.
// What it opened is then read only by positional reads, which take nothing from what they read:
// a FIFO, a socket or a terminal refuses them (ESPIPE) before a byte moves, a directory too
// (EISDIR). The reads ask for one byte past the length that the look gave, and a read of a
// regular file comes back short only at its end: the listing is tallied only when they bring
// exactly that length and end there, which is the length that an open of the run's would have
// found at the end of the reads, so that no fstat of the open is needed. A listing that changed
// its length between the look and the reads, or was put in place by one of another length, is
// left to the run, which reads it itself. Two kinds are still measured by an fstat of what was
// opened: a listing that the look found empty, where no read can tell (a device that gives
// nothing at once reads as an empty file), and one reached through a link, whose open follows
// it; each is read only when the fstat shows the same regular file, to the length it gives.
ReadAhead::Went ReadAhead::prefetch(Prefetched& got, Scratch& scratch) {
  std::optional<Bytes> name = name_of_(got.record.data(), record_length_);
  if (!name || name->empty()) return Went::kDone;
  // Found as the run's own input open finds it: the same lookup, the same listings; a
  // directory that cannot be listed is left to the run.
  const NameLookup lookup{host_, drives_, &directories_, true, true};
  std::optional<Located> where = locate_quietly(*name, lookup);
  if (!where || where->device != nullptr || !where->host_path) return Went::kDone;
  if (where->host_path->empty() || where->host_path->back() == '/') return Went::kDone;
  HostStat st;
  int r = stat_located(*where, lookup, &st, &scratch.directory, false);
  const bool link = r == 0 && S_ISLNK(st.mode);
  if (link) r = host_.stat(*where->host_path, &st);
  if (r != 0) return short_of_room_error(-r) ? Went::kShort : Went::kDone;
  if (!S_ISREG(st.mode)) return Went::kDone;
  got.given = std::move(*name);
  got.resolved = std::move(where->resolved);
  got.host_path = std::move(*where->host_path);
  const int fd = scratch.directory.open_file(
      host_, got.host_path, O_RDONLY | O_NOCTTY | O_NONBLOCK | (link ? 0 : O_NOFOLLOW));
  if (fd < 0) return short_of_room_error(-fd) ? Went::kShort : Went::kDone;
  int f = 0;
  if (st.size > 0 && !link) {
    read_listing(fd, st.size, false, got, scratch.block);
  } else {
    HostStat opened;
    f = host_.fstat(fd, &opened);
    if (f == 0 && S_ISREG(opened.mode) && opened.dev == st.dev && opened.ino == st.ino)
      read_listing(fd, opened.size, true, got, scratch.block);
  }
  if (host_.close(fd) != 0) {
    got.has_totals = false;
  }
  if (stop_now_.load(std::memory_order_relaxed)) return Went::kStopped;
  return f != 0 && short_of_room_error(-f) ? Went::kShort : Went::kDone;
}

// Reads the open listing from its start, block by block, each block's lines tallied (and
// looked at, with a look) before the next is read, by positional reads (prefetch says why). With
// `measured`, `length` is its length by an fstat of the open, and it is read to that length, as
// the run's own reads read it however much more it holds by then. Otherwise `length` is the
// look's, and the listing is tallied only when the reads end there. Told to stop, it ends at the
// next block with nothing kept.
void ReadAhead::read_listing(int fd, std::int64_t length, bool measured, Prefetched& got,
                             Block& block) const {
  got.notes.clear();
  // The look takes each batch of lines after the tally, numbered on from the batch before.
  struct Looking {
    const ReadAhead& ahead;
    Prefetched& got;
    std::size_t lines_before = 0;
  } looking{*this, got};
  const auto tally_and_look = [&looking](std::span<const std::string_view> batch,
                                         ListingTotals& totals) {
    if (!looking.ahead.tally_of_(batch, totals) ||
        !looking.ahead.look_of_(batch, looking.lines_before + 1, looking.got.notes))
      return false;
    looking.lines_before += batch.size();
    return true;
  };
  PlainLines lines(look_of_ ? LineTallyOf(tally_and_look) : tally_of_);
  // One byte past the look's length: a read that brings it shows a listing grown since.
  const std::int64_t most = measured ? length : length + 1;
  std::int64_t total = 0;
  for (;;) {
    if (stop_now_.load(std::memory_order_relaxed)) return;
    std::int32_t fill = 0;
    const bool end = read_to_end(fd, block.get(), kRegularFileBlock, total, most, !measured, &fill);
    if (fill < 0 || total + fill > length) return;
    if (!lines.feed(block.get(), static_cast<std::size_t>(fill))) return;
    total += fill;
    if (end) break;
  }
  if (!measured && total != length) return;
  if (!lines.finish()) return;
  got.totals = lines.totals();
  got.carriage_return = lines.carriage_return_seen();
  got.has_totals = true;
}

// Reads into buffer (room bytes), from offset `at` of the listing, until it ends or the buffer is
// full; *fill says how much came, -1 after a failing read. It reads no further than `most` bytes
// from the listing's start (files/text_scan.h: bytes_to_ask), however much more the listing holds
// by now. True when the listing has ended: a read came back empty, or short where `short_ends`
// (a read of a regular file comes back short only at its end), or the reads have brought those
// bytes, so that no read is spent on hearing so.
bool ReadAhead::read_to_end(int fd, std::uint8_t* buffer, std::size_t room, std::int64_t at,
                            std::int64_t most, bool short_ends, std::int32_t* fill) const {
  *fill = 0;
  while (static_cast<std::size_t>(*fill) < room) {
    const std::size_t asked =
        bytes_to_ask(room - static_cast<std::size_t>(*fill), most, at + *fill);
    if (asked == 0) return true;
    const long n = host_.pread(fd, buffer + *fill, asked, at + *fill);
    if (n < 0) {
      *fill = -1;
      return false;
    }
    if (n == 0) return true;
    *fill += static_cast<std::int32_t>(n);
    if (at + *fill == most || (short_ends && static_cast<std::size_t>(n) < asked)) return true;
  }
  return false;
}

// --- The run's and the channel table's side ------------------------------------------------

void ListingReadAhead::start(int records_channel, std::int32_t first, std::int32_t last,
                             ListingNameOf name_of, LineTallyOf tally_of, LineLookOf look_of) {
  stop();
  if (!read_ahead_allowed(files_)) return;
  // Only a regular file's records are read ahead: a FIFO's or a device's are the run's alone.
  if (first > last || first < 1 || last > ReadAhead::kMostRecords || records_channel < 1 ||
      records_channel >= Files::kChannels || !files_.channels[records_channel] ||
      files_.channels[records_channel]->mode != Mode::kRecords ||
      files_.channels[records_channel]->device != nullptr ||
      files_.channels[records_channel]->length_at_open < 0 || !files_.host_view) {
    return;
  }
  channel_ = records_channel;
  last_ = last;
  name_of_ = std::move(name_of);
  tally_of_ = std::move(tally_of);
  look_of_ = std::move(look_of);
  if (!begin(first)) stop();
}

bool ListingReadAhead::begin(std::int32_t first) {
  const ReadAheadMode& mode = files_.read_ahead_mode;
  const int workers = mode.how == ReadAheadMode::How::kByCores   ? read_ahead_workers(files_.host)
                      : mode.how == ReadAheadMode::How::kThreads ? mode.threads
                                                                 : 0;
  const bool stepped = mode.how == ReadAheadMode::How::kStepped;
  if (workers < 1 && !stepped) return false;
  const FileChannel& records = *files_.channels[channel_];
  const HostView& view = *files_.host_view;
  try {
    ahead_ = std::make_unique<ReadAhead>(ReadAhead::Given{
        .host = mode.host != nullptr ? *mode.host : files_.host,
        .records_handle = records.handle,
        .record_length = records.record_length,
        .first = first,
        .last = last_,
        .drives = view.drives,
        .directories = files_.host_view->directories,
        .name_of = name_of_,
        .tally_of = tally_of_,
        .workers = workers,
        .steps_at_take = stepped,
        .look_of = look_of_,
    });
  } catch (const std::bad_alloc&) {
    return false;  // the run reads every listing itself
  }
  // The process's limits leave it no room beside the run's own: the run reads alone.
  return ahead_->running();
}

std::optional<TalliedListing> ListingReadAhead::totals_of(std::int32_t area, const Bytes& name,
                                                          int channel, bool noted) {
  if (noted && !look_of_) return std::nullopt;
  const Prefetched* got = prefetched(area, name);
  if (got == nullptr) return std::nullopt;
  // The checks of an open, with what an open knows at them: the host path is not yet looked up.
  const Names names{name, got->resolved, ""};
  checked_length(files_, names, channel, Mode::kInput, kRecordLengthNotGiven);
  return TalliedListing{got->totals, LineEnds{got->carriage_return, false},
                        look_of_ ? &got->notes : nullptr};
}

const Prefetched* ListingReadAhead::prefetched(std::int32_t area, const Bytes& name) {
  if (!ahead_ || name.empty()) return nullptr;
  current_host_view(files_);  // as an open: a new view stops the read-ahead
  if (!ahead_) return nullptr;
  const Prefetched* got = ahead_->take_listing(area, name);
  if (got == nullptr || !got->has_totals) return nullptr;
  return got;
}

bool ListingReadAhead::take_record(std::int32_t record, std::uint8_t* dest, int length) {
  if (resume_at_ > 0) {
    const bool in_turn = record == resume_at_;
    resume_at_ = 0;
    if (!in_turn || record > last_ || !begin(record)) {
      stop();
      return false;
    }
  }
  if (!ahead_->in_turn(record)) {
    stop();
    return false;
  }
  return ahead_->take_record(record, dest, length);
}

void ListingReadAhead::stop() {
  ahead_.reset();
  channel_ = 0;
  resume_at_ = 0;
  name_of_ = nullptr;
  tally_of_ = nullptr;
  look_of_ = nullptr;
}

void ListingReadAhead::pause() {
  if (!ahead_) return;
  resume_at_ = ahead_->next_in_turn();
  ahead_.reset();
}

}  // namespace veskar
