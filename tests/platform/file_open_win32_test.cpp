// Opening files on Windows: the path goes to the system as the argument gave
// it, and a device name (NUL, CON, COM1, also inside a directory) or a
// directory is never read as a file.
#include "platform/file_open.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file_times.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::TempDir;

TEST(NativePath, WindowsTakesThePathAsItIs) {
  EXPECT_EQ(nativePath("a\\b/c\\d.jpg"), "a\\b/c\\d.jpg");
  EXPECT_EQ(nativePath(""), "");
  EXPECT_EQ(nativePath(nullptr), "");
}

TEST(OpenRegularFile, DeviceNamesAndDirectoriesAreRefused) {
  TempDir dir;
  ASSERT_TRUE(CreateDirectoryA(dir.file("sub").c_str(), nullptr));
  char root[MAX_PATH] = {};
  ASSERT_NE(GetWindowsDirectoryA(root, sizeof root), 0u);
  root[3] = '\0';  // "C:\"
  const std::string cases[] = {
      "NUL", "nul", "CON", "COM1", "AUX", "PRN", dir.file("NUL"), dir.path() + "\\COM1",
      // Directories in the forms a path to one may take.
      dir.file("sub\\"), dir.file("sub/."), root,
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    FILE* f = openRegularFile(path.c_str(), "rb");
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
    EXPECT_EQ(regularFileSize(path.c_str()), 0u);
  }
}

TEST(OpenRegularFile, TextModeTurnsCrLfIntoLf) {
  // "rt" reads as the C runtime's text mode does; "rb" gives every byte.
  TempDir dir;
  test::writeFile(dir.file("list.txt"), std::string("a.jpg\r\nb.jpg\r\n"));
  for (const auto& [mode, expected] : {std::pair<const char*, std::string>{"rt", "a.jpg\nb.jpg\n"},
                                       std::pair<const char*, std::string>{"rb", "a.jpg\r\nb.jpg\r\n"}}) {
    SCOPED_TRACE(mode);
    FILE* f = openRegularFile(dir.file("list.txt").c_str(), mode);
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), expected);
  }
}

}  // namespace
}  // namespace vesko
