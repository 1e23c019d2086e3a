#include "run/stop_hints.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/fake_host.h"
#include "files/host_wrapper.h"

namespace veskar {
namespace {

// A tree of directories and files with no disk under it: stat and list_directory answer from
// it, and every path they are asked about is kept, to show how far the look went.
class TreeHost final : public HostWrapper {
 public:
  TreeHost() : HostWrapper(posix_host()) { nodes_["/"] = {S_IFDIR | 0755, 0}; }

  void directory(const std::string& path, std::uint32_t mode = 0755, std::uint32_t uid = 0) {
    nodes_[path] = {S_IFDIR | mode, uid};
    add_to_parent(path);
  }
  void file(const std::string& path) {
    nodes_[path] = {S_IFREG | 0644, 0};
    add_to_parent(path);
  }

  int stat(const std::string& path, HostStat* st) override {
    asked.insert(path);
    const auto found = nodes_.find(path);
    if (found == nodes_.end()) return -ENOENT;
    *st = HostStat{};
    st->mode = found->second.mode;
    st->uid = found->second.uid;
    return 0;
  }
  int list_directory(const std::string& path, std::vector<std::string>* names, int) override {
    listed.push_back(path);
    const auto found = nodes_.find(path);
    if (found == nodes_.end()) return -ENOENT;
    if (!S_ISDIR(found->second.mode)) return -ENOTDIR;
    const auto entries = entries_.find(path);
    names->clear();
    if (entries != entries_.end()) names->assign(entries->second.begin(), entries->second.end());
    return 0;
  }

  std::set<std::string> asked;
  std::vector<std::string> listed;

 private:
  struct Node {
    std::uint32_t mode;
    std::uint32_t uid;
  };
  void add_to_parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    entries_[parent].insert(path.substr(slash + 1));
  }
  std::map<std::string, Node> nodes_;
  std::map<std::string, std::set<std::string>> entries_;
};

Error open_error(ErrorCode code, const std::string& host_path, int host_errno) {
  ErrorContext c;
  c.operation = Operation::kOpen;
  c.host_path = host_path;
  c.host_errno = host_errno;
  return Error{code, c};
}

// VESKAR.CFG in any letter case, a regular file, in a directory just below or in the parent;
// never two levels down, never a directory of that name.
TEST(LookForHintsTest, FindsVeskarCfgJustBelowAndAbove) {
  TreeHost host;
  host.directory("/srv");
  host.directory("/srv/home");
  host.file("/srv/VESKAR.CFG");
  host.directory("/srv/home/bbs");
  host.file("/srv/home/bbs/veskar.cfg");
  host.directory("/srv/home/bbs/deeper");
  host.file("/srv/home/bbs/deeper/VESKAR.CFG");
  host.directory("/srv/home/backup");
  host.directory("/srv/home/backup/VESKAR.CFG");  // a directory: not one
  host.directory("/srv/home/old");
  host.file("/srv/home/old/Veskar.Cfg");
  host.file("/srv/home/notes.txt");
  StopFacts facts{Step::kOpenConfig, 0, {}, {}};
  look_for_hints(host, open_error(ErrorCode::kFileNotFound, "/srv/home/VESKAR.CFG", ENOENT), facts);
  EXPECT_EQ(facts.host.configs_nearby,
            (std::vector<std::string>{"/srv/home/bbs/veskar.cfg", "/srv/home/old/Veskar.Cfg",
                                      "/srv/VESKAR.CFG"}));
  EXPECT_EQ(host.asked.count("/srv/home/bbs/deeper/VESKAR.CFG"), 0u);

  // At the root there is no parent to look in; another error looks at nothing.
  StopFacts at_root{Step::kOpenConfig, 0, {}, {}};
  look_for_hints(host, open_error(ErrorCode::kFileNotFound, "/VESKAR.CFG", ENOENT), at_root);
  EXPECT_EQ(at_root.host.configs_nearby, std::vector<std::string>{"/srv/VESKAR.CFG"});
  host.listed.clear();
  host.asked.clear();
  StopFacts database{Step::kOpenDatabase, 0, {}, {}};
  look_for_hints(host, open_error(ErrorCode::kFileNotFound, "/srv/home/FAREA.DAT", ENOENT),
                 database);
  EXPECT_TRUE(database.host.configs_nearby.empty());
  EXPECT_TRUE(host.listed.empty());
  EXPECT_TRUE(host.asked.empty());
}

// A working directory of many entries is looked at only so far: the subdirectories listed and
// the entries looked at are both bounded.
TEST(LookForHintsTest, TheLookBelowIsBounded) {
  TreeHost host;
  host.directory("/many");
  for (int i = 0; i < kConfigSubdirectoriesLooked + 5; ++i) {
    host.directory("/many/" + std::string(i < 10 ? "d0" : "d") + std::to_string(i));
  }
  host.directory("/files");
  for (int i = 0; i < kConfigEntriesLooked + 50; ++i) host.file("/files/f" + std::to_string(i));
  StopFacts facts{Step::kOpenConfig, 0, {}, {}};
  look_for_hints(host, open_error(ErrorCode::kFileNotFound, "/many/VESKAR.CFG", ENOENT), facts);
  // The directory itself, kConfigSubdirectoriesLooked below it, and the parent.
  EXPECT_EQ(host.listed.size(), 1u + kConfigSubdirectoriesLooked + 1u);
  host.asked.clear();
  look_for_hints(host, open_error(ErrorCode::kFileNotFound, "/files/VESKAR.CFG", ENOENT), facts);
  EXPECT_EQ(host.asked.size(), static_cast<std::size_t>(kConfigEntriesLooked));
}

// A bulletin refused in a directory that this user may not write: the directory's owner and
// mode, when the bulletin is not there yet and the directory is.
TEST(LookForHintsTest, TheDirectoryOfANewBulletinThatCannotBeWritten) {
  TreeHost host;
  host.directory("/board", 0755, 0);
  host.directory("/board/DISPLAY", 0750, 7);
  host.file("/board/DISPLAY/OLD.BBS");
  StopFacts facts{Step::kOpenBulletin, 0, {}, {}};
  look_for_hints(
      host, open_error(ErrorCode::kPathFileAccessError, "/board/DISPLAY/NEW.BBS", EACCES), facts);
  ASSERT_TRUE(facts.host.unwritable);
  EXPECT_EQ(facts.host.unwritable->path, "/board/DISPLAY");
  EXPECT_EQ(facts.host.unwritable->owner, 7u);
  EXPECT_EQ(facts.host.unwritable->mode, S_IFDIR | 0750u);
  EXPECT_FALSE(facts.host.unwritable->user);  // the process layer's to name
  // The file itself refused, another errno, another step: no directory named.
  const struct {
    Step step;
    std::string path;
    int host_errno;
  } rows[] = {
      {Step::kOpenBulletin, "/board/DISPLAY/OLD.BBS", EACCES},
      {Step::kOpenBulletin, "/board/DISPLAY/NEW.BBS", EROFS},
      {Step::kOpenBulletin, "/board/GONE/NEW.BBS", EACCES},
      {Step::kListingScan, "/board/DISPLAY/NEW.BBS", EACCES},
  };
  for (const auto& row : rows) {
    StopFacts other{row.step, 0, {}, {}};
    look_for_hints(host, open_error(ErrorCode::kPathFileAccessError, row.path, row.host_errno),
                   other);
    EXPECT_FALSE(other.host.unwritable) << row.path << " " << row.host_errno;
  }
}

}  // namespace
}  // namespace veskar
