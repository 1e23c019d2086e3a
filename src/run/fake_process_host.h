// A ProcessHost for tests: a model of the descriptors and signal dispositions, and a record of
// the calls that change them.
//
// `open` holds the descriptor numbers in use (0, 1 and 2 unless a test takes them away); the
// null device opens on the lowest free number, as open(2) does, or on `null_device_number`
// when a test sets it. `ignored` holds the signals ignored, those at start included. `calls`
// records each change in order: "open 0", "dup2 5 0", "close 5", "ignore 13", "handle 2",
// "default 15", "unblock 15", "raise 15", "exit 143". When `order` points at another fake's
// record of letters, each run of this fake's calls also shows there as one 'm'. `user` is the
// user it runs as, and `user_names` the names that its user database holds.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "run/process_host.h"

namespace veskar {

class FakeProcessHost final : public ProcessHost {
 public:
  struct Handler {
    void (*function)(int) = nullptr;
    std::vector<int> blocked;
  };

  bool descriptor_missing(int fd) override {
    note();
    return open.count(fd) == 0;
  }
  int open_null_device() override {
    int fd = null_device_number;
    if (fd < 0) {
      fd = 0;
      while (open.count(fd) != 0) ++fd;
    }
    open.insert(fd);
    record("open " + std::to_string(fd));
    return fd;
  }
  void duplicate_descriptor(int from, int to) override {
    open.insert(to);
    record("dup2 " + std::to_string(from) + " " + std::to_string(to));
  }
  void close_descriptor(int fd) override {
    open.erase(fd);
    record("close " + std::to_string(fd));
  }

  bool signal_ignored(int signal_number) override {
    note();
    return ignored.count(signal_number) != 0;
  }
  void ignore_signal(int signal_number) override {
    ignored.insert(signal_number);
    record("ignore " + std::to_string(signal_number));
  }
  void set_signal_handler(int signal_number, void (*handler)(int),
                          std::span<const int> blocked) override {
    handlers[signal_number] = {handler, std::vector<int>(blocked.begin(), blocked.end())};
    record("handle " + std::to_string(signal_number));
  }

  void set_default_action(int signal_number) override {
    handlers.erase(signal_number);
    record("default " + std::to_string(signal_number));
  }
  void unblock_signal(int signal_number) override {
    record("unblock " + std::to_string(signal_number));
  }
  void raise_signal(int signal_number) override {
    record("raise " + std::to_string(signal_number));
  }
  void exit_now(int status) override { record("exit " + std::to_string(status)); }

  std::uint32_t effective_user() override { return user; }
  bool user_name(std::uint32_t uid, std::string* name) override {
    const auto found = user_names.find(uid);
    if (found == user_names.end()) return false;
    *name = found->second;
    return true;
  }

  std::set<int> open = {0, 1, 2};
  int null_device_number = -1;
  std::set<int> ignored;
  std::map<int, Handler> handlers;
  std::vector<std::string> calls;
  std::string* order = nullptr;
  // The user that the process runs as, and the names of the users that have one.
  std::uint32_t user = 1000;
  std::map<std::uint32_t, std::string> user_names;

 private:
  void note() {
    if (order != nullptr && (order->empty() || order->back() != 'm')) *order += 'm';
  }
  void record(std::string call) {
    note();
    calls.push_back(std::move(call));
  }
};

}  // namespace veskar
