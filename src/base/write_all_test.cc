#include "base/write_all.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace veskar {
namespace {

// A write that answers each call from a script: a count taken (at most what is asked) or
// -errno; past the script it takes everything.
struct ScriptedWrite {
  std::vector<long> answers;
  std::string taken;
  std::size_t calls = 0;
  long operator()(const char* bytes, std::size_t count) {
    long n = calls < answers.size() ? answers[calls] : static_cast<long>(count);
    ++calls;
    if (n > static_cast<long>(count)) n = static_cast<long>(count);
    if (n > 0) taken.append(bytes, static_cast<std::size_t>(n));
    return n;
  }
};

TEST(WriteAll, WritesEveryByteOrTellsTheWriteThatFailed) {
  const std::string data = "0123456789";
  const struct {
    const char* note;
    std::vector<long> answers;
    int result;
    std::string taken;
    std::size_t calls;
  } rows[] = {
      {"one write", {}, 0, data, 1},
      {"short writes go on from where they stopped", {3, 1, 4}, 0, data, 4},
      {"a signal's cut is made again", {-EINTR, 4, -EINTR}, 0, data, 4},
      {"a failure ends it with its errno", {4, -EIO}, -EIO, "0123", 2},
      {"a write that takes nothing is a full disk", {4, 0}, -ENOSPC, "0123", 2},
      {"a full disk as the write says it", {-ENOSPC}, -ENOSPC, "", 1},
  };
  for (const auto& row : rows) {
    ScriptedWrite write{row.answers, {}, 0};
    EXPECT_EQ(write_all(write, data), row.result) << row.note;
    EXPECT_EQ(write.taken, row.taken) << row.note;
    EXPECT_EQ(write.calls, row.calls) << row.note;
  }
  ScriptedWrite never{{-EIO}, {}, 0};
  EXPECT_EQ(write_all(never, ""), 0);  // nothing to write: no call
  EXPECT_EQ(never.calls, 0u);
}

}  // namespace
}  // namespace veskar
