// The folder services the review page writes with, on every system: a file
// is only ever made new, a folder is opened only when it is one, and what is
// removed is a file, never a folder.
#include "platform/own_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

using test::TempDir;

std::string readText(const std::string& path) {
  const std::vector<uint8_t> bytes = test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(OwnFolder, AFileIsMadeOnlyWhereNothingStands) {
  TempDir dir;
  test::writeFile(dir.file("old.txt"), std::string("the user's"));
  test::createDirectories(dir.file("sub"));
  OpenFolder folder;
  ASSERT_TRUE(openFolder(dir.path().c_str(), folder));
  EXPECT_TRUE(writeNewFile(folder, "new.txt", "abc", 3));
  EXPECT_EQ(readText(dir.file("new.txt")), "abc");
  EXPECT_FALSE(writeNewFile(folder, "old.txt", "xyz", 3));
  EXPECT_EQ(readText(dir.file("old.txt")), "the user's");
  EXPECT_FALSE(writeNewFile(folder, "sub", "xyz", 3));
  EXPECT_EQ(entryKindAt(dir.file("sub").c_str()), EntryKind::directory);
  // Replacing is removing, then making new.
  EXPECT_TRUE(removeFileIn(folder, "old.txt"));
  EXPECT_TRUE(removeFileIn(folder, "old.txt"));  // nothing stands there: done
  EXPECT_TRUE(writeNewFile(folder, "old.txt", "", 0));
  EXPECT_EQ(readText(dir.file("old.txt")), "");
  // A folder is never removed as a file.
  EXPECT_FALSE(removeFileIn(folder, "sub"));
  EXPECT_EQ(entryKindAt(dir.file("sub").c_str()), EntryKind::directory);
}

TEST(OwnFolder, FoldersAreOpenedMadeAndListedWithTheirEntriesKinds) {
  TempDir dir;
  test::writeFile(dir.file("a.txt"), std::string("a"));
  test::createDirectories(dir.file("sub"));
  OpenFolder top, sub, made, none;
  ASSERT_TRUE(openFolder(dir.path().c_str(), top));
  EXPECT_FALSE(openFolder(dir.file("a.txt").c_str(), none));
  EXPECT_FALSE(openFolder(dir.file("missing").c_str(), none));
  EXPECT_FALSE(none.isOpen());
  EXPECT_FALSE(openSubfolder(top, "a.txt", none));
  ASSERT_TRUE(openSubfolder(top, "sub", sub));
  EXPECT_TRUE(writeNewFile(sub, "in-sub.txt", "s", 1));
  EXPECT_EQ(readText(dir.file("sub/in-sub.txt")), "s");
  EXPECT_FALSE(makeSubfolder(top, "sub"));
  EXPECT_FALSE(makeSubfolder(top, "a.txt"));
  ASSERT_TRUE(makeSubfolder(top, "made"));
  EXPECT_TRUE(openSubfolder(top, "made", made));

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(listFolder(top, entries));
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[0].kind, EntryKind::file);
  EXPECT_EQ(entries[1].name, "made");
  EXPECT_EQ(entries[1].kind, EntryKind::directory);
  EXPECT_EQ(entries[2].name, "sub");
  EXPECT_EQ(entries[2].kind, EntryKind::directory);
  // A listing can be taken again from the same open folder.
  ASSERT_TRUE(listFolder(top, entries));
  EXPECT_EQ(entries.size(), 3u);
  ASSERT_TRUE(listFolder(made, entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(entryKindAt(dir.file("a.txt").c_str()), EntryKind::file);
  EXPECT_EQ(entryKindAt(dir.file("missing").c_str()), EntryKind::missing);
}

TEST(OwnFolder, ASmallFileIsReadWhole) {
  TempDir dir;
  const std::string text(5000, 'x');
  test::writeFile(dir.file("five-thousand"), text);
  test::createDirectories(dir.file("sub"));
  OpenFolder folder;
  ASSERT_TRUE(openFolder(dir.path().c_str(), folder));
  std::string got = "left over";
  EXPECT_TRUE(readFileIn(folder, "five-thousand", 5000, got));
  EXPECT_EQ(got, text);
  EXPECT_FALSE(readFileIn(folder, "five-thousand", 4999, got));
  EXPECT_EQ(got, "");
  EXPECT_FALSE(readFileIn(folder, "sub", 5000, got));
  EXPECT_FALSE(readFileIn(folder, "missing", 5000, got));
}

}  // namespace
}  // namespace vesko
