/*
 * Checks that a wrapper which overrides one call still passes on the others with arguments,
 * results and out-values intact. A recording Host stands behind the wrapper and turns each call
 * into a line of text. A table pairs each call with the line it should leave and, where the call
 * fills something in, a check of what came back. The loop makes each call through the wrapper and
 * compares all three before going on, because later rows reuse the same out-variables. The
 * overridden call is made last, when the count of recorded calls has to stay still.
 */
#include "files/host_wrapper.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace veskar {
namespace {

// A single long long parameter takes the int, unsigned, 64-bit and bool arguments alike. Numbers
// come out in decimal, which is why a mode of 0644 is expected as "420".
std::string n(long long value) {
  return std::to_string(value);
}

// Records each call with its arguments, and answers each with a result of its own (the number
// of calls so far, plus 100) and out-values that show where they came from.
class Recorder final : public Host {
 public:
  // Also the source of the results: note derives each answer from its length, so clearing it would
  // make answers repeat.
  std::vector<std::string> calls;

  // The text is the call's name, then its arguments in order with single spaces between. The
  // table's `seen` strings must match it character for character.
  int open(const std::string& path, int flags, unsigned mode) override {
    return note("open " + path + " " + n(flags) + " " + n(mode));
  }
  int open_at(int dir_fd, const std::string& name, int flags, unsigned mode) override {
    return note("open_at " + n(dir_fd) + " " + name + " " + n(flags) + " " + n(mode));
  }
  // Writes one byte whatever the size, so the buffer needs room for at least one. The 'r' differs
  // from pread's 'p', so the two cannot be taken for each other although they share a buffer in
  // the test.
  long read(int fd, void* buf, std::size_t size) override {
    static_cast<char*>(buf)[0] = 'r';
    return note("read " + n(fd) + " " + n(static_cast<long long>(size)));
  }
  // Records the bytes themselves, built from pointer and size because a write buffer need not end
  // in a NUL: "xy" with size 2 gives "write 7 xy".
  long write(int fd, const void* buf, std::size_t size) override {
    return note("write " + n(fd) + " " + std::string(static_cast<const char*>(buf), size));
  }
  long pread(int fd, void* buf, std::size_t size, std::int64_t offset) override {
    static_cast<char*>(buf)[0] = 'p';
    return note("pread " + n(fd) + " " + n(static_cast<long long>(size)) + " " + n(offset));
  }
  // The five stat calls each set a size of their own, 11 to 15, so a call sent to the wrong one
  // shows in the shared HostStat too.
  int fstat(int fd, HostStat* st) override {
    st->size = 11;
    return note("fstat " + n(fd));
  }
  int stat(const std::string& path, HostStat* st) override {
    st->size = 12;
    return note("stat " + path);
  }
  int stat_at(int dir_fd, const std::string& name, HostStat* st) override {
    st->size = 14;
    return note("stat_at " + n(dir_fd) + " " + name);
  }
  int lstat(const std::string& path, HostStat* st) override {
    st->size = 13;
    return note("lstat " + path);
  }
  int lstat_at(int dir_fd, const std::string& name, HostStat* st) override {
    st->size = 15;
    return note("lstat_at " + n(dir_fd) + " " + name);
  }
  int access(const std::string& path, int mode) override {
    return note("access " + path + " " + n(mode));
  }
  int ftruncate(int fd, std::int64_t length) override {
    return note("ftruncate " + n(fd) + " " + n(length));
  }
  int fsync(int fd) override { return note("fsync " + n(fd)); }
  int close(int fd) override { return note("close " + n(fd)); }
  int rename(const std::string& from, const std::string& to) override {
    return note("rename " + from + " " + to);
  }
  int rename_exclusive(const std::string& from, const std::string& to) override {
    return note("rename_exclusive " + from + " " + to);
  }
  int unlink(const std::string& path) override { return note("unlink " + path); }
  int fchmod(int fd, unsigned mode) override { return note("fchmod " + n(fd) + " " + n(mode)); }
  int fchown(int fd, std::uint32_t uid, std::uint32_t gid) override {
    return note("fchown " + n(fd) + " " + n(uid) + " " + n(gid));
  }
  // Appends, so the caller's vector must start empty for the test's comparison with exactly one
  // name to hold.
  int list_directory(const std::string& path, std::vector<std::string>* names,
                     int open_flags) override {
    names->push_back("LISTED");
    return note("list_directory " + path + " " + n(open_flags));
  }
  int list_directory_packed(const std::string& path, std::string* names, int open_flags) override {
    *names = "PACKED";
    return note("list_directory_packed " + path + " " + n(open_flags));
  }
  int readlink(const std::string& path, std::string* target) override {
    *target = "TARGET";
    return note("readlink " + path);
  }
  int getcwd(std::string* path) override {
    *path = "/CWD";
    return note("getcwd");
  }
  // The number from note is dropped, since the result is a pointer. The literal has static
  // storage, so the pointer stays valid after the return.
  const char* getenv(const char* name) override {
    note(std::string("getenv ") + name);
    return "VALUE";
  }
  int set_blocking(int fd) override { return note("set_blocking " + n(fd)); }
  int getpid() override { return note("getpid"); }
  int room(HostRoom* room) override {
    room->descriptors = 14;
    return note("room");
  }
  int reserve(int fd, std::int64_t length) override {
    return note("reserve " + n(fd) + " " + n(length));
  }
  int link_unnamed(int fd, const std::string& path) override {
    return note("link_unnamed " + n(fd) + " " + path);
  }
  // Answers true, so that a result lost on the way, arriving as false, can be told apart.
  bool process_running(int pid) override {
    note("process_running " + n(pid));
    return true;
  }
  std::int64_t now() override { return note("now"); }
  std::int64_t now_ms() override { return note("now_ms"); }
  int try_lock(int fd) override { return note("try_lock " + n(fd)); }
  void sleep_for(int milliseconds) override { note("sleep_for " + n(milliseconds)); }
  void hold_signals() override { note("hold_signals"); }
  void let_signals_through() override { note("let_signals_through"); }
  int cores() override { return note("cores"); }
  // Starts no thread and does not run the body; it only fills in the handle. The argument is
  // recorded as 1 or 0 for set or null, because an address would differ from run to run.
  int start_thread(std::size_t stack_bytes, void (*)(void*), void* argument,
                   HostThread* thread) override {
    thread->id = 29;
    return note("start_thread " + n(stack_bytes) + " " + n(argument != nullptr));
  }
  void join_thread(HostThread thread) override { note("join_thread " + n(thread.id)); }

 private:
  // Appends before it counts, so the first call answers 101 and the second 102. Successive answers
  // differ, so a fixed or stale result would be noticed.
  int note(std::string call) {
    calls.push_back(std::move(call));
    return static_cast<int>(calls.size()) + 100;
  }
};

// Changes one call: an unlink is refused.
class NoUnlink final : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  // Answers without touching the target, so the recorder's count must not move.
  int unlink(const std::string&) override { return -EROFS; }
};

// Declares the recorder before the wrapper, so that it is destroyed after it.
TEST(HostWrapperTest, AWrapperThatChangesOneCallPassesOnEveryOther) {
  Recorder target;
  NoUnlink wrapper(target);
  EXPECT_EQ(&wrapper.target(), &target);
  HostStat st;
  HostRoom room;
  std::vector<std::string> names;
  std::string text;
  char byte = 0;
  HostThread thread;
  // Each call as made through the wrapper, what the target is to see, and the out-value (if
  // any) that the caller is to be given back. A call that gives no number (or a pointer or a
  // truth) answers kAnswered once its answer has come through, and -1 when it has not.
  constexpr long kAnswered = -1000;
  // The call takes a Host&, so it goes through virtual dispatch as a real caller's would. Rows
  // with no out-value leave `given` at its default, which passes.
  struct Row {
    const char* seen;
    std::function<long(Host&)> call;
    std::function<bool()> given = [] { return true; };
  };
  // The lambdas capture the locals above by reference. Numbers within a row differ, so swapped
  // arguments change the text: fchown with 16, 17, 18 must be seen in that order.
  const Row rows[] = {
      {"open A 1 2", [](Host& h) { return h.open("A", 1, 2); }},
      {"open_at 3 B 4 5", [](Host& h) { return h.open_at(3, "B", 4, 5); }},
      {"read 6 1", [&](Host& h) { return h.read(6, &byte, 1); }, [&] { return byte == 'r'; }},
      {"write 7 xy", [](Host& h) { return h.write(7, "xy", 2); }},
      {"pread 8 1 9", [&](Host& h) { return h.pread(8, &byte, 1, 9); },
       [&] { return byte == 'p'; }},
      {"fstat 10", [&](Host& h) { return h.fstat(10, &st); }, [&] { return st.size == 11; }},
      {"stat C", [&](Host& h) { return h.stat("C", &st); }, [&] { return st.size == 12; }},
      {"stat_at 31 M", [&](Host& h) { return h.stat_at(31, "M", &st); },
       [&] { return st.size == 14; }},
      {"lstat D", [&](Host& h) { return h.lstat("D", &st); }, [&] { return st.size == 13; }},
      {"lstat_at 32 N", [&](Host& h) { return h.lstat_at(32, "N", &st); },
       [&] { return st.size == 15; }},
      {"access E 4", [](Host& h) { return h.access("E", 4); }},
      {"ftruncate 11 12", [](Host& h) { return h.ftruncate(11, 12); }},
      {"fsync 13", [](Host& h) { return h.fsync(13); }},
      {"close 14", [](Host& h) { return h.close(14); }},
      {"rename F G", [](Host& h) { return h.rename("F", "G"); }},
      {"rename_exclusive F G", [](Host& h) { return h.rename_exclusive("F", "G"); }},
      {"fchmod 15 420", [](Host& h) { return h.fchmod(15, 0644); }},
      {"fchown 16 17 18", [](Host& h) { return h.fchown(16, 17, 18); }},
      {"list_directory H 19", [&](Host& h) { return h.list_directory("H", &names, 19); },
       [&] { return names == std::vector<std::string>{"LISTED"}; }},
      {"list_directory_packed I 20",
       [&](Host& h) { return h.list_directory_packed("I", &text, 20); },
       [&] { return text == "PACKED"; }},
      {"readlink J", [&](Host& h) { return h.readlink("J", &text); },
       [&] { return text == "TARGET"; }},
      {"getcwd", [&](Host& h) { return h.getcwd(&text); }, [&] { return text == "/CWD"; }},
      {"getenv K", [](Host& h) { return std::string(h.getenv("K")) == "VALUE" ? kAnswered : -1; }},
      {"set_blocking 21", [](Host& h) { return h.set_blocking(21); }},
      {"getpid", [](Host& h) { return h.getpid(); }},
      {"room", [&](Host& h) { return h.room(&room); }, [&] { return room.descriptors == 14; }},
      {"reserve 22 23", [](Host& h) { return h.reserve(22, 23); }},
      {"link_unnamed 24 L", [](Host& h) { return h.link_unnamed(24, "L"); }},
      {"process_running 25", [](Host& h) { return h.process_running(25) ? kAnswered : -1; }},
      {"now", [](Host& h) { return h.now(); }},
      {"now_ms", [](Host& h) { return h.now_ms(); }},
      {"try_lock 26", [](Host& h) { return h.try_lock(26); }},
      {"sleep_for 27", [](Host& h) { return (h.sleep_for(27), kAnswered); }},
      {"hold_signals", [](Host& h) { return (h.hold_signals(), kAnswered); }},
      {"let_signals_through", [](Host& h) { return (h.let_signals_through(), kAnswered); }},
      {"cores", [](Host& h) { return h.cores(); }},
      {"start_thread 28 1",
       [&](Host& h) {
         // The captureless lambda converts to the plain function pointer that is needed. &byte
         // serves only as a non-null argument, giving the final 1 in the expected text.
         return h.start_thread(
             28, [](void*) {}, &byte, &thread);
       },
       [&] { return thread.id == 29; }},
      {"join_thread 30", [](Host& h) { return (h.join_thread(HostThread{30}), kAnswered); }},
  };
  for (const Row& row : rows) {
    const std::size_t before = target.calls.size();
    const long result = row.call(wrapper);
    // Exactly one more call: neither swallowed nor forwarded twice. It is an ASSERT because the
    // next line reads back(), which needs a non-empty vector.
    ASSERT_EQ(target.calls.size(), before + 1) << row.seen;
    EXPECT_EQ(target.calls.back(), row.seen);
    if (result != kAnswered) {
      // Repeats the recorder's own sum: after the first row the size is 1, so 101 is expected. A
      // row that gave -1 lands here too and fails.
      EXPECT_EQ(result, static_cast<long>(target.calls.size()) + 100) << row.seen;
    }
    EXPECT_TRUE(row.given()) << row.seen;
  }
  // Sets the count that the unlink below must leave unchanged.
  EXPECT_EQ(target.calls.size(), std::size(rows));
  // The one call changed never reaches the target.
  EXPECT_EQ(wrapper.unlink("M"), -EROFS);
  EXPECT_EQ(target.calls.size(), std::size(rows));
}

}  // namespace
}  // namespace veskar
