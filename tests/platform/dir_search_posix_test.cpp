// Directory listings where only POSIX systems can set the scene: links,
// names hidden by a leading '.', a name holding a backslash, a directory
// another user cannot read, and a descriptor limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "args/deep_tree_posix.h"
#include "args/entry_kinds_posix.h"
#include "platform/dir_listing.h"
#include "platform/dir_search.h"
#include "support/test_support.h"
#include "support/test_support_posix.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;
using test::everyName;
using test::Names;
using test::sortedNames;

// The listing comes in the system's order; the tests compare it sorted.
std::vector<DirEntry> sortedByName(std::vector<DirEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

TEST(ListDirectory, AttributesOfEntries) {
  TempDir dir;
  test::makeEntryKinds(dir);
  const std::vector<DirEntry> found = sortedByName(listDirectory(dir.path(), everyName));
  test::expectEntryKinds(found);
}

TEST(ListDirectory, FilterSeesEveryNameAndDecides) {
  // The listing itself refuses no name: one holding '\', a hidden one and a
  // directory are all offered, and only what the filter accepts comes back.
  TempDir dir;
  for (const char* n : {"a.jpg", "b.txt", "back\\slash.jpg", ".h.jpg"}) writeFile(dir.file(n), "x");
  fs::create_directory(dir.file("sub"));
  Names offered;
  const std::vector<DirEntry> kept = listDirectory(dir.path(), [&offered](std::string_view name) {
    offered.emplace_back(name);
    return name.ends_with(".jpg");
  });
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (Names{".h.jpg", "a.jpg", "b.txt", "back\\slash.jpg", "sub"}));
  EXPECT_EQ(sortedNames(kept), (Names{".h.jpg", "a.jpg", "back\\slash.jpg"}));
}

TEST(ListDirectory, UnreadableDirectoryYieldsNothing) {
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
    std::string joined = "listed:";
    for (const std::string& n : sortedNames(listDirectory(dir.file("closed"), everyName))) joined += " " + n;
    return joined;
  });
  EXPECT_EQ(found, "listed:");
}

TEST(ListDirectory, EveryListingClosesItsDirectory) {
  // Under a low descriptor limit, far more listings than the process may hold
  // open descriptors all succeed only if each closes its directory, also the
  // ones left by a filter that throws.
  TempDir dir;
  writeFile(dir.file("a.jpg"), "x");
  const std::string path = dir.path();
  const std::string result = test::inChildProcess([&path] {
    const rlimit limit{32, 32};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no limit");
    const auto refuse = [](std::string_view) -> bool { throw std::runtime_error("refused"); };
    for (int i = 0; i < 200; ++i) {
      if (listDirectory(path, everyName).size() != 1) return "listing " + std::to_string(i) + " failed";
      try {
        listDirectory(path, refuse);
        return "listing " + std::to_string(i) + " did not pass the filter's exception on";
      } catch (const std::runtime_error&) {
      }
    }
    return std::string("ok");
  });
  if (result == "no limit") GTEST_SKIP() << "the descriptor limit cannot be lowered";
  EXPECT_EQ(result, "ok");
}

TEST(ListDirectory, DeepDirectoryWithDoubledSeparatorAtAPieceBoundary) {
  // A path longer than the system opens in one call is opened a piece of
  // about a thousand characters at a time, each relative to the last. Here
  // the first piece ends at the first '/' of a doubled one: the next piece
  // must still be taken relative to the directory reached, not from the root.
  TempDir dir;
  const std::string name(200, 'p');
  const std::string root = dir.path();
  const size_t fillerLength = 1024 - 4 * (name.size() + 1) - (root.size() + 1);
  ASSERT_GT(fillerLength, 0u);
  ASSERT_LT(fillerLength, 256u);
  const std::string filler(fillerLength, 'f');
  fs::create_directory(dir.file(filler));
  test::DeepTree tree(dir.file(filler), 30, name, "x");
  ASSERT_EQ(tree.depth(), 30);
  std::string path = dir.file(filler);
  for (int level = 0; level < 30; ++level) {
    // The '/' at 1024 ends the first piece; the one after it begins the next.
    if (level == 4) {
      ASSERT_EQ(path.size(), 1024u);
      path += '/';
    }
    path += '/' + name;
  }
  ASSERT_GT(path.size(), 4096u);
  const std::vector<DirEntry> found = listDirectory(path, everyName);
  ASSERT_EQ(sortedNames(found), (Names{"f.jpg"}));
  EXPECT_FALSE(found[0].isDirectory);
  EXPECT_FALSE(found[0].isLink);
}

}  // namespace
}  // namespace vesko
