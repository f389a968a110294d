#pragma once
// A directory holding one entry of every kind the search tells apart, with
// the attributes each must come back with: for the tests of the directory
// listing and of the file search built on it. Symbolic links and a name
// hidden by the POSIX convention (a leading '.') make it POSIX's.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <vector>

#include "platform/dir_search.h"
#include "support/test_support.h"

namespace vesko::test {

struct EntryKind {
  const char* name;
  bool isDirectory, isHidden, isLink;
};

// In name order.
inline constexpr EntryKind kEntryKinds[] = {
    {".hidden.jpg", false, true, false}, {"dangling", false, false, true},
    {"file.jpg", false, false, false},   {"linkdir", true, false, true},
    {"linkfile", false, false, true},    {"sub", true, false, false},
};
inline constexpr size_t kEntryKindCount = std::size(kEntryKinds);

inline void makeEntryKinds(const TempDir& dir) {
  namespace fs = std::filesystem;
  writeFile(dir.file("file.jpg"), "x");
  writeFile(dir.file(".hidden.jpg"), "x");
  fs::create_directory(dir.file("sub"));
  fs::create_directory_symlink(dir.file("sub"), dir.file("linkdir"));
  fs::create_symlink(dir.file("file.jpg"), dir.file("linkfile"));
  fs::create_symlink(dir.file("missing"), dir.file("dangling"));
}

// The entries of such a directory, in name order, each with the attributes
// of its kind; "." and ".." never come back.
inline void expectEntryKinds(const std::vector<DirEntry>& found) {
  ASSERT_EQ(found.size(), kEntryKindCount);
  for (size_t i = 0; i < found.size(); ++i) {
    const EntryKind& kind = kEntryKinds[i];
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(found[i].name, kind.name);
    EXPECT_EQ(found[i].isDirectory, kind.isDirectory);
    EXPECT_EQ(found[i].isHidden, kind.isHidden);
    EXPECT_EQ(found[i].isLink, kind.isLink);
  }
}

}  // namespace vesko::test
