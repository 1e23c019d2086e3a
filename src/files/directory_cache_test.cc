#include "files/directory_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "files/fake_host.h"
#include "files/host_wrapper.h"

namespace veskar {
namespace {

// A host whose directories hold the names it is given, listed in the order given: the order
// in which a listing's names reach the cache is the host's, never sorted.
class ListedHost final : public HostWrapper {
 public:
  ListedHost() : HostWrapper(posix_host()) {}
  int list_directory_packed(const std::string& path, std::string* names, int) override {
    ++listings;
    const auto it = directories.find(path);
    if (it == directories.end()) return -ENOENT;
    names->clear();
    for (const std::string& name : it->second) names->append(name).push_back('\0');
    return 0;
  }
  std::map<std::string, std::vector<std::string>> directories;
  int listings = 0;
};

// What a lookup gives by the rule itself, from every name in turn: the exact spelling, else
// the least in byte order of the names alike but for the case of a-z.
std::optional<std::string> picked_by_scan(const std::vector<std::string>& names,
                                          std::string_view component) {
  std::optional<std::string> least;
  for (const std::string& name : names) {
    if (name == component) return name;
    if (spelt_alike(name, component) && (!least || name < *least)) least = name;
  }
  return least;
}

std::vector<std::string> alike_by_scan(std::vector<std::string> names, std::string_view component) {
  std::erase_if(names,
                [component](const std::string& name) { return !spelt_alike(name, component); });
  std::sort(names.begin(), names.end());
  return names;
}

bool twins_by_scan(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      if (spelt_alike(names[i], names[j])) return true;
    }
  }
  return false;
}

// The pick among names alike but for case, whichever of them the host lists first: every order
// of each row's names is listed afresh.
TEST(DirectoryCacheTest, ThePickIsTheExactSpellingElseTheFirstAlikeInByteOrder) {
  struct Row {
    std::vector<std::string> names;
    std::string component;
    std::optional<std::string> entry;
    std::vector<std::string> alike;  // in byte order
    bool twins;
  };
  const std::vector<std::string> three = {"area1.lst", "AREA1.LST", "Area1.lst"};
  const std::vector<std::string> three_sorted = {"AREA1.LST", "Area1.lst", "area1.lst"};
  const std::vector<Row> rows = {
      {three, "AREA1.LST", "AREA1.LST", three_sorted, true},
      {three, "Area1.lst", "Area1.lst", three_sorted, true},  // the exact one between the others
      {three, "area1.lst", "area1.lst", three_sorted, true},  // the exact one last in byte order
      {three, "aREA1.lST", "AREA1.LST", three_sorted, true},  // none exact: the first
      {three, "AREA1.LS", std::nullopt, {}, true},            // a shorter name is another
      {three, "AREA1.LSTX", std::nullopt, {}, true},
      {{"b.LST", "b.lst", "B.lst"}, "B.LST", "B.lst", {"B.lst", "b.LST", "b.lst"}, true},
      {{"AREA1.LST", "area10.lst", "AREA2.LST"}, "area1.lst", "AREA1.LST", {"AREA1.LST"}, false},
      {{"AREA1.LST", "area10.lst"}, "AREA2.LST", std::nullopt, {}, false},
      {{"AREA1.LST"}, std::string("AREA1.LS\0", 9), std::nullopt, {}, false},  // no name holds NUL
      {{}, "AREA1.LST", std::nullopt, {}, false},
      // Bytes above 0x7F are no letters: E9 and C9 stay apart.
      {{"\xE9t\xE9.lst", "\xC9T\xC9.LST"},
       "\xE9T\xE9.LST",
       "\xE9t\xE9.lst",
       {"\xE9t\xE9.lst"},
       false},
      {{"\xE9t\xE9.lst", "\xE9T\xE9.LST", "\xC9T\xC9.LST"},
       "\xE9T\xE9.lst",
       "\xE9T\xE9.LST",
       {"\xE9T\xE9.LST", "\xE9t\xE9.lst"},
       true},
      {{"a\xFF", "A\xFF", "a\x7F"}, "a\xFF", "a\xFF", {"A\xFF", "a\xFF"}, true},
      {{"a\xFF", "A\xFF", "a\x7F"}, "A\x7F", "a\x7F", {"a\x7F"}, true},
  };
  const std::string dir = "/board/lists";
  for (const Row& row : rows) {
    std::vector<std::string> order = row.names;
    std::sort(order.begin(), order.end());
    do {
      ListedHost host;
      host.directories[dir] = order;
      DirectoryCache cache;
      std::string entry;
      const DirectoryCache::Found found = cache.find(host, dir, row.component, &entry);
      const std::string listed = ::testing::PrintToString(order) + " " + row.component;
      if (row.entry) {
        ASSERT_EQ(found, DirectoryCache::Found::kEntry) << listed;
        EXPECT_EQ(entry, *row.entry) << listed;
      } else {
        EXPECT_EQ(found, DirectoryCache::Found::kNone) << listed;
      }
      EXPECT_EQ(cache.matches(host, dir, row.component), row.alike) << listed;
      EXPECT_EQ(cache.has_case_twins(host, dir), row.twins) << listed;
      EXPECT_EQ(host.listings, 1) << listed;
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// A big directory of short names from a few letters, most of them with twins and many sharing
// a probe, against the rule worked out from every name: each name and each other spelling of
// it, and names that are not there.
TEST(DirectoryCacheTest, ABigDirectoryPicksAsAScanOfEveryName) {
  std::mt19937 random(29);
  const std::string letters = "aAbBzZ\xE9\xC9._";
  const auto spelling = [&](std::size_t length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name.push_back(letters[random() % letters.size()]);
    return name;
  };
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back(spelling(1 + random() % 5));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::shuffle(names.begin(), names.end(), random);
  ListedHost host;
  const std::string dir = "/board/lists";
  host.directories[dir] = names;
  DirectoryCache cache;
  std::vector<std::string> components = names;
  for (const std::string& name : names) {
    std::string other = name;
    for (char& c : other) {
      // The case of a letter; any other byte becomes another, most of them no name's.
      if (random() % 2 == 0) c = static_cast<char>(c ^ ('a' ^ 'A'));
    }
    components.push_back(other);
  }
  for (int i = 0; i < 2000; ++i) components.push_back(spelling(1 + random() % 6));
  for (const std::string& component : components) {
    std::string entry;
    const std::optional<std::string> picked = picked_by_scan(names, component);
    const DirectoryCache::Found found = cache.find(host, dir, component, &entry);
    ASSERT_EQ(found, picked ? DirectoryCache::Found::kEntry : DirectoryCache::Found::kNone)
        << component;
    if (picked) {
      EXPECT_EQ(entry, *picked) << component;
    }
    EXPECT_EQ(cache.matches(host, dir, component), alike_by_scan(names, component)) << component;
  }
  EXPECT_EQ(cache.has_case_twins(host, dir), twins_by_scan(names));
  EXPECT_TRUE(cache.has_case_twins(host, dir));
  EXPECT_EQ(host.listings, 1);
}

// Forgotten, a directory is listed again at its next look and picked from as it is then.
TEST(DirectoryCacheTest, AfterForgetTheDirectoryIsListedAnew) {
  ListedHost host;
  const std::string dir = "/board/lists";
  host.directories[dir] = {"AREA1.LST", "AREA2.LST"};
  DirectoryCache cache;
  std::string entry;
  ASSERT_EQ(cache.find(host, dir, "area1.lst", &entry), DirectoryCache::Found::kEntry);
  EXPECT_EQ(entry, "AREA1.LST");
  EXPECT_FALSE(cache.has_case_twins(host, dir));
  host.directories[dir] = {"area2.lst", "area1.lst", "AREA1.LST"};
  ASSERT_EQ(cache.find(host, dir, "area1.lst", &entry), DirectoryCache::Found::kEntry);
  EXPECT_EQ(entry, "AREA1.LST");  // the listing as first taken, till it is forgotten
  EXPECT_EQ(host.listings, 1);
  cache.forget();
  EXPECT_FALSE(cache.looked_in(dir));
  ASSERT_EQ(cache.find(host, dir, "area1.lst", &entry), DirectoryCache::Found::kEntry);
  EXPECT_EQ(entry, "area1.lst");
  ASSERT_EQ(cache.find(host, dir, "Area1.Lst", &entry), DirectoryCache::Found::kEntry);
  EXPECT_EQ(entry, "AREA1.LST");
  EXPECT_EQ(cache.find(host, dir, "AREA2.LST", &entry), DirectoryCache::Found::kEntry);
  EXPECT_EQ(entry, "area2.lst");
  EXPECT_TRUE(cache.has_case_twins(host, dir));
  EXPECT_EQ(cache.matches(host, dir, "AREA1.LST"),
            (std::vector<std::string>{"AREA1.LST", "area1.lst"}));
  EXPECT_EQ(host.listings, 2);
}

// The kept walk says whether the directory it ends in has been looked in, as looked_in says,
// from before that directory is listed to after, and forgets it with the rest.
TEST(DirectoryCacheTest, TheKeptWalkKnowsWhetherItsDirectoryIsLookedIn) {
  ListedHost host;
  const std::string root = "/board";
  const std::string dir = "/board/lists";
  host.directories[root] = {"lists"};
  host.directories[dir] = {"AREA1.LST"};
  DirectoryCache cache;
  DirectoryCache::Walk walk;
  walk.path = dir;
  cache.keep_walk(root, "C:\\LISTS\\", walk);
  const auto kept_looked_in = [&]() -> std::optional<bool> {
    DirectoryCache::Walk found;
    bool looked_in = false;
    if (!cache.walked(root, "C:\\LISTS\\", &found, &looked_in)) return std::nullopt;
    EXPECT_EQ(found.path, dir);
    EXPECT_EQ(looked_in, cache.looked_in(dir));
    return looked_in;
  };
  EXPECT_EQ(kept_looked_in(), false);
  std::string entry;
  ASSERT_EQ(cache.find(host, root, "LISTS", &entry), DirectoryCache::Found::kEntry);
  EXPECT_EQ(kept_looked_in(), false);  // another directory listed
  ASSERT_EQ(cache.find(host, dir, "area1.lst", &entry), DirectoryCache::Found::kEntry);
  EXPECT_EQ(kept_looked_in(), true);
  cache.keep_walk(root, "C:\\LISTS\\", walk);  // kept again once listed
  EXPECT_EQ(kept_looked_in(), true);
  cache.forget();
  EXPECT_EQ(kept_looked_in(), std::nullopt);
}

}  // namespace
}  // namespace veskar
