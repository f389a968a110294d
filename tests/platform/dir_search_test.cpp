// Listing a directory in the forms its path may take.
#include "platform/dir_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "args/expand_test_support.h"
#include "platform/dir_listing.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;
using test::everyName;
using test::Names;
using test::sortedNames;

// The expected names are the whole listing, so "." and ".." must not come back although everyName
// would accept them, and c.jpg must not show up from two levels down.
TEST(ListDirectory, DirectoryForms) {
  TempDir dir;
  fs::create_directories(dir.file("s/t"));
  writeFile(dir.file("s/t/c.jpg"), "x");
  writeFile(dir.file("top.jpg"), "x");
  // The empty and relative paths below reach this tree only while dir is the current directory.
  test::InDirectory here(dir.path());

  struct Case {
    const char* name;
    std::string dir;
    Names found;
  };
  const Case cases[] = {
      {"empty path is the current directory", "", {"s", "top.jpg"}},
      {"relative path", "s/t", {"c.jpg"}},
      {"trailing separator", "s/t/", {"c.jpg"}},
      {"the system's separators", test::keptPath("s\\t"), {"c.jpg"}},
      {"trailing separator", test::keptPath("s\\t\\"), {"c.jpg"}},
      {"absolute path", dir.path() + "/s", {"t"}},
      {"missing directory", "nowhere", {}},
      {"a file is no directory", "top.jpg", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing directory and a plain file must both give an empty list; an exception from either
    // would fail the test.
    EXPECT_EQ(sortedNames(listDirectory(c.dir, everyName)), c.found);
  }
}

}  // namespace
}  // namespace vesko
