#include "base/path_parts.h"

#include <gtest/gtest.h>

namespace veskar {
namespace {

TEST(DirectoryOf, TheDirectoryPartAsSpelt) {
  const struct {
    const char* path;
    const char* directory;
  } rows[] = {
      {"BULLETIN.TXT", "."},  // a bare name
      {"/BULLETIN.TXT", "/"},
      {"/", "/"},
      {"/srv/board/BULLETIN.TXT", "/srv/board"},
      {"/srv/board/", "/srv/board"},  // a trailing slash: the name is the directory's own
      {"board//x", "board/"},         // spelling only, kept as it stands
      {"", "."},
  };
  for (const auto& row : rows) EXPECT_EQ(directory_of(row.path), row.directory) << row.path;
}

TEST(LastComponent, TheNameAfterTheLastSlash) {
  const struct {
    const char* path;
    const char* name;
  } rows[] = {
      {"BULLETIN.TXT", "BULLETIN.TXT"},  // a bare name is its own
      {"/BULLETIN.TXT", "BULLETIN.TXT"},
      {"/srv/board/BULLETIN.TXT", "BULLETIN.TXT"},
      {"/srv/board/", ""},  // a trailing slash: no name of a file
      {"/", ""},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(last_component(row.path), row.name) << row.path;
}

}  // namespace
}  // namespace veskar
