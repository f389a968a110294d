// The Win32 directory listing: the hidden and directory attributes as the
// search reports them, paths with either separator, and every search
// closed. (Wine also reports a name with a leading '.' as hidden, Windows
// does not, so no such name appears here.)
#include "platform/dir_search.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

using test::TempDir;
using test::writeFile;
using Names = std::vector<std::string>;

bool everyName(std::string_view) { return true; }

std::string backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

void setAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
}

TEST(ListDirectory, HiddenAttributeAndDirectoriesAsTheSearchReportsThem) {
  TempDir dir;
  for (const char* name : {"plain.jpg", "hidden.jpg", "system.jpg", "readonly.jpg"})
    writeFile(dir.file(name), "x");
  ASSERT_TRUE(CreateDirectoryA(dir.file("sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(dir.file("hiddendir").c_str(), nullptr));
  setAttributes(dir.file("hidden.jpg"), FILE_ATTRIBUTE_HIDDEN);
  setAttributes(dir.file("system.jpg"), FILE_ATTRIBUTE_SYSTEM);
  setAttributes(dir.file("readonly.jpg"), FILE_ATTRIBUTE_READONLY);
  setAttributes(dir.file("hiddendir"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  struct Expected {
    const char* name;
    bool isDirectory, isHidden;
  };
  // In name order. Only the hidden attribute hides; a system or read-only
  // file is an ordinary entry.
  const Expected expected[] = {
      {"hidden.jpg", false, true}, {"hiddendir", true, true},  {"plain.jpg", false, false},
      {"readonly.jpg", false, false}, {"sub", true, false}, {"system.jpg", false, false},
  };
  // Every name is offered to the filter, hidden ones too; what it refuses
  // does not come back.
  Names offered;
  std::vector<DirEntry> found = listDirectory(dir.path(), [&offered](std::string_view name) {
    offered.emplace_back(name);
    return name != "plain.jpg";
  });
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (Names{"hidden.jpg", "hiddendir", "plain.jpg", "readonly.jpg", "sub", "system.jpg"}));
  std::sort(found.begin(), found.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  ASSERT_EQ(found.size(), std::size(expected) - 1);
  size_t k = 0;
  for (const Expected& e : expected) {
    if (std::string(e.name) == "plain.jpg") continue;
    SCOPED_TRACE(e.name);
    EXPECT_EQ(found[k].name, e.name);
    EXPECT_EQ(found[k].isDirectory, e.isDirectory);
    EXPECT_EQ(found[k].isHidden, e.isHidden);
    EXPECT_FALSE(found[k].isLink);
    ++k;
  }
}

TEST(ListDirectory, AbsolutePathsWithEitherSeparator) {
  TempDir dir;
  ASSERT_TRUE(CreateDirectoryA(dir.file("s").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(dir.file("s/t").c_str(), nullptr));
  writeFile(dir.file("s/t/c.jpg"), "x");
  const std::string back = backslashed(dir.path());
  std::string slashed = back;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  for (const std::string& path : {back + "\\s\\t", back + "\\s\\t\\", slashed + "/s/t", slashed + "/s/t/",
                                  back + "/s\\t", slashed + "\\s/t/"}) {
    SCOPED_TRACE(path);
    const std::vector<DirEntry> found = listDirectory(path, everyName);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "c.jpg");
  }
}

TEST(ListDirectory, EverySearchIsClosed) {
  // Far more listings than a process should leave open, half of them ended
  // by a filter that throws: the process holds no more handles afterwards.
  TempDir dir;
  writeFile(dir.file("a.jpg"), "x");
  const auto handles = [] {
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
  };
  // The count must see a search left open, or it proves nothing (Wine
  // counts no handles).
  const DWORD before = handles();
  WIN32_FIND_DATAA data;
  const HANDLE open = FindFirstFileA((dir.path() + "\\*").c_str(), &data);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  const DWORD withOneOpen = handles();
  FindClose(open);
  if (withOneOpen <= before) GTEST_SKIP() << "the process handle count does not show an open search";

  const auto refuse = [](std::string_view) -> bool { throw std::runtime_error("refused"); };
  const DWORD start = handles();
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(listDirectory(dir.path(), everyName).size(), 1u);
    EXPECT_THROW(listDirectory(dir.path(), refuse), std::runtime_error);
  }
  EXPECT_EQ(handles(), start);
}

}  // namespace
}  // namespace vesko
