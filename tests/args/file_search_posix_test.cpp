// The file search where only POSIX systems can set the scene: links and
// names hidden by a leading '.', names that differ only in case, a name
// holding a backslash.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "args/entry_kinds_posix.h"
#include "args/file_search.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

std::vector<std::string> names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const DirEntry& e : entries) out.push_back(e.name);
  return out;
}

TEST(FindFiles, SortedCaseInsensitivelyThenByteWise) {
  TempDir dir;
  for (const char* n : {"b.jpg", "B.jpg", "a.jpg", "C.jpg", "ab.jpg"}) writeFile(dir.file(n), "x");
  EXPECT_EQ(names(findFiles(dir.path() + "/*.jpg")),
            (std::vector<std::string>{"a.jpg", "ab.jpg", "B.jpg", "b.jpg", "C.jpg"}));
}

TEST(FindFiles, AttributesOfEntries) {
  TempDir dir;
  test::makeEntryKinds(dir);
  const std::vector<DirEntry> found = findFiles(dir.path() + "/*");
  test::expectEntryKinds(found);
}

// A '\\' is a character of a POSIX name: such names are found like any
// other, and a '\\' in the pattern matches only itself.
TEST(FindFiles, NameHoldingBackslashIsFound) {
  TempDir dir;
  fs::create_directories(dir.file("a"));
  writeFile(dir.file("..\\x.jpg"), "x");
  writeFile(dir.file("a\\z.jpg"), "x");
  writeFile(dir.file("a/z.jpg"), "x");
  writeFile(dir.file("y.jpg"), "x");
  EXPECT_EQ(names(findFiles(dir.path() + "/*.jpg")),
            (std::vector<std::string>{"..\\x.jpg", "a\\z.jpg", "y.jpg"}));
  EXPECT_EQ(names(findFiles(dir.path() + "/a\\*.jpg")), std::vector<std::string>{"a\\z.jpg"});
  EXPECT_EQ(names(findFiles(dir.path() + "/a/*.jpg")), std::vector<std::string>{"z.jpg"});
}

}  // namespace
}  // namespace vesko
