#include "files/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "files/channel_fixture_for_tests.h"
#include "files/channels.h"
#include "files/drives.h"
#include "files/files_state.h"

namespace veskar {
namespace {

// The database of these tests: each record holds its listing's name, NUL-padded.
constexpr int kLength = 64;

std::optional<Bytes> name_in_record(const std::uint8_t* record, int length) {
  const auto* text = reinterpret_cast<const char*>(record);
  return Bytes(text, ::strnlen(text, static_cast<std::size_t>(length)));
}

// Counts the lines; refuses a line that begins with '!', as a tally refuses a size that only
// the full parse reads.
bool count_lines(std::span<const std::string_view> lines, ListingTotals& totals) {
  for (const std::string_view line : lines) {
    if (!line.empty() && line[0] == '!') return false;
    totals[0] += 1;
    totals[1] += static_cast<double>(line.size());
  }
  return true;
}

std::string lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// The read-ahead driven step by step on a fake host: a database of records that each name a
// listing, and the lookups of the scratch directory.
class ReadAheadStepped : public ChannelFixture {
 protected:
  void TearDown() override {
    read_ahead_.reset();
    if (records_fd_ >= 0) ::close(records_fd_);
    ChannelFixture::TearDown();
  }

  // The records naming these listings, in order, written as DB.DAT.
  void write_database(const std::vector<std::string>& names) {
    std::string records;
    for (std::string name : names) {
      name.resize(kLength, '\0');
      records += name;
    }
    write_file("DB.DAT", records);
  }
  // Area n names L<n>.LST, of n % 5 + 1 lines.
  void write_areas(int areas) {
    std::vector<std::string> names;
    for (int n = 1; n <= areas; ++n) {
      names.push_back(area_name(n));
      write_file(area_name(n), lines(n % 5 + 1));
    }
    write_database(names);
  }
  static std::string area_name(int n) {
    return std::string("L").append(std::to_string(n)).append(".LST");
  }

  ReadAhead& start(std::int32_t first, std::int32_t last, bool steps_at_take = false) {
    records_fd_ = ::open(path("DB.DAT").c_str(), O_RDONLY);
    drives_ = drives_from_host(board_);
    read_ahead_ = std::make_unique<ReadAhead>(ReadAhead::Given{
        .host = board_,
        .records_handle = records_fd_,
        .record_length = kLength,
        .first = first,
        .last = last,
        .drives = drives_,
        .directories = *directories_,
        .name_of = name_in_record,
        .tally_of = count_lines,
        .workers = 0,
        .steps_at_take = steps_at_take,
    });
    return *read_ahead_;
  }

  // Takes the record as the run does; its bytes when they were read ahead.
  std::optional<std::string> take(std::int32_t record) {
    std::uint8_t bytes[kLength];
    if (!read_ahead_->take_record(record, bytes, kLength)) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes),
                       ::strnlen(reinterpret_cast<const char*>(bytes), kLength));
  }

  int opens_of(const std::string& name) const {
    int count = 0;
    for (const FakeHost::Call& call : board_.calls) {
      const bool open = call.kind == HostCall::kOpen || call.kind == HostCall::kOpenAt;
      if (open && call.path == path(name)) ++count;
    }
    return count;
  }

  int records_fd_ = -1;
  DriveMap drives_;
  std::unique_ptr<DirectoryCache> directories_ = std::make_unique<DirectoryCache>();
  std::unique_ptr<ReadAhead> read_ahead_;
};

TEST_F(ReadAheadStepped, TheRingHoldsThirtyTwoAreasTheRunsAmongThem) {
  write_areas(40);
  ReadAhead& ahead = start(1, 40);
  // Before the first take the ring's one slot left is that of the record before the first.
  int steps = 0;
  while (ahead.step()) ++steps;
  EXPECT_EQ(steps, 4);  // 8, 8, 8 and 7
  EXPECT_EQ(opens_of(area_name(31)), 1);
  EXPECT_EQ(opens_of(area_name(32)), 0);
  // A take frees the slot of the record before it; the record just taken is still the run's.
  EXPECT_EQ(take(1), area_name(1));
  const std::optional<ReadAhead::Batch> one = ahead.claim_batch();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, 32);
  EXPECT_EQ(one->last, 32);
  EXPECT_FALSE(ahead.claim_batch());
  ahead.read_batch(*one);
  EXPECT_EQ(take(2), area_name(2));
  ASSERT_TRUE(ahead.step());
  for (std::int32_t record = 3; record <= 33; ++record) EXPECT_EQ(take(record), area_name(record));
  // Nothing was claimed past 33: the run's own.
  EXPECT_EQ(take(34), std::nullopt);
  EXPECT_EQ(opens_of(area_name(34)), 0);
}

TEST_F(ReadAheadStepped, AroundTheRingEveryAreaGetsItsOwnRecordAndListing) {
  constexpr int kAreas = 150;
  write_areas(kAreas);
  ReadAhead& ahead = start(1, kAreas, true);
  for (std::int32_t record = 1; record <= kAreas; ++record) {
    SCOPED_TRACE("record " + std::to_string(record));
    ASSERT_TRUE(ahead.in_turn(record));
    ASSERT_EQ(take(record), area_name(record));
    const Prefetched* got = ahead.take_listing(record, area_name(record));
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(got->has_totals);
    EXPECT_EQ(got->totals[0], record % 5 + 1);
    EXPECT_TRUE(got->carriage_return);
    EXPECT_EQ(got->host_path, path(area_name(record)));
    // Only under the name that the record gives, and only for the record just taken.
    EXPECT_EQ(ahead.take_listing(record, area_name(record % kAreas + 1)), nullptr);
    if (record > 1) {
      EXPECT_EQ(ahead.take_listing(record - 1, area_name(record - 1)), nullptr);
    }
  }
  EXPECT_EQ(opens_of(area_name(kAreas)), 1);
}

TEST_F(ReadAheadStepped, ARecordTakenBeforeItsWorkerStartsOnItIsTheRunsOwn) {
  write_areas(20);
  ReadAhead& ahead = start(1, 20);
  // Not claimed at all: the run's, and the workers go on after it.
  EXPECT_EQ(take(1), std::nullopt);
  EXPECT_EQ(ahead.take_listing(1, area_name(1)), nullptr);
  const std::optional<ReadAhead::Batch> batch = ahead.claim_batch();
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->first, 2);
  EXPECT_EQ(batch->last, 9);
  // Claimed, and taken before the worker comes to it: the worker leaves it alone.
  EXPECT_EQ(take(2), std::nullopt);
  EXPECT_EQ(take(3), std::nullopt);
  ahead.read_batch(*batch);
  EXPECT_EQ(opens_of(area_name(2)), 0);
  EXPECT_EQ(opens_of(area_name(3)), 0);
  for (std::int32_t record = 4; record <= 9; ++record) {
    EXPECT_EQ(take(record), area_name(record));
    EXPECT_NE(ahead.take_listing(record, area_name(record)), nullptr);
  }
  EXPECT_EQ(opens_of(area_name(1)), 0);
}

// What a worker keeps of each kind of area; anything unusual is left to the run, and a FIFO,
// a directory or a device word is never opened.
TEST_F(ReadAheadStepped, AWorkerLeavesWhatIsUnusualToTheRun) {
  const std::string big_plain = lines(8000);  // longer than a block
  ASSERT_GT(big_plain.size(), static_cast<std::size_t>(kRegularFileBlock));
  const struct {
    std::string name;
    std::string bytes;  // "": not written here
    bool totals;        // has_totals
  } rows[] = {
      {"PLAIN.LST", lines(3), true},
      {"EMPTY.LST", "", true},
      {"LF.LST", "a\nb\r\n", false},  // not plain: the run reads it
      {"BIG.LST", big_plain, true},   // long: only the totals
      {"BIGNUL.LST", big_plain + std::string("x\0y\r\n", 5), false},
      {"REFUSED.LST", "!no\r\n", false},  // the tally refuses a line
      {"MISSING.LST", "", false},
      {"ADIR.LST", "", false},
      {"FIFO.LST", "", false},
      {"CON", "", false},      // a device word
      {"LINK.LST", "", true},  // a link to PLAIN.LST: measured by an fstat of the open
      {"OPENFAIL.LST", lines(2), false},
      {"FSTATFAIL.LST", "", false},  // empty: an fstat of the open tells what was opened
      {"READFAIL.LST", lines(2), false},
      {"CLOSEFAIL.LST", lines(2), false},
      {"BIGREAD.LST", big_plain, false},  // its second read fails
  };
  std::vector<std::string> names;
  for (const auto& row : rows) {
    names.push_back(row.name);
    if (!row.bytes.empty() || row.name == "EMPTY.LST" || row.name == "FSTATFAIL.LST")
      write_file(row.name, row.bytes);
  }
  ASSERT_EQ(::symlink("PLAIN.LST", path("LINK.LST").c_str()), 0);
  ::mkdir(path("ADIR.LST").c_str(), 0777);
  ::mkfifo(path("FIFO.LST").c_str(), 0666);
  // Its open fails in the held directory and by the whole path alike.
  board_.fail(HostCall::kOpenAt, EIO, "OPENFAIL.LST");
  board_.fail(HostCall::kOpen, EIO, "OPENFAIL.LST");
  board_.fail(HostCall::kFstat, EIO, "FSTATFAIL.LST");
  board_.fail(HostCall::kPread, EIO, "READFAIL.LST");
  board_.fail(HostCall::kClose, EIO, "CLOSEFAIL.LST");
  board_.fail(HostCall::kPread, EIO, "BIGREAD.LST", 1);
  write_database(names);
  const auto count = static_cast<std::int32_t>(names.size());
  ReadAhead& ahead = start(1, count, true);
  for (std::int32_t record = 1; record <= count; ++record) {
    const auto& row = rows[record - 1];
    SCOPED_TRACE(row.name);
    ASSERT_EQ(take(record), row.name);  // the record itself always comes
    const Prefetched* got = ahead.take_listing(record, row.name);
    EXPECT_EQ(got != nullptr && got->has_totals, row.totals);
  }
  EXPECT_EQ(opens_of("ADIR.LST"), 0);
  EXPECT_EQ(opens_of("FIFO.LST"), 0);
}

// A listing whose length changes after the worker's look is never tallied to another length
// than an open of the run's would find: one read to the look's length is left to the run when
// it grew or shrank by the reads, and one measured at its open (reached through a link) is read
// to the length that the open gave, as the run's own reads read it; in one block or in several.
TEST_F(ReadAheadStepped, AListingIsNeverTalliedPastItsLength) {
  const struct {
    const char* note;
    bool link;     // the record names a link to the listing
    int change;    // bytes added (> 0) or cut (< 0) just before the first read
    bool tallied;  // else left to the run
  } rows[] = {
      {"as it is", false, 0, true},
      {"grown", false, 18, false},
      {"cut", false, -5, false},
      {"grown, through a link", true, 18, true},  // to the length at the open
  };
  for (const int count : {3, 8000}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.note) + ", " + std::to_string(count) + " lines");
      const std::string bytes = lines(count);
      // Once to find the worker's first read of the listing, then with the listing changed
      // just before it.
      std::size_t first_read = 0;
      for (const bool change : {false, true}) {
        write_file("GROWS.LST", bytes);
        ::unlink(path("LINKED.LST").c_str());
        ASSERT_EQ(::symlink("GROWS.LST", path("LINKED.LST").c_str()), 0);
        const std::string name = row.link ? "LINKED.LST" : "GROWS.LST";
        write_database({name});
        directories_ = std::make_unique<DirectoryCache>();
        board_.calls.clear();
        if (change && row.change != 0) {
          board_.before_call(first_read, [&] {
            if (row.change < 0) {
              ASSERT_EQ(::truncate(path("GROWS.LST").c_str(),
                                   static_cast<off_t>(bytes.size()) + row.change),
                        0);
              return;
            }
            std::FILE* file = std::fopen(path("GROWS.LST").c_str(), "ab");
            ASSERT_NE(file, nullptr);
            ASSERT_GE(std::fputs("grown 1\r\ngrown 2\r\n", file), 0);
            ASSERT_EQ(std::fclose(file), 0);
          });
        }
        ReadAhead& ahead = start(1, 1, true);
        ASSERT_EQ(take(1), name);
        const Prefetched* got = ahead.take_listing(1, name);
        if (!change || row.tallied) {
          ASSERT_NE(got, nullptr);
          ASSERT_TRUE(got->has_totals);
          EXPECT_EQ(got->totals[0], count);
        } else {
          EXPECT_EQ(got, nullptr);
        }
        if (!change) {
          const auto read =
              std::find_if(board_.calls.begin(), board_.calls.end(), [&](const auto& c) {
                return c.kind == HostCall::kPread && c.path.find(name) != std::string::npos;
              });
          ASSERT_NE(read, board_.calls.end());
          first_read = static_cast<std::size_t>(read - board_.calls.begin());
        }
        read_ahead_.reset();
        ::close(records_fd_);
        records_fd_ = -1;
      }
    }
  }
}

// A name that is a regular file at the worker's look and a FIFO at its open: the open does
// not wait for a writer, and what it opened is left alone, the area given back to the run.
TEST_F(ReadAheadStepped, ANameThatTurnsIntoAFifoBetweenTheLookAndTheOpenIsLeftToTheRun) {
  write_file("FLIP.LST", lines(3));
  ::mkfifo(path("FIFO").c_str(), 0666);
  board_.redirect(path("FLIP.LST"), path("FIFO"));
  write_areas(3);
  write_database({area_name(1), "FLIP.LST", area_name(3)});
  // Should the open wait in the FIFO, a writer that opens and closes it at once ends the wait,
  // and the test fails rather than hangs.
  std::atomic<bool> done{false};
  std::atomic<bool> released{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!done.load()) {
      const int fd = ::open(path("FIFO").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        released.store(true);
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  ReadAhead& ahead = start(1, 3, true);
  EXPECT_EQ(take(1), area_name(1));
  EXPECT_EQ(take(2), "FLIP.LST");
  done.store(true);
  watchdog.join();
  EXPECT_FALSE(released.load()) << "the worker's open waited in the FIFO";
  EXPECT_EQ(ahead.take_listing(2, "FLIP.LST"), nullptr);
  EXPECT_EQ(take(3), area_name(3));
  EXPECT_NE(ahead.take_listing(3, area_name(3)), nullptr);
}

// A listing that another holder keeps from an open that may not wait (EAGAIN: a lease or a
// lock) is no shortage: that listing alone is left to the run, and the read-ahead goes on.
TEST_F(ReadAheadStepped, AListingHeldByAnotherIsTheRunsAlone) {
  write_areas(12);
  board_.fail(HostCall::kOpenAt, EAGAIN, area_name(3));
  board_.fail(HostCall::kOpen, EAGAIN, area_name(3));
  ReadAhead& ahead = start(1, 12, true);
  for (std::int32_t record = 1; record <= 12; ++record) {
    EXPECT_EQ(take(record), area_name(record));
    if (record == 3) {
      EXPECT_EQ(ahead.take_listing(record, area_name(record)), nullptr);
    } else {
      EXPECT_NE(ahead.take_listing(record, area_name(record)), nullptr) << record;
    }
  }
  EXPECT_TRUE(ahead.running());
}

// A listing stored in lower case whose directory a worker cannot list: nothing is remembered
// of it, and the run lists the directory itself when it comes to look, as it would alone.
TEST_F(ReadAheadStepped, ADirectoryThatAWorkerCannotListLeavesNoMark) {
  for (const int error : {EMFILE, ENFILE, ENOMEM, EAGAIN, EIO}) {
    SCOPED_TRACE(std::strerror(error));
    write_file("lower.lst", lines(2));
    write_database({"LOWER.LST"});
    directories_ = std::make_unique<DirectoryCache>();
    board_.fail(HostCall::kListDirectory, error, "");
    ReadAhead& ahead = start(1, 1, true);
    EXPECT_EQ(take(1), "LOWER.LST");
    EXPECT_EQ(ahead.take_listing(1, "LOWER.LST"), nullptr);
    // Neither the directory nor any above it is marked, whichever listing failed.
    for (std::size_t slash = 0; slash != std::string::npos; slash = dir_.find('/', slash + 1)) {
      EXPECT_FALSE(directories_->looked_in(dir_.substr(0, slash))) << dir_.substr(0, slash);
    }
    EXPECT_FALSE(directories_->looked_in(dir_));
    // The run's own look lists it.
    std::string entry;
    EXPECT_EQ(directories_->find(board_, dir_, "LOWER.LST", &entry), DirectoryCache::Found::kEntry);
    EXPECT_EQ(entry, "lower.lst");
    read_ahead_.reset();
    ::close(records_fd_);
    records_fd_ = -1;
  }
}

// A worker short of a descriptor or memory gives its area back and the read-ahead backs off:
// the areas after it are the run's own, and none of their listings is opened early.
TEST_F(ReadAheadStepped, AWorkerShortOfADescriptorOrMemoryBacksOff) {
  for (const int error : {EMFILE, ENFILE, ENOMEM}) {
    SCOPED_TRACE(std::strerror(error));
    write_areas(12);
    board_.calls.clear();
    board_.fail(HostCall::kOpenAt, error, area_name(3));
    board_.fail(HostCall::kOpen, error, area_name(3));
    ReadAhead& ahead = start(1, 12, true);
    // The first batch's records all come in its one read; its listings are read from the last
    // back: 8 to 4 came before the failure, and 2 and 1 after it are the run's.
    for (std::int32_t record = 1; record <= 2; ++record) {
      EXPECT_EQ(take(record), area_name(record));
      EXPECT_EQ(ahead.take_listing(record, area_name(record)), nullptr);
    }
    EXPECT_EQ(take(3), area_name(3));
    EXPECT_EQ(ahead.take_listing(3, area_name(3)), nullptr);
    for (std::int32_t record = 4; record <= 8; ++record) {
      EXPECT_EQ(take(record), area_name(record));
      EXPECT_NE(ahead.take_listing(record, area_name(record)), nullptr);
    }
    for (std::int32_t record = 9; record <= 12; ++record) EXPECT_EQ(take(record), std::nullopt);
    EXPECT_EQ(opens_of(area_name(1)), 0);
    EXPECT_EQ(opens_of(area_name(9)), 0);
    EXPECT_FALSE(ahead.running());
    read_ahead_.reset();
    ::close(records_fd_);
    records_fd_ = -1;
  }
}

// The workers are the threads that the Host gives, up to those asked for; with none, the run
// reads alone. Whatever ran, every record comes to the run.
TEST_F(ReadAheadStepped, TheThreadsTheHostGivesAreTheWorkers) {
  write_areas(40);
  for (const int threads : {-1, 2, 0}) {
    SCOPED_TRACE(threads);
    board_.threads_left = threads;
    records_fd_ = ::open(path("DB.DAT").c_str(), O_RDONLY);
    drives_ = drives_from_host(board_);
    {
      ReadAhead ahead(ReadAhead::Given{
          .host = board_,
          .records_handle = records_fd_,
          .record_length = kLength,
          .first = 1,
          .last = 40,
          .drives = drives_,
          .directories = *directories_,
          .name_of = name_in_record,
          .tally_of = count_lines,
          .workers = 3,
      });
      EXPECT_EQ(ahead.workers(), threads < 0 ? 3 : threads);
      EXPECT_EQ(ahead.running(), threads != 0);
      for (std::int32_t record = 1; record <= 40; ++record) {
        std::uint8_t bytes[kLength];
        if (ahead.take_record(record, bytes, kLength)) {
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), area_name(record).size()),
                    area_name(record));
        }
      }
    }
    ::close(records_fd_);
    records_fd_ = -1;
  }
}

// The read-ahead starts only the workers that the process's limits leave room for beside the
// run's own descriptors and memory, and none where they leave none.
TEST_F(ReadAheadStepped, TheProcesssRoomDecidesTheWorkers) {
  constexpr std::int64_t kMiB = 1024 * 1024;
  const std::int64_t run = ReadAhead::kRunDescriptors;
  const struct {
    HostRoom room;
    int workers;
  } rows[] = {
      {{-1, -1}, 3},        {{run + 6, -1}, 3},  // each a listing and its directory
      {{run + 5, -1}, 2},                        // one descriptor short of three workers
      {{run + 2, -1}, 1},   {{run + 1, -1}, 0},  // a listing, with no room for its directory
      {{run, -1}, 0},                            // the run's own, and not one more
      {{0, -1}, 0},         {{-1, 4 * 3 * 70 * kMiB}, 3}, {{-1, 4 * 70 * kMiB}, 1},
      {{-1, 40 * kMiB}, 0},  // not even one thread's heap
      {{-1, 0}, 0},
  };
  write_areas(40);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.room.descriptors) + " descriptors, " +
                 std::to_string(row.room.address_space) + " bytes");
    board_.room_left = row.room;
    records_fd_ = ::open(path("DB.DAT").c_str(), O_RDONLY);
    drives_ = drives_from_host(board_);
    {
      // Ended before the records handle is closed.
      ReadAhead ahead(ReadAhead::Given{
          .host = board_,
          .records_handle = records_fd_,
          .record_length = kLength,
          .first = 1,
          .last = 40,
          .drives = drives_,
          .directories = *directories_,
          .name_of = name_in_record,
          .tally_of = count_lines,
          .workers = 3,
      });
      EXPECT_EQ(ahead.workers(), row.workers);
      EXPECT_EQ(ahead.running(), row.workers > 0);
      // Whatever ran, every record comes to the run, read ahead or read by it.
      for (std::int32_t record = 1; record <= 40; ++record) {
        std::uint8_t bytes[kLength];
        if (ahead.take_record(record, bytes, kLength)) {
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), area_name(record).size()),
                    area_name(record));
        }
      }
    }
    ::close(records_fd_);
    records_fd_ = -1;
  }
  // A stepped read-ahead is one worker with no thread; without room it does not step, and
  // nothing is looked at ahead.
  board_.room_left = HostRoom{run, -1};
  board_.calls.clear();
  ReadAhead& stepped = start(1, 40, true);
  EXPECT_FALSE(stepped.running());
  EXPECT_EQ(take(1), std::nullopt);
  EXPECT_EQ(opens_of(area_name(1)), 0);
  EXPECT_EQ(opens_of(area_name(2)), 0);
}

TEST_F(ReadAheadStepped, AFailingReadOfTheDatabaseLeavesItsRecordsToTheRun) {
  write_areas(12);
  board_.fail(HostCall::kPread, EIO, "");
  ReadAhead& ahead = start(1, 12, true);
  for (std::int32_t record = 1; record <= 8; ++record) EXPECT_EQ(take(record), std::nullopt);
  // The next batch reads well.
  for (std::int32_t record = 9; record <= 12; ++record) {
    EXPECT_EQ(take(record), area_name(record));
    EXPECT_NE(ahead.take_listing(record, area_name(record)), nullptr);
  }
}

// Through the channels, with the read-ahead stepped in the test's thread.
class ReadAheadChannels : public ReadAheadStepped {
 protected:
  void SetUp() override {
    ReadAheadStepped::SetUp();
    files_->read_ahead_mode = ReadAheadMode{.how = ReadAheadMode::How::kStepped};
  }
  void TearDown() override {
    files_->read_ahead.stop();
    ReadAheadStepped::TearDown();
  }
};

// A listing that a worker has tallied is taken by the run with the checks of an open and what
// an open knows at them, and the record comes as the run's own read gives it.
TEST_F(ReadAheadChannels, ATalliedListingIsTakenWithTheChecksOfAnOpen) {
  write_file("LIST.TXT", "A\r\nB\r\nC\r\n");
  write_file("OTHER.TXT", "x\r\n");
  write_database({"LIST.TXT"});
  const Bytes dos_name = "LIST.TXT";
  open_records_read_only(files_, "DB.DAT", 1, kLength);
  files_->read_ahead.start(1, 1, 1, name_in_record, count_lines);
  std::uint8_t record[kLength];
  read_record(files_, 1, 1, record, kLength);
  ASSERT_EQ(Bytes(reinterpret_cast<const char*>(record), dos_name.size()), dos_name);
  EXPECT_EQ(opens_of("LIST.TXT"), 1);  // by the worker's step
  // Another name than the record's is not taken.
  EXPECT_FALSE(files_->read_ahead.totals_of(1, "OTHER.TXT", 3));
  // With channel 3 taken, error 55, as an open of it raises, with no host path yet.
  open_channel(files_, "OTHER.TXT", 3, Mode::kInput);
  try {
    files_->read_ahead.totals_of(1, dos_name, 3);
    ADD_FAILURE() << "no error 55";
  } catch (const Error& e) {
    EXPECT_EQ(error_number(e.code), 55);
    EXPECT_EQ(e.context.given_name, dos_name);
    EXPECT_EQ(e.context.host_path, "");
  }
  close_channels(files_, {3});
  const std::optional<TalliedListing> taken = files_->read_ahead.totals_of(1, dos_name, 3);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->totals[0], 3);
  EXPECT_TRUE(taken->ends.carriage_return);
  EXPECT_EQ(opens_of("LIST.TXT"), 1);
  close_channels(files_, {1});
}

// The read-ahead follows a run that reads every record once, in order: a record read out of
// turn, or the close of the records channel, stops it, and the run reads on alone.
TEST_F(ReadAheadChannels, ARecordOutOfTurnOrTheRecordsClosedStopsIt) {
  write_areas(4);
  for (const bool out_of_turn : {true, false}) {
    SCOPED_TRACE(out_of_turn ? "a record out of turn" : "the records channel closed");
    open_records_read_only(files_, "DB.DAT", 1, kLength);
    files_->read_ahead.start(1, 1, 4, name_in_record, count_lines);
    ASSERT_TRUE(files_->read_ahead.reads(1));
    std::uint8_t record[kLength];
    read_record(files_, 1, 1, record, kLength);
    ASSERT_TRUE(files_->read_ahead.totals_of(1, area_name(1), 2));
    if (out_of_turn) {
      read_record(files_, 1, 3, record, kLength);
      EXPECT_EQ(name_in_record(record, kLength), area_name(3));
      EXPECT_FALSE(files_->read_ahead.reads(1));
      EXPECT_FALSE(files_->read_ahead.totals_of(3, area_name(3), 2));
      read_record(files_, 1, 4, record, kLength);
      EXPECT_EQ(name_in_record(record, kLength), area_name(4));
    }
    // Another channel open keeps the host view, which would stop the read-ahead anew.
    open_channel(files_, area_name(1), 3, Mode::kInput);
    close_channels(files_, {1});
    EXPECT_FALSE(files_->read_ahead.reads(1));
    // Another database on the same channel gives its own records, none read ahead of the last.
    std::string other = area_name(3);
    other.resize(2 * kLength, '\0');
    write_file("OTHER.DAT", other);
    open_records_read_only(files_, "OTHER.DAT", 1, kLength);
    read_record(files_, 1, 2, record, kLength);
    EXPECT_EQ(name_in_record(record, kLength), Bytes());
    close_channels(files_, {1, 3});
  }
}

// A listing that is not plain has no totals from the read-ahead: the run opens and reads it
// itself, as the host file is.
TEST_F(ReadAheadChannels, AListingThatIsNotPlainIsTheRunsToRead) {
  const std::string bytes = "one\r\ntwo\ntwo and a half\r\n";
  write_file("LIST.TXT", bytes);
  write_database({"LIST.TXT"});
  open_records_read_only(files_, "DB.DAT", 1, kLength);
  files_->read_ahead.start(1, 1, 1, name_in_record, count_lines);
  std::uint8_t record[kLength];
  read_record(files_, 1, 1, record, kLength);
  EXPECT_EQ(opens_of("LIST.TXT"), 1);  // by the worker's step
  EXPECT_FALSE(files_->read_ahead.totals_of(1, "LIST.TXT", 2));
  open_channel(files_, "LIST.TXT", 2, Mode::kInput, kRecordLengthNotGiven,
               OpenFrom::kListingDirectory);
  EXPECT_EQ(opens_of("LIST.TXT"), 2);
  EXPECT_EQ(file_length(files_, 2), static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(read_line(files_, 2), "one");
  EXPECT_EQ(read_line(files_, 2), "two\ntwo and a half");
  EXPECT_TRUE(end_of_file(files_, 2));
  EXPECT_TRUE(line_ends_seen(files_, 2).lone_line_feed);
  close_channels(files_, {2, 1});
}

// Real workers on the fake host, which keeps its record and rules under a lock: every area
// still gets its own record and listing, taken ahead or read by the run.
TEST_F(ReadAheadChannels, WorkerThreadsOnTheFakeHost) {
  constexpr int kAreas = 300;
  write_areas(kAreas);
  files_->read_ahead_mode = ReadAheadMode{.how = ReadAheadMode::How::kThreads, .threads = 3};
  open_records_read_only(files_, "DB.DAT", 1, kLength);
  files_->read_ahead.start(1, 1, kAreas, name_in_record, count_lines);
  for (std::int32_t area = 1; area <= kAreas; ++area) {
    std::uint8_t record[kLength];
    read_record(files_, 1, area, record, kLength);
    const Bytes name = *name_in_record(record, kLength);
    ASSERT_EQ(name, area_name(area));
    double count = 0;
    if (const std::optional<TalliedListing> taken = files_->read_ahead.totals_of(area, name, 2)) {
      count = taken->totals[0];
    } else {
      open_channel(files_, name, 2, Mode::kInput, kRecordLengthNotGiven,
                   OpenFrom::kListingDirectory);
      while (!end_of_file(files_, 2)) {
        read_line(files_, 2);
        ++count;
      }
      close_channels(files_, {2});
    }
    ASSERT_EQ(count, area % 5 + 1) << name;
  }
  close_channels(files_, {1});
}

// A listing that is a device (area 5's, which the host says is a character device) is a wait on
// something outside the board: what changes while the run reads it is seen from the next area on,
// whether the records and listings after it were read ahead by a step or by workers, or read by
// the run alone in its batch of records. Here the records are rewritten, or cut short, while the
// run holds the device open.
TEST_F(ReadAheadChannels, WhatChangesWhileTheRunWaitsInADeviceIsSeenFromTheNextArea) {
  constexpr int kAreas = 40;
  constexpr int kDeviceArea = 5;
  const auto other_name = [](int n) {
    return std::string("M").append(std::to_string(n)).append(".LST");
  };
  const struct {
    const char* note;
    bool cut;  // cut to 20 records, else every record rewritten to name M<n>.LST
  } changes[] = {{"records rewritten", false}, {"records cut to 20", true}};
  const struct {
    const char* note;
    ReadAheadMode mode;
  } modes[] = {
      {"stepped", ReadAheadMode{.how = ReadAheadMode::How::kStepped}},
      {"two workers", ReadAheadMode{.how = ReadAheadMode::How::kThreads, .threads = 2}},
      {"off, records in batches", ReadAheadMode{}},
  };
  board_.as_character_device(area_name(kDeviceArea));
  for (const auto& change : changes) {
    for (const auto& mode : modes) {
      SCOPED_TRACE(std::string(change.note) + ", read-ahead " + mode.note);
      write_areas(kAreas);
      std::vector<std::string> others;
      for (int n = 1; n <= kAreas; ++n) {
        others.push_back(other_name(n));
        write_file(other_name(n), lines(n % 3 + 7));
      }
      files_->read_ahead_mode = mode.mode;
      open_records_read_only(files_, "DB.DAT", 1, kLength);
      files_->read_ahead.start(1, 1, kAreas, name_in_record, count_lines);
      for (std::int32_t area = 1; area <= kAreas; ++area) {
        std::uint8_t record[kLength];
        read_record(files_, 1, area, record, kLength);
        const Bytes name = *name_in_record(record, kLength);
        // What the record holds in its turn: the old name up to the device, then the new.
        const bool after = area > kDeviceArea;
        const Bytes expected = !after                    ? Bytes(area_name(area))
                               : change.cut && area > 20 ? Bytes()
                               : change.cut              ? Bytes(area_name(area))
                                                         : Bytes(other_name(area));
        ASSERT_EQ(name, expected) << "area " << area;
        if (name.empty()) continue;
        double count = 0;
        if (const std::optional<TalliedListing> taken =
                files_->read_ahead.totals_of(area, name, 2)) {
          count = taken->totals[0];
        } else {
          open_channel(files_, name, 2, Mode::kInput, kRecordLengthNotGiven,
                       OpenFrom::kListingDirectory);
          if (area == kDeviceArea) {
            // The wait: the board changes while the run reads the device.
            if (change.cut) {
              ASSERT_EQ(::truncate(path("DB.DAT").c_str(), 20 * kLength), 0);
            } else {
              write_database(others);
            }
          }
          while (!end_of_file(files_, 2)) {
            read_line(files_, 2);
            ++count;
          }
          close_channels(files_, {2});
        }
        const bool other = after && !change.cut;
        ASSERT_EQ(count, other ? area % 3 + 7 : area % 5 + 1) << "area " << area;
      }
      close_channels(files_, {1});
    }
  }
}

}  // namespace
}  // namespace veskar
