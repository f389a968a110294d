/*
 * Runs findFiles on real files in a temporary directory and checks which names a pattern yields
 * and in what order. Each test builds its own tree and reduces the entries found to their names,
 * so attributes are not compared here. The prefix test also enters its directory, because most of
 * its patterns are relative.
 */
#include "args/file_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "args/expand_test_support.h"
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

// Names that differ only in case, which a case-blind file system cannot
// hold side by side, are ordered byte-wise in file_search_posix_test.cpp
// (SortedCaseInsensitivelyThenByteWise).
TEST(FindFiles, SortedCaseInsensitively) {
  TempDir dir;
  // Plain byte order would put "C.jpg" (0x43) before "a.jpg" (0x61), so the expected list tells a
  // folded sort from a byte-wise one.
  for (const char* n : {"b.jpg", "a.jpg", "C.jpg", "ab.jpg"}) writeFile(dir.file(n), "x");
  EXPECT_EQ(names(findFiles(dir.path() + "/*.jpg")),
            (std::vector<std::string>{"a.jpg", "ab.jpg", "b.jpg", "C.jpg"}));
}

TEST(FindFiles, DirectoryPrefixForms) {
  TempDir dir;
  fs::create_directories(dir.file("s/t"));
  writeFile(dir.file("s/t/c.jpg"), "x");
  writeFile(dir.file("top.jpg"), "x");
  test::InDirectory here(dir.path());

  struct Case {
    const char* name;
    std::string pattern;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"empty prefix is the current directory", "*.jpg", {"top.jpg"}},
      {"forward slashes", "s/t/*.jpg", {"c.jpg"}},
      {"the system's separators", test::keptPath("s\\t\\*.jpg"), {"c.jpg"}},
      {"mixed separators", test::keptPath("s\\t") + "/*.jpg", {"c.jpg"}},
      {"absolute prefix", dir.path() + "/s/t/*.jpg", {"c.jpg"}},
      {"wildcard in a directory component", "s/*/*.jpg", {}},
      {"question mark in a directory component", "?/t/*.jpg", {}},
      {"missing directory", "nowhere/*.jpg", {}},
      {"literal name", "top.jpg", {"top.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(findFiles(c.pattern)), c.found);
  }
}

}  // namespace
}  // namespace vesko
