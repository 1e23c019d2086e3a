#include "check/board_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "areas/area_record.h"
#include "check/acceptance.h"
#include "check/check_report.h"
#include "check/read_only_host.h"
#include "files/fake_host.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

// A record with its description and listing name, each ended by a NUL.
std::string record(const std::string& description, const std::string& listing) {
  std::string r(kRecordLength, 'Z');
  r.replace(kDescriptionOffset, description.size() + 1, description + '\0');
  r.replace(kPathOffset, listing.size() + 1, listing + '\0');
  return r;
}

// A board in the working directory: the database in DATA\, the bulletin BULLETIN.BBS, and one
// area for each listing name given, LISTS\<name>.
void make_board(const testing::ScratchDir& dir, const std::vector<std::string>& listings) {
  std::string config = "Test Board\r\nunused\r\nDATA\\\r\nBULLETIN\r\n";
  for (int line = 5; line <= 16; ++line) config += "\r\n";
  dir.write("VESKAR.CFG", config);
  std::string database;
  for (const std::string& name : listings) database += record("Area " + name, "LISTS\\" + name);
  dir.write("DATA/FAREA.DAT", database);
}

// The listing opens that the host has seen so far.
long listing_opens(const FakeHost& host) {
  long n = 0;
  for (const FakeHost::Call& c : host.calls) {
    const bool open = c.kind == HostCall::kOpen || c.kind == HostCall::kOpenAt;
    if (open && c.path.find("/LISTS/") != std::string::npos) ++n;
  }
  return n;
}

// Each part of the report with the listing opens made when it came.
class PartsSeen final : public ReportOutput {
 public:
  explicit PartsSeen(const FakeHost& host) : host_(host) {}
  bool put(const std::string& text) override {
    parts.emplace_back(listing_opens(host_), text);
    return true;
  }
  std::vector<std::pair<long, std::string>> parts;

 private:
  const FakeHost& host_;
};

// Every form of the report has each area's part written once that area's listing is read and
// before the next one is opened, and its end once all are: what the check holds of a board is
// the area at hand.
TEST(BoardCheckTest, EachAreaIsWrittenAsItIsDone) {
  const testing::ScratchDir dir;
  make_board(dir, {"ONE.LST", "TWO.LST", "THREE.LST"});
  // An empty line in each, so that every form has something to say of every area.
  for (const char* name : {"ONE.LST", "TWO.LST", "THREE.LST"})
    dir.write(std::string("LISTS/") + name, "\r\nFILE.ZIP          100 01-15-26 A file\r\n");
  for (const ReportForm form : {ReportForm::kTable, ReportForm::kProblems, ReportForm::kJson}) {
    SCOPED_TRACE(static_cast<int>(form));
    FakeHost fake;
    ReadOnlyHost host(fake);
    PartsSeen seen(fake);
    ReportWriter writer(form, seen);
    CheckOptions options;
    options.listener = &writer;
    const BoardCheck check = check_board(host, options);
    ASSERT_TRUE(writer.finish(check));
    ASSERT_EQ(listing_opens(fake), 3);
    const char* names[] = {"ONE.LST", "TWO.LST", "THREE.LST"};
    for (long area = 1; area <= 3; ++area) {
      long found = 0;
      for (const auto& [opens, text] : seen.parts) {
        if (text.find(names[area - 1]) == std::string::npos) continue;
        EXPECT_EQ(opens, area) << text;
        ++found;
      }
      EXPECT_EQ(found, 1) << names[area - 1];
    }
    ASSERT_FALSE(seen.parts.empty());
    EXPECT_NE(seen.parts.back().second.find(form == ReportForm::kJson ? "\"run\"" : "Result: "),
              std::string::npos)
        << seen.parts.back().second;
  }
}

// A listener that says stop (a report that could not be written) leaves the rest of the board
// unread.
TEST(BoardCheckTest, AListenerThatSaysStopEndsTheReads) {
  const testing::ScratchDir dir;
  make_board(dir, {"ONE.LST", "TWO.LST", "THREE.LST"});
  for (const char* name : {"ONE.LST", "TWO.LST", "THREE.LST"})
    dir.write(std::string("LISTS/") + name, "FILE.ZIP          100 01-15-26 A file\r\n");
  class Refusing final : public CheckListener {
   public:
    bool area_done(const BoardCheck&, const AreaCheck&) override {
      ++areas;
      return false;
    }
    int areas = 0;
  } refusing;
  FakeHost fake;
  ReadOnlyHost host(fake);
  CheckOptions options;
  options.listener = &refusing;
  const BoardCheck check = check_board(host, options);
  EXPECT_EQ(refusing.areas, 1);
  EXPECT_EQ(check.areas.checked, 1);
  EXPECT_EQ(listing_opens(fake), 1);
  for (const std::string& line : fake.trace())
    EXPECT_EQ(line.find("TWO.LST"), std::string::npos) << line;
}

// Listings that the check cannot know, each a FIFO: every one is counted and shown under its
// area, and the verdict lists the first kFindingsKept of those before the run's stop and says how
// many more there are. One after the stop counts but is not before it.
TEST(BoardCheckTest, TheFirstFindingsOfAKindAreKeptAndAllAreCounted) {
  const long kept = static_cast<long>(kFindingsKept);
  for (const long fifos : {kept, kept + 2}) {
    SCOPED_TRACE(fifos);
    const testing::ScratchDir dir;
    std::vector<std::string> names;
    for (long i = 1; i <= fifos; ++i) {
      names.push_back(std::string("F").append(std::to_string(i)).append(".LST"));
      std::filesystem::create_directories(dir.path("LISTS"));
      ASSERT_EQ(::mkfifo(dir.path("LISTS/" + names.back()).c_str(), 0600), 0);
    }
    names.push_back("MISSING.LST");  // the run's stop: error 53
    names.push_back("LAST.LST");
    ASSERT_EQ(::mkfifo(dir.path("LISTS/LAST.LST").c_str(), 0600), 0);
    make_board(dir, names);

    FakeHost fake;
    ReadOnlyHost host(fake);
    std::string table;
    class Caught final : public ReportOutput {
     public:
      explicit Caught(std::string& text) : text_(text) {}
      bool put(const std::string& text) override {
        text_ += text;
        return true;
      }

     private:
      std::string& text_;
    } caught(table);
    ReportWriter writer(ReportForm::kTable, caught);
    CheckOptions options;
    options.listener = &writer;
    const BoardCheck check = check_board(host, options);
    ASSERT_TRUE(writer.finish(check));

    EXPECT_EQ(check.areas.checked, fifos + 2);
    EXPECT_EQ(check.areas.unknowns, fifos + 1);
    EXPECT_EQ(check.areas.unknowns_before_stop_total, fifos);
    EXPECT_EQ(check.areas.unknowns_before_stop.size(), kFindingsKept);
    EXPECT_EQ(check.areas.unknowns_before_stop.back().rfind("the listing of area 10 is a FIFO", 0),
              0u);
    ASSERT_TRUE(check.areas.first_stop);
    EXPECT_EQ(check.areas.first_stop->number, 53);
    EXPECT_EQ(check.areas.first_stop->area, fifos + 1);
    EXPECT_EQ(unknown_count(check), fifos + 1);
    EXPECT_EQ(stop_count(check), 1);
    EXPECT_EQ(check_status(check), 2);
    const RunOutcome outcome = run_outcome(check);
    EXPECT_EQ(outcome.unknown.size(), kFindingsKept);
    EXPECT_EQ(outcome.unknown_total, fifos);

    std::size_t under_areas = 0;
    for (std::size_t at = 0;
         (at = table.find("cannot know: the listing is a FIFO", at)) != std::string::npos; ++at)
      ++under_areas;
    // Under each area, and once more in full after them: the areas share the cause.
    EXPECT_EQ(under_areas, static_cast<std::size_t>(fifos + 2));
    EXPECT_NE(table.find(std::to_string(fifos + 1) + " areas (1, 2, 3, 4, 5 and " +
                         std::to_string(fifos + 1 - 5) + " more), as area 1: LISTS\\F1.LST\n"),
              std::string::npos)
        << table;
    const std::string more =
        "  and 2 more listings that the check cannot know, each under its area\n";
    EXPECT_EQ(table.find(more) != std::string::npos, fifos == kept + 2) << table;
    EXPECT_NE(table.find("Result: the run would not succeed, but the check cannot know how it "
                         "ends:\n  the listing of area 1 is a FIFO"),
              std::string::npos)
        << table;
  }
}

// The report of the check with the listings read ahead by workers, or stepped in the check's
// own thread, is the report of the check that reads each listing itself, byte for byte in every
// form, on a board of every kind of listing: the workers' look at the lines gives the watch what
// it finds itself, and whatever is unusual is left to the check's own look and read.
TEST(BoardCheckTest, TheReportIsTheSameWithTheListingsReadAhead) {
  const testing::ScratchDir dir;
  const std::string entry = "FILE.ZIP          100 01-15-26 A file\r\n";
  std::string many_findings;
  for (int i = 0; i < 14; ++i) many_findings += "FILE.ZIP        1,024 01-15-26 A file\r\n\r\n";
  std::string long_one;
  while (long_one.size() < 150 * 1024) long_one += entry;
  long_one += "Total:     3.5K bytes\r\n" + long_one;
  const std::pair<const char*, std::string> listings[] = {
      {"PLAIN.LST", entry + entry},
      {"FINDINGS.LST", "--- Files ---\r\n" + entry + "\r\nSHORT\r\n" + entry},
      {"MANY.LST", many_findings},
      {"LONG.LST", long_one},
      {"LF.LST", "FILE.ZIP          100\nFILE.ZIP          100\n"},
      {"MIXED.LST", entry + "FILE.ZIP          100\n" + entry},
      {"ZED.LST", entry + "\x1a" + entry},
      {"NUL.LST", entry + std::string("A\0B\r\n", 5)},
      {"EMPTY.LST", ""},
      {"TWIN.LST", entry},
      {"twin.lst", "\r\n"},
      {"lower.lst", "\r\n" + entry},
  };
  std::filesystem::create_directories(dir.path("LISTS/ADIR.LST"));
  for (const auto& [name, text] : listings) dir.write(std::string("LISTS/") + name, text);
  ASSERT_EQ(::mkfifo(dir.path("LISTS/FIFO.LST").c_str(), 0600), 0);
  std::vector<std::string> names;
  for (int round = 0; round < 3; ++round) {
    for (const char* name :
         {"PLAIN.LST", "FINDINGS.LST", "MANY.LST", "LONG.LST", "LF.LST", "MIXED.LST", "ZED.LST",
          "NUL.LST", "EMPTY.LST", "TWIN.LST", "LOWER.LST", "FIFO.LST", "ADIR.LST", "NOSUCH.LST"})
      names.push_back(name);
    for (int i = 0; i < 20; ++i) names.push_back("PLAIN.LST");
  }
  make_board(dir, names);
  AcceptedWarnings accepted;
  std::string why_not;
  ASSERT_TRUE(accepted.add("short_line", &why_not)) << why_not;
  ASSERT_TRUE(accepted.add("not_plain:2-40", &why_not)) << why_not;

  class Caught final : public ReportOutput {
   public:
    bool put(const std::string& text) override {
      caught += text;
      return true;
    }
    std::string caught;
  };
  const auto report = [&](ReportForm form, ReadAheadMode mode) {
    FakeHost fake;
    ReadOnlyHost host(fake);
    Caught caught;
    ReportWriter writer(form, caught);
    CheckOptions options;
    options.listener = &writer;
    options.accepted = &accepted;
    options.read_ahead = mode;
    const BoardCheck check = check_board(host, options);
    EXPECT_TRUE(writer.finish(check));
    return std::to_string(check_status(check)) + "\n" + caught.caught;
  };
  for (const ReportForm form : {ReportForm::kTable, ReportForm::kProblems, ReportForm::kJson}) {
    SCOPED_TRACE(static_cast<int>(form));
    const std::string alone = report(form, {});
    EXPECT_NE(alone.find("FIFO"), std::string::npos) << alone;
    for (const ReadAheadMode mode :
         {ReadAheadMode{.how = ReadAheadMode::How::kStepped},
          ReadAheadMode{.how = ReadAheadMode::How::kThreads, .threads = 1},
          ReadAheadMode{.how = ReadAheadMode::How::kThreads, .threads = 3}}) {
      SCOPED_TRACE(static_cast<int>(mode.how) * 10 + mode.threads);
      EXPECT_EQ(report(form, mode), alone);
    }
  }
}

}  // namespace
}  // namespace veskar
