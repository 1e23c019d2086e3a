/*
 * Builds real files, links and a FIFO in the fixture's directory, passes their names to
 * plan_output and compares the returned plan with a table of expected results. One test covers
 * names that can be written and checks how, through which path, and that the directory listing
 * stays the same. The other covers refusals, which are read from the plan's refusal field because
 * nothing is opened here.
 */
#include "files/output_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "files/channel_fixture_for_tests.h"
#include "files/fake_host.h"

namespace veskar {
namespace {

using How = OutputPlan::How;

class OutputPlanTest : public ChannelFixture {};

// Each kind of thing a bulletin's name can lead to, and what the plan makes of it. The plan
// only looks: nothing is created, changed or opened, a FIFO least of all.
TEST_F(OutputPlanTest, SaysHowEachKindOfTargetIsWrittenAndWritesNothing) {
  write_file("PLAIN.BBS", "old");
  write_file("LINKED.BBS", "old");
  // The second name raises the link count to 2, and plan_output chooses kWriteInPlace for any
  // count above 1.
  ASSERT_EQ(::link(path("LINKED.BBS").c_str(), path("OTHER.BBS").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("FIFO.BBS").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("PLAIN.BBS", path("TOPLAIN.BBS").c_str()), 0);
  // The target is relative, so follow_links joins it to the link's own directory and replaced_path
  // names NOWHERE.BBS there, although no such file exists.
  ASSERT_EQ(::symlink("NOWHERE.BBS", path("DANGLING.BBS").c_str()), 0);
  // Taken after the setup, so that a file left behind or removed by any of the cases shows in the
  // last comparison.
  const std::vector<std::string> before = entries();

  struct Case {
    const char* name;
    How how;
    bool through_link;
    const char* replaced;  // relative to the directory; "" for a device
  };
  for (const Case& k : std::vector<Case>{
           {"PLAIN.BBS", How::kReplace, false, "PLAIN.BBS"},
           {"LINKED.BBS", How::kWriteInPlace, false, "LINKED.BBS"},
           {"FIFO.BBS", How::kStream, false, "FIFO.BBS"},
           {"TOPLAIN.BBS", How::kReplace, true, "PLAIN.BBS"},
           {"DANGLING.BBS", How::kCreate, true, "NOWHERE.BBS"},
           {"NEW.BBS", How::kCreate, false, "NEW.BBS"},
           {"SCRN:", How::kStream, false, ""},
       }) {
    FakeHost fake(board());
    FilesOver scoped(files_, fake, board_);
    const OutputPlan plan = plan_output(board_, k.name);
    EXPECT_FALSE(plan.refusal) << k.name;
    EXPECT_EQ(plan.how, k.how) << k.name;
    EXPECT_EQ(plan.through_link, k.through_link) << k.name;
    // A device word returns from plan_device before replaced_path is set, so there is no path to
    // compare.
    if (*k.replaced != '\0') {
      EXPECT_EQ(plan.replaced_path, path(k.replaced)) << k.name;
    }
    const std::set<HostCall> changes = {HostCall::kOpen, HostCall::kUnlink, HostCall::kRename,
                                        HostCall::kFchmod, HostCall::kFtruncate};
    EXPECT_TRUE(fake.trace(changes).empty()) << k.name;
  }
  EXPECT_EQ(entries(), before);
}

TEST_F(OutputPlanTest, RefusesWhatTheOpenWouldRefuse) {
  write_file("LOCKED.BBS", "old");
  // Mode 0444 has no bit in common with 0222, so the refusal comes before the host's access check,
  // which the superuser would pass.
  ASSERT_EQ(::chmod(path("LOCKED.BBS").c_str(), 0444), 0);
  ::mkdir(path("SUB").c_str(), 0755);
  // The order of the checks decides the number: PIPE: fails exists() and gives 68 before its
  // output flag is looked at, while KYBD: exists but takes no output and gives 54.
  struct Case {
    const char* name;
    int error;
  };
  // The read-only file is refused for every user, the superuser too.
  for (const Case& k : std::vector<Case>{{"", 52},
                                         {"LOCKED.BBS", 75},
                                         {"SUB", 75},
                                         {"NODIR\\X.BBS", 76},
                                         {"PIPE:", 68},
                                         {"KYBD:", 54},
                                         {"Q:\\X.BBS", 67}}) {
    const OutputPlan plan = plan_output(board_, k.name);
    // Must stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(plan.refusal) << k.name;
    EXPECT_EQ(error_number(*plan.refusal), k.error) << k.name;
  }
}

}  // namespace
}  // namespace veskar
