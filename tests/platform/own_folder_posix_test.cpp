// The folder services on POSIX systems: a link, wherever it stands and
// whatever it points to, is reported as a link, never opened as a folder,
// never written through and removed only itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/own_folder.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string readText(const std::string& path) {
  const std::vector<uint8_t> bytes = test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// A folder "f" holding a link to a file, one to a folder and one to a name
// that does not exist, and their targets beside it.
struct Links {
  TempDir dir;
  Links() {
    test::writeFile(dir.file("photo.jpg"), std::string("photo bytes"));
    test::createDirectories(dir.file("photos"));
    test::createDirectories(dir.file("f"));
    fs::create_symlink("../photo.jpg", dir.file("f/to-file"));
    fs::create_symlink("../photos", dir.file("f/to-folder"));
    fs::create_symlink("../made-through-the-link", dir.file("f/dangling"));
  }
};

TEST(OwnFolderPosix, AFileIsNeverMadeThroughALink) {
  Links links;
  OpenFolder folder;
  ASSERT_TRUE(openFolder(links.dir.file("f").c_str(), folder));
  for (const char* name : {"to-file", "to-folder", "dangling"})
    EXPECT_FALSE(writeNewFile(folder, name, "thumbnail", 9)) << name;
  EXPECT_EQ(readText(links.dir.file("photo.jpg")), "photo bytes");
  EXPECT_TRUE(fs::is_empty(links.dir.file("photos")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(links.dir.file("made-through-the-link"))));
}

TEST(OwnFolderPosix, ALinkIsReportedAsOneAndNeverOpened) {
  Links links;
  ASSERT_EQ(mkfifo(links.dir.file("f/fifo").c_str(), 0644), 0);
  OpenFolder folder, none;
  ASSERT_TRUE(openFolder(links.dir.file("f").c_str(), folder));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(listFolder(folder, entries));
  ASSERT_EQ(entries.size(), 4u);
  for (const FolderEntry& entry : entries)
    EXPECT_EQ(entry.kind, entry.name == "fifo" ? EntryKind::other : EntryKind::link) << entry.name;
  for (const char* name : {"to-file", "to-folder", "dangling"})
    EXPECT_EQ(entryKindAt(links.dir.file(std::string("f/") + name).c_str()), EntryKind::link);
  EXPECT_FALSE(openSubfolder(folder, "to-folder", none));
  EXPECT_FALSE(openFolder(links.dir.file("f/to-folder").c_str(), none));
  std::string text;
  EXPECT_FALSE(readFileIn(folder, "to-file", 100, text));
  EXPECT_FALSE(readFileIn(folder, "fifo", 100, text));  // and does not wait for a writer
  EXPECT_FALSE(makeSubfolder(folder, "dangling"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(links.dir.file("made-through-the-link"))));
}

TEST(OwnFolderPosix, RemovingALinkRemovesTheLinkAlone) {
  Links links;
  OpenFolder folder;
  ASSERT_TRUE(openFolder(links.dir.file("f").c_str(), folder));
  test::writeFile(links.dir.file("photos/kept.jpg"), std::string("kept"));
  for (const char* name : {"to-file", "to-folder", "dangling"}) {
    EXPECT_TRUE(removeFileIn(folder, name)) << name;
    EXPECT_EQ(entryKindAt(links.dir.file(std::string("f/") + name).c_str()), EntryKind::missing);
  }
  EXPECT_EQ(readText(links.dir.file("photo.jpg")), "photo bytes");
  EXPECT_EQ(readText(links.dir.file("photos/kept.jpg")), "kept");
}

}  // namespace
}  // namespace vesko
