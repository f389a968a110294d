#include "platform/dir_search.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(NameMatchesPattern, WildcardsCaseAndDotStar) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* file;
    bool matches;
  };
  const Case cases[] = {
      {"star matches any run", "*.jpg", "holiday.jpg", true},
      {"star matches the empty run", "*.jpg", ".jpg", true},
      {"extension must match", "*.jpg", "holiday.jpeg", false},
      {"upper-case name", "*.jpg", "IMG_0001.JPG", true},
      {"upper-case pattern", "IMG_*.JPG", "img_7.jpg", true},
      {"non-letters are not folded", "[*", "{x", false},
      {"question mark is exactly one", "a?c", "abc", true},
      {"question mark is not zero", "a?c", "ac", false},
      {"question mark is not two", "a?c", "abbc", false},
      {"star-dot-star matches a dotless name", "*.*", "README", true},
      {"star-dot-star matches a dotted name", "*.*", "a.b.c", true},
      {"dot-star allows no extension", "a.*", "a", true},
      {"dot-star still needs the stem", "a.*", "b", false},
      {"several stars backtrack", "*a*b*c", "xxaxxbxbxxc", true},
      {"several stars fail cleanly", "*a*b*c", "xxaxxbxbxx", false},
      {"literal text", "photo.jpg", "photo.jpg", true},
      {"literal text is whole", "photo.jpg", "photo.jpg2", false},
      {"UTF-8 bytes compared as bytes", "*\xc3\xa9.jpg", "caf\xc3\xa9.jpg", true},
      {"question mark is one byte", "caf?.jpg", "caf\xc3\xa9.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nameMatchesPattern(c.pattern, c.file), c.matches);
  }
}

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
  writeFile(dir.file("file.jpg"), "x");
  writeFile(dir.file(".hidden.jpg"), "x");
  fs::create_directory(dir.file("sub"));
  fs::create_directory_symlink(dir.file("sub"), dir.file("linkdir"));
  fs::create_symlink(dir.file("file.jpg"), dir.file("linkfile"));
  fs::create_symlink(dir.file("missing"), dir.file("dangling"));

  struct Case {
    const char* name;
    bool isDirectory, isHidden, isLink;
  };
  const Case cases[] = {
      {".hidden.jpg", false, true, false}, {"dangling", false, false, true},
      {"file.jpg", false, false, false},   {"linkdir", true, false, true},
      {"linkfile", false, false, true},    {"sub", true, false, false},
  };
  const std::vector<DirEntry> found = findFiles(dir.path() + "/*");
  ASSERT_EQ(found.size(), std::size(cases));  // "." and ".." never come back
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(found[i].name, cases[i].name);
    EXPECT_EQ(found[i].isDirectory, cases[i].isDirectory);
    EXPECT_EQ(found[i].isHidden, cases[i].isHidden);
    EXPECT_EQ(found[i].isLink, cases[i].isLink);
  }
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
      {"backslashes", "s\\t\\*.jpg", {"c.jpg"}},
      {"mixed separators", "s\\t/*.jpg", {"c.jpg"}},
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

TEST(FindFiles, NameHoldingBackslashIsNotReturned) {
  TempDir dir;
  writeFile(dir.file("..\\x.jpg"), "x");
  writeFile(dir.file("y.jpg"), "x");
  EXPECT_EQ(names(findFiles(dir.path() + "/*.jpg")), std::vector<std::string>{"y.jpg"});
}

TEST(FindFiles, UnreadableDirectoryYieldsNothing) {
  TempDir dir;
  fs::create_directory(dir.file("closed"));
  writeFile(dir.file("closed/a.jpg"), "x");
  test::giveTreeToUnprivilegedUser(dir.path());
  if (!test::unprivilegedCanReach(dir.path()))
    GTEST_SKIP() << "the temporary directory is out of an unprivileged user's reach";
  ASSERT_EQ(chmod(dir.file("closed").c_str(), 0), 0);
  // Without root's rights, so that the permissions apply.
  const std::string found = test::inChildProcess([&] {
    test::dropRootRights();
    std::string joined = "searched:";
    for (const std::string& n : names(findFiles(dir.path() + "/closed/*.jpg"))) joined += " " + n;
    return joined;
  });
  EXPECT_EQ(found, "searched:");
}

TEST(FindFiles, EverySearchClosesItsDirectory) {
  // Under a low descriptor limit, far more searches than the process may hold
  // open descriptors all succeed only if each closes its directory.
  TempDir dir;
  writeFile(dir.file("a.jpg"), "x");
  const std::string pattern = dir.path() + "/*.jpg";
  const std::string result = test::inChildProcess([&pattern] {
    const rlimit limit{32, 32};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no limit");
    for (int i = 0; i < 200; ++i)
      if (findFiles(pattern).size() != 1) return "search " + std::to_string(i) + " failed";
    return std::string("ok");
  });
  if (result == "no limit") GTEST_SKIP() << "the descriptor limit cannot be lowered";
  EXPECT_EQ(result, "ok");
}

}  // namespace
}  // namespace vesko
