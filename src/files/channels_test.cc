/*
 * Drives the channel table through its public calls on files in a scratch directory, and checks
 * the bytes read, the error numbers raised and what is left on disk. Where the host's answers
 * matter, a FakeHost is put under files_ by a FilesOver; it records the calls made and fails those
 * it is told to. files_ and board_ outlive the cases within a test, so a channel that one case
 * leaves open has to be released before the next case takes its number. Failures are set before
 * the call that is to meet them, and the results are checked after it.
 */
#include "files/channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "files/channel_fixture_for_tests.h"
#include "files/fake_host.h"
#include "files/host.h"
#include "tests/expect_error.h"

namespace veskar {
namespace {

// The channel table and its public calls: the input and records opens, the checks every open
// makes and their order, the records, the closes, and the context that each error carries.
class ChannelsTest : public ChannelFixture {};

// Tells the two ways of finding a file apart by the host calls that each open makes, since the
// line read would be the same either way.
TEST_F(ChannelsTest, AnInputOpenTriesTheExactSpellingBeforeListingTheDirectory) {
  fs::create_directory(path("LISTS"));
  write_file("LISTS/AREA1.LST", "1\r\n");
  write_file("LISTS/area2.lst", "2\r\n");
  FakeHost fake(board());
  fake.cwd = dir_;
  FilesOver scoped(files_, fake, board_);
  write_file("DB.DAT", "");
  // Channel 1 stays open through the opens below: directory listings are kept only while some
  // channel is open, so without it each of them would start with nothing known of LISTS.
  open_channel(files_, "DB.DAT", 1, Mode::kRecords);
  // Opens, reads one line and closes, then gives that line with the names of the host calls made
  // meanwhile.
  const auto calls_of = [&](const std::string& name) {
    // Marks where this open's calls begin, so that those of the records open and of earlier uses
    // are left out.
    const std::size_t before = fake.calls.size();
    open_channel(files_, name, 3, Mode::kInput);
    const Bytes line = read_line(files_, 3);
    // The close belongs to the calls counted, which is why each expected list ends in it; it also
    // frees channel 3 for the next use.
    close_channels(files_, {3});
    std::vector<std::string> made;
    for (std::size_t i = before; i < fake.calls.size(); ++i) made.push_back(fake.calls[i].name());
    return std::make_pair(line, made);
  };
  // Found as spelt: the directory is never listed.
  EXPECT_EQ(calls_of("LISTS\\AREA1.LST"),
            std::make_pair(Bytes("1"), std::vector<std::string>{"open", "fstat", "read", "close"}));
  // Missing as spelt: the listing gives the spelling, once; later names go by the listing.
  EXPECT_EQ(calls_of("LISTS\\AREA2.LST"),
            std::make_pair(Bytes("2"), std::vector<std::string>{"open", "list_directory", "open",
                                                                "fstat", "read", "close"}));
  // The directory has been listed by now, and a name found as spelt still costs the same four
  // calls.
  EXPECT_EQ(calls_of("LISTS\\AREA1.LST"),
            std::make_pair(Bytes("1"), std::vector<std::string>{"open", "fstat", "read", "close"}));
  // Missing under every spelling: the error names the path as resolved.
  try {
    // The first open fails with ENOENT and the listing has no other spelling to offer, so the host
    // path stays the upper-case one that the name resolved to.
    open_channel(files_, "LISTS\\AREA3.LST", 3, Mode::kInput);
    ADD_FAILURE() << "opened a missing file";
  } catch (const Error& e) {
    EXPECT_EQ(error_number(e.code), 53);
    EXPECT_EQ(e.context.host_path, dir_ + "/LISTS/AREA3.LST");
  }
  close_channels(files_, {1});
}

// --- Records ---------------------------------------------------------------------------------

TEST_F(ChannelsTest, RecordsExamples) {
  // 3000 bytes are two whole records of 1280 and 440 bytes of a third. The letters repeat every 26
  // bytes and 1280 is 49 * 26 + 6, so neighbouring records differ and reading the wrong one would
  // show.
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  write_file("FAREA.DAT", bytes);
  open_records_read_only(files_, "FAREA.DAT", 1, 1280);
  EXPECT_EQ(file_length(files_, 1), 3000);
  // Filled with 0xFF, so that a NUL found afterwards must have been put there by the read.
  std::vector<std::uint8_t> record(1280, 0xFF);
  // Record 3 starts at 2 * 1280 = 2560. The file gives 440 bytes, the next read gives none, and
  // the remaining 840 are set to NUL.
  read_record(files_, 1, 3, record.data(), 1280);
  EXPECT_EQ(std::string(record.begin(), record.begin() + 440), bytes.substr(2560));
  EXPECT_EQ(std::string(record.begin() + 440, record.end()), std::string(840, '\0'));
  EXPECT_TRUE(end_of_file(files_, 1));  // the short record cleared data-remains
  std::fill(record.begin(), record.end(), 0xFF);
  // Record 4 would start at 3840, past the end: it comes back as NULs throughout and raises
  // nothing.
  read_record(files_, 1, 4, record.data(), 1280);
  EXPECT_EQ(std::string(record.begin(), record.end()), std::string(1280, '\0'));
  // A cleared data-remains stops no later read: records are found by number, so going back works.
  read_record(files_, 1, 1, record.data(), 1280);
  EXPECT_EQ(std::string(record.begin(), record.end()), bytes.substr(0, 1280));
  EXPECT_RAISES(read_record(files_, 1, 0, record.data(), 1280), 63);
  // One byte more than the record length given at the open is refused before anything is read.
  EXPECT_RAISES(read_record(files_, 1, 1, record.data(), 1281), 59);
  // 3355444 * 1280 passes 2^32: the position does not fit in 32 bits. One record less fits.
  EXPECT_RAISES(read_record(files_, 1, 3355445, record.data(), 1280), 63);
  // It starts at 3355443 * 1280 = 4294967040, which is 256 below 2^32. Only the start is checked
  // against 32 bits, so the record passes and, lying beyond the file, is read as NULs.
  read_record(files_, 1, 3355444, record.data(), 1280);
  write_file("IN.TXT", "x");
  open_channel(files_, "IN.TXT", 3, Mode::kInput);
  // The record number and the length are both acceptable here, so it is the input mode that is
  // refused.
  EXPECT_RAISES(read_record(files_, 3, 1, record.data(), 10), 54);
}

// A regular file's records are read many at a time, each still in its turn: a read of many
// that fails is made again for its first record alone and every record after it is read alone,
// so a failure is raised by the record whose read fails; one that comes up short is read on
// from where it stopped; and the length is the one that the open gave.
TEST_F(ChannelsTest, RecordsAreReadManyAtATime) {
  // Neither 1280 nor the 81920 bytes of 64 records is a multiple of 23, so a record taken from its
  // neighbour, or from the same place in the next batch, would not compare equal.
  std::string bytes;
  for (int i = 0; i < 200 * 1280; ++i) bytes.push_back(static_cast<char>('a' + i % 23));
  write_file("FAREA.DAT", bytes);
  const auto preads = [](const FakeHost& fake) {
    return std::count_if(fake.calls.begin(), fake.calls.end(),
                         [](const FakeHost::Call& c) { return c.kind == HostCall::kPread; });
  };
  // Reads the records in order and compares each one. failing_record is the record whose read must
  // raise 57, and the reading ends there; 0 stands for none, as records count from 1.
  const auto read_all = [&](FakeHost& fake, int failing_record) {
    FilesOver scoped(files_, fake, board_);
    open_records_read_only(files_, "FAREA.DAT", 1, 1280);
    const std::size_t opened = fake.calls.size();
    EXPECT_EQ(file_length(files_, 1), 200 * 1280);
    EXPECT_EQ(fake.calls.size(), opened);  // no call: the open's fstat gave the length
    std::vector<std::uint8_t> record(1280);
    for (int r = 1; r <= 200; ++r) {
      if (r == failing_record) {
        EXPECT_RAISES(read_record(files_, 1, r, record.data(), 1280), 57);
        break;
      }
      read_record(files_, 1, r, record.data(), 1280);
      // A failed ASSERT leaves only this lambda, not the test, and gtest allows it here because
      // the lambda returns nothing.
      ASSERT_EQ(std::string(record.begin(), record.end()), bytes.substr((r - 1) * 1280, 1280)) << r;
    }
    // Each block below opens channel 1 again, which would raise 55 if it were still held.
    close_channels(files_, {1});
  };
  {
    FakeHost fake(board());
    read_all(fake, 0);
    // The batches start at records 1, 65, 129 and 193. The last one has just 8 records, but record
    // 200 is whole in it, so no fifth read follows.
    EXPECT_EQ(preads(fake), 4);  // 64 records a read
  }
  {
    FakeHost fake(board());
    // A short read may end inside a record. With 1000 bytes from the first, record 1 takes them
    // and the next batch starts at byte 1000, so batches no longer begin where records do; the
    // contents must still be right.
    fake.shorten(HostCall::kPread, 1000, "FAREA.DAT", 0, 3);
    read_all(fake, 0);
  }
  {
    // The second read of many fails: record 65 is read again alone and gets over, and so is
    // each record after it.
    FakeHost fake(board());
    fake.fail(HostCall::kPread, EIO, "FAREA.DAT", 1);
    read_all(fake, 0);
    // One batch for records 1 to 64 and the batch that failed make 2; records 65 to 200, each read
    // alone, make 136.
    EXPECT_EQ(preads(fake), 2 + 136);
  }
  {
    // Record 65 fails alone too: it is the one that raises.
    FakeHost fake(board());
    fake.fail(HostCall::kPread, EIO, "FAREA.DAT", 1, 2);
    // The failure of the batch is not raised, as the bad place might lie in a later record; the
    // second failure, met by record 65 alone, is.
    read_all(fake, 65);
  }
}

TEST_F(ChannelsTest, TheRecordsOpenOnlyReadsAndNeverCreates) {
  EXPECT_RAISES(open_records_read_only(files_, "MISSING.DAT", 1, 1280), 53);
  EXPECT_FALSE(fs::exists(path("MISSING.DAT")));
  // The host answers ENOENT for a missing directory as it does for a missing file, yet the two
  // have to be told apart as 76 and 53.
  EXPECT_RAISES(open_records_read_only(files_, "NODIR\\X.DAT", 1, 1280), 76);
}

// --- Open checks and outcomes ----------------------------------------------------------------

TEST_F(ChannelsTest, OpenChecksInOrder) {
  write_file("IN.TXT", "x");
  EXPECT_RAISES(open_channel(files_, "", 1, Mode::kInput), 52);
  EXPECT_RAISES(open_channel(files_, "IN.TXT", 0, Mode::kInput), 52);
  EXPECT_RAISES(open_channel(files_, "IN.TXT", 256, Mode::kInput), 52);
  EXPECT_RAISES(open_channel(files_, "BAD*.TXT", 0, Mode::kInput), 64);  // the name comes first
  EXPECT_RAISES(open_channel(files_, "IN.TXT", 1, Mode::kRecords, 0), 5);
  // -1 would not do here: it is kRecordLengthNotGiven and selects the default length.
  EXPECT_RAISES(open_channel(files_, "IN.TXT", 1, Mode::kRecords, -2), 5);
  open_channel(files_, "IN.TXT", 3, Mode::kInput);
  EXPECT_RAISES(open_channel(files_, "IN.TXT", 3, Mode::kInput), 55);
  // Two input channels may hold the same file; only an output open compares its name with those of
  // the open channels.
  open_channel(files_, "IN.TXT", 4, Mode::kInput);  // input makes no such check
  close_channels(files_, {3, 4});
  // 3 was closed just above and 9 was never opened. 0 and 300 are outside 1 to 255, so they must
  // be turned away before the table is indexed with them.
  close_channels(files_, {3, 9, 0, 300});  // free channels are skipped
}

TEST_F(ChannelsTest, OutputOfANameThatAChannelHoldsInAnySpelling) {
  // C: is the test's directory, and the working directory is BBS below it.
  fs::create_directory(path("BBS"));
  write_file("BBS/IN.TXT", "x");
  // Set before the first open, because the drive mapping is read while no channel is open and then
  // kept.
  board_.environment["VESKAR_DRIVE_C"] = dir_;
  board_.cwd = path("BBS");
  open_channel(files_, "IN.TXT", 3, Mode::kInput);
  EXPECT_RAISES(open_channel(files_, "in.txt", 2, Mode::kOutput), 55);
  EXPECT_RAISES(open_channel(files_, "\\BBS\\IN.TXT", 2, Mode::kOutput), 55);
  EXPECT_RAISES(open_channel(files_, "c:\\bbs\\in.txt", 2, Mode::kOutput), 55);
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  // The holder is an output channel this time, and its file is new: the name in the channel table
  // is enough to refuse a second writer.
  EXPECT_RAISES(open_channel(files_, "out.bbs", 5, Mode::kOutput), 55);
  abandon_all(files_);
}

TEST_F(ChannelsTest, OperationsOnAFreeChannelOrTheWrongMode) {
  // Left unset, as read_record checks the channel before it touches the destination.
  std::uint8_t record[4];
  EXPECT_RAISES(end_of_file(files_, 5), 52);
  EXPECT_RAISES(read_line(files_, 5), 52);
  EXPECT_RAISES(text_write(files_, 5, "x", true), 52);
  EXPECT_RAISES(read_record(files_, 5, 1, record, 4), 52);
  EXPECT_RAISES(file_length(files_, 5), 52);
  // A number outside the valid range gives the same error as a free channel.
  EXPECT_RAISES(end_of_file(files_, 0), 52);
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  EXPECT_RAISES(end_of_file(files_, 2), 54);
  // The wrong mode is answered differently by the two calls: 54 from end_of_file, but 62 from a
  // read of a line.
  EXPECT_RAISES(read_line(files_, 2), 62);
  write_file("IN.TXT", "x");
  open_channel(files_, "IN.TXT", 3, Mode::kInput);
  EXPECT_RAISES(text_write(files_, 3, "x", true), 54);
}

TEST_F(ChannelsTest, OpenOutcomesThroughTheSeam) {
  write_file("IN.TXT", "x");
  write_file("OUT.BBS", "old");
  struct Case {
    const char* name;
    Mode mode;
    int error;  // injected at the open of the file
    int expected;
  };
  // The same errno can depend on the mode: EMFILE is 53 for an input open and 67 for an output
  // open, while EACCES is 75 for both.
  const Case cases[] = {
      {"IN.TXT", Mode::kInput, ENOENT, 53},    {"IN.TXT", Mode::kInput, EACCES, 75},
      {"IN.TXT", Mode::kInput, ETXTBSY, 70},   {"IN.TXT", Mode::kInput, EMFILE, 53},
      {"IN.TXT", Mode::kInput, ENOMEM, 7},     {"IN.TXT", Mode::kInput, EROFS, 70},
      {"IN.TXT", Mode::kInput, EIO, 57},       {"IN.TXT", Mode::kInput, ENXIO, 68},
      {"IN.TXT", Mode::kInput, ENOMEDIUM, 71}, {"IN.TXT", Mode::kInput, EMEDIUMTYPE, 72},
      {"IN.TXT", Mode::kInput, ENOTDIR, 76},   {"OUT.BBS", Mode::kOutput, EACCES, 75},
      {"OUT.BBS", Mode::kOutput, ETXTBSY, 70}, {"OUT.BBS", Mode::kOutput, EMFILE, 67},
      {"OUT.BBS", Mode::kOutput, EROFS, 70},   {"OUT.BBS", Mode::kOutput, EIO, 57},
      {"IN.TXT", Mode::kRecords, ENOMEM, 7},
  };
  for (const Case& c : cases) {
    // A new fake for each case, so that a failure set for one cannot strike in the next.
    FakeHost fake(board());
    FilesOver scoped(files_, fake, board_);
    fake.fail(HostCall::kOpen, c.error, c.name);
    SCOPED_TRACE(std::string(c.name) + " errno " + std::to_string(c.error));
    EXPECT_RAISES(open_channel(files_, c.name, 1, c.mode), c.expected);
    release_all();
  }
  EXPECT_EQ(read_file("OUT.BBS"), "old");
  // Also shows that the refused output opens left no temporary file behind.
  EXPECT_EQ(entries(), (std::vector<std::string>{"IN.TXT", "OUT.BBS"}));
}

TEST_F(ChannelsTest, MissingFilesAndDirectories) {
  fs::create_directory(path("SUB"));
  EXPECT_RAISES(open_channel(files_, "MISSING.TXT", 3, Mode::kInput), 53);
  EXPECT_RAISES(open_channel(files_, "NODIR\\X.TXT", 3, Mode::kInput), 76);
  EXPECT_RAISES(open_channel(files_, "NODIR\\X.BBS", 2, Mode::kOutput), 76);
  // On Linux a directory can be opened with O_RDONLY, so the open itself succeeds and the refusal
  // has to come from the checks after it.
  EXPECT_RAISES(open_channel(files_, "SUB", 3, Mode::kInput), 75);  // a directory opened as a file
  EXPECT_RAISES(open_channel(files_, "SUB", 2, Mode::kOutput), 75);
  // A drive that is not there is "any other failure" of the open, by mode; nothing is made.
  EXPECT_RAISES(open_channel(files_, "Q:\\X.TXT", 3, Mode::kInput), 53);
  // The same missing drive is 67 for an output open, against 53 for the two opens that read.
  EXPECT_RAISES(open_channel(files_, "Q:\\X.BBS", 2, Mode::kOutput), 67);
  EXPECT_RAISES(open_records_read_only(files_, "Q:\\FAREA.DAT", 1, 1280), 53);
  EXPECT_EQ(entries(), std::vector<std::string>{"SUB"});
}

// Each failure carries what a diagnostic needs: the operation, the name as given and as
// resolved, the host path reached, the host's errno, or the drive that is not mapped.
TEST_F(ChannelsTest, ErrorsCarryTheirContext) {
  write_file("IN.TXT", "line");
  write_file("OUT.BBS", "old");
  // The scratch directory as the name rules spell it, below drive C:.
  std::string below = dir_;
  std::replace(below.begin(), below.end(), '/', '\\');
  const std::string c_dir = "C:" + below + "\\";
  struct Case {
    const char* note;
    std::optional<HostCall> fail_call;  // a host call made to fail
    int fail_errno;
    // Gets the fake too, so that a case can change the environment before its open.
    std::function<void(FakeHost&)> act;
    int expected;
    ErrorContext context;
  };
  std::string deep;
  // 70 times two characters puts 140 in front of X.TXT, more than the name rules accept.
  for (int i = 0; i < 70; ++i) deep += "A\\";
  const Case cases[] = {
      {"missing file",
       std::nullopt,
       0,
       [&](FakeHost&) { open_channel(files_, "MISSING.TXT", 3, Mode::kInput); },
       53,
       {Operation::kOpen, "MISSING.TXT", c_dir + "MISSING.TXT", path("MISSING.TXT"), ENOENT,
        Cause::kNone}},
      {"missing directory",
       std::nullopt,
       0,
       [&](FakeHost&) { open_channel(files_, "NODIR\\X.TXT", 3, Mode::kInput); },
       76,
       {Operation::kOpen, "NODIR\\X.TXT", c_dir + "NODIR\\X.TXT", path("NODIR/X.TXT"), ENOENT,
        Cause::kNone}},
      {"relative name on a missing drive",
       std::nullopt,
       0,
       [&](FakeHost&) { open_channel(files_, "F:X.TXT", 3, Mode::kInput); },
       68,
       {Operation::kResolve, "F:X.TXT", "", "", 0, Cause::kNoSuchDrive}},
      {"absolute name on a missing drive",
       std::nullopt,
       0,
       [&](FakeHost&) { open_channel(files_, "q:\\x.txt", 3, Mode::kInput); },
       53,
       {Operation::kOpen, "q:\\x.txt", "Q:\\X.TXT", "", 0, Cause::kNoSuchDrive}},
      {"output on a missing drive",
       std::nullopt,
       0,
       [&](FakeHost&) { open_channel(files_, "Q:\\X.BBS", 2, Mode::kOutput); },
       67,
       {Operation::kOpen, "Q:\\X.BBS", "Q:\\X.BBS", "", 0, Cause::kNoSuchDrive}},
      {"refused access",
       HostCall::kOpen,
       EACCES,
       [&](FakeHost&) { open_channel(files_, "in.txt", 3, Mode::kInput); },
       75,
       {Operation::kOpen, "in.txt", c_dir + "IN.TXT", path("IN.TXT"), EACCES, Cause::kNone}},
      {"failing read",
       HostCall::kRead,
       EIO,
       [&](FakeHost&) {
         // The open makes no read call, so it succeeds and the failure is met by the read of the
         // line, which is the operation that the context must name.
         open_channel(files_, "IN.TXT", 3, Mode::kInput);
         read_line(files_, 3);
       },
       57,
       {Operation::kRead, "IN.TXT", c_dir + "IN.TXT", path("IN.TXT"), EIO, Cause::kNone}},
      {"failing write",
       HostCall::kWrite,
       EIO,
       [&](FakeHost&) {
         open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
         // 600 bytes overflow the 512-byte buffer, so a write reaches the host inside text_write.
         // A shorter text would wait until the close, and the error would then name that
         // operation.
         text_write(files_, 2, std::string(600, 'x'), false);
       },
       57,
       {Operation::kWrite, "OUT.BBS", c_dir + "OUT.BBS", path("OUT.BBS"), EIO, Cause::kNone}},
      {"failing commit",
       HostCall::kRename,
       EROFS,
       [&](FakeHost&) {
         open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
         // OUT.BBS already exists, so the commit renames the replacement over it; that is the call
         // made to fail, and the error belongs to the close.
         close_channels(files_, {2});
       },
       70,
       {Operation::kClose, "OUT.BBS", c_dir + "OUT.BBS", path("OUT.BBS"), EROFS, Cause::kNone}},
      {"bad name",
       std::nullopt,
       0,
       [&](FakeHost&) { open_channel(files_, "BAD*.TXT", 3, Mode::kInput); },
       64,
       {Operation::kResolve, "BAD*.TXT", "", "", 0, Cause::kNone}},
      {"name too long",
       std::nullopt,
       0,
       [&](FakeHost&) { open_channel(files_, deep + "X.TXT", 3, Mode::kInput); },
       64,
       {Operation::kResolve, deep + "X.TXT", "", "", 0, Cause::kNameTooLong}},
      {"relative name on a drive mapped to no directory",
       std::nullopt,
       0,
       [&](FakeHost& f) {
         f.environment["VESKAR_DRIVE_F"] = "/no/such/directory";
         // A relative name needs the drive's current directory, so it fails while being resolved
         // and has no resolved name to report.
         open_channel(files_, "F:X.TXT", 3, Mode::kInput);
       },
       68,
       {Operation::kResolve, "F:X.TXT", "", "", 0, Cause::kDriveNotADirectory}},
      {"absolute name on a drive mapped to no directory",
       std::nullopt,
       0,
       [&](FakeHost& f) {
         f.environment["VESKAR_DRIVE_F"] = "/no/such/directory";
         // An absolute name resolves without the drive, so the failure is the open's: 53 in place
         // of 68, with the resolved name filled in.
         open_channel(files_, "F:\\X.TXT", 3, Mode::kInput);
       },
       53,
       {Operation::kOpen, "F:\\X.TXT", "F:\\X.TXT", "", 0, Cause::kDriveNotADirectory}},
      {"reading past the end of a file of line feeds alone",
       std::nullopt,
       0,
       [this](FakeHost&) {
         write_file("LF.TXT", "A\nB\n");
         open_channel(files_, "LF.TXT", 3, Mode::kInput);
         // Lone line feeds end no line, so this first read takes the whole file, and the second
         // finds the end of the data.
         read_line(files_, 3);
         read_line(files_, 3);
       },
       62,
       {Operation::kRead, "LF.TXT", c_dir + "LF.TXT", path("LF.TXT"), 0, Cause::kNone, true}},
      {"reading past the end of a file of CR LF lines",
       std::nullopt,
       0,
       [this](FakeHost&) {
         write_file("CRLF.TXT", "A\r\nB\nC\r\n");
         open_channel(files_, "CRLF.TXT", 3, Mode::kInput);
         // Only the error ends this loop. The reads give A, then B and C as one line with the line
         // feed between them, then raise 62; carriage returns were seen, so line_feeds_alone stays
         // false.
         for (;;) read_line(files_, 3);
       },
       62,
       {Operation::kRead, "CRLF.TXT", c_dir + "CRLF.TXT", path("CRLF.TXT"), 0, Cause::kNone,
        false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    FakeHost fake(board());
    FilesOver scoped(files_, fake, board_);
    if (c.fail_call) fake.fail(*c.fail_call, c.fail_errno);
    // Kept outside the try, so that a case which raises nothing fails at the ASSERT instead of
    // passing unnoticed.
    std::optional<Error> raised;
    try {
      c.act(fake);
    } catch (const Error& e) {
      raised = e;
    }
    ASSERT_TRUE(raised);
    EXPECT_EQ(error_number(raised->code), c.expected);
    const ErrorContext& got = raised->context;
    EXPECT_EQ(got.operation, c.context.operation);
    EXPECT_EQ(got.given_name, c.context.given_name);
    EXPECT_EQ(got.resolved_name, c.context.resolved_name);
    EXPECT_EQ(got.host_path, c.context.host_path);
    EXPECT_EQ(got.host_errno, c.context.host_errno);
    EXPECT_EQ(got.cause, c.context.cause);
    EXPECT_EQ(got.line_feeds_alone, c.context.line_feeds_alone);
    // The cases that fail in a read leave channel 3 open, and a later open on it would raise 55
    // instead of the error expected.
    release_all();
  }
  // Neither the failing write nor the failing commit may have touched the old bulletin.
  EXPECT_EQ(read_file("OUT.BBS"), "old");
}

TEST_F(ChannelsTest, RefusedTransfersGiveTheirErrors) {
  write_file("IN.TXT", "line");
  struct Case {
    int error;
    // For the reads it makes IN.TXT look like a character device; for the writes it selects LPT1:
    // instead of OUT.BBS. It changes the error: ENOMEDIUM on a read is 24 with it and 71 without.
    bool character_device;
    int expected;
  };
  const Case cases[] = {
      {EIO, false, 57},  {EACCES, false, 75},      {EAGAIN, false, 70},    {EINVAL, false, 75},
      {EIO, true, 57},   {ENOMEDIUM, true, 24},    {ENOMEDIUM, false, 71}, {EINVAL, true, 57},
      {EPIPE, true, 25}, {EMEDIUMTYPE, false, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("errno " + std::to_string(c.error));
    FakeHost fake(board());
    if (c.character_device) fake.as_character_device("IN.TXT");
    FilesOver scoped(files_, fake, board_);
    fake.fail(HostCall::kRead, c.error);
    open_channel(files_, "IN.TXT", 3, Mode::kInput);
    EXPECT_RAISES(read_line(files_, 3), c.expected);
    release_all();
  }
  // Writes: refused ones keep the channel; a printer out of paper is 27.
  const Case writes[] = {{EACCES, false, 75},
                         {EIO, false, 57},
                         {ENOSPC, true, 27},
                         {EPIPE, true, 25},
                         {ETIMEDOUT, true, 24}};
  for (const Case& c : writes) {
    SCOPED_TRACE("write errno " + std::to_string(c.error));
    FakeHost fake(board());
    // LPT1: then leads to an ordinary file in the scratch directory, and no real printer is
    // needed.
    fake.redirect("/dev/lp0", path("PRINTER"));
    write_file("PRINTER", "");
    FilesOver scoped(files_, fake, board_);
    fake.fail(HostCall::kWrite, c.error);
    open_channel(files_, c.character_device ? "LPT1:" : "OUT.BBS", 2, Mode::kOutput);
    // More than 512 bytes, so that the file's case also writes to the host here and not just at a
    // close.
    EXPECT_RAISES(text_write(files_, 2, std::string(600, 'x'), false), c.expected);
    // file_length raises 52 on a free channel and writes out the waiting bytes first, so it passes
    // only if the channel is still held and the repeated write succeeds.
    EXPECT_NO_THROW(file_length(files_, 2));  // refused, not full: the channel stays open
    release_all();
  }
  EXPECT_FALSE(fs::exists(path("OUT.BBS")));
}

TEST_F(ChannelsTest, CloseGoesFromTheLastNamedToTheFirst) {
  write_file("CFG.TXT", "x");
  FakeHost fake(board());
  FilesOver scoped(files_, fake, board_);
  open_channel(files_, "CFG.TXT", 1, Mode::kInput);
  open_channel(files_, "OUT.BBS", 2, Mode::kOutput);
  // Named in ascending order, so channel 2 has to be committed before channel 1 is closed.
  close_channels(files_, {1, 2});
  // Holds just the names of the calls that matter: the ones that put the bulletin in place and the
  // close of CFG.TXT. Other closes are left out, since they say nothing about the order of the two
  // channels.
  std::vector<std::string> closes;
  // A new bulletin is put in place by the link of its unnamed file at its name.
  for (const std::string& line :
       fake.trace({HostCall::kClose, HostCall::kRename, HostCall::kLinkUnnamed}))
    if (line.find("CFG.TXT") != std::string::npos || line.rfind("rename", 0) == 0 ||
        line.rfind("link_unnamed", 0) == 0)
      closes.push_back(line.substr(0, line.find(' ')));
  // Closing in the order named would give the same two calls the other way round.
  EXPECT_EQ(closes, (std::vector<std::string>{"link_unnamed", "close"}));
}

}  // namespace
}  // namespace veskar
