// Opening files by their argument paths: '\' separates directories, and only
// regular files are opened at all; their sizes in 64 bits.
#include "platform/file_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_open_cases.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::TempDir;

// What each system adds to the cases (links, FIFOs and devices; device
// names) is in file_open_posix_test.cpp and file_open_win32_test.cpp.
TEST(OpenRegularFile, OpensRegularFilesOnly) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  test::writeFile(dir.file("sub/a.jpg"), std::string("abc"));
  test::expectOpens({
      {"regular file, the system's separators", dir.path() + test::keptPath("\\sub\\a.jpg"), true},
      {"regular file, slash separator", dir.file("sub/a.jpg"), true},
      {"directory", dir.file("sub"), false},
      {"missing file", dir.file("missing.jpg"), false},
      {"empty path", "", false},
  });
  EXPECT_EQ(openRegularFile(nullptr, "rb"), nullptr);
}

TEST(OpenFileSize, SizeOfTheOpenFile) {
  TempDir dir;
  test::writeFile(dir.file("a.jpg"), std::string(70000, 'x'));
  FILE* f = openRegularFile(dir.file("a.jpg").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint64_t size = 0;
  EXPECT_TRUE(openFileSize(f, size));
  EXPECT_EQ(size, 70000u);
  std::fclose(f);
  EXPECT_EQ(regularFileSize(dir.file("a.jpg").c_str()), 70000u);
  EXPECT_EQ(regularFileSize(dir.file("missing.jpg").c_str()), 0u);
  EXPECT_EQ(regularFileSize(dir.path().c_str()), 0u);
}

}  // namespace
}  // namespace vesko
