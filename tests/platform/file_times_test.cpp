// The file-time layer: the clock in file-time units, the conversion back to
// Unix time, and which files may be re-dated.
#include "platform/file_times.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

using test::TempDir;
using test::writeFile;

constexpr uint64_t kEpoch = kFileTimeUnixEpochSeconds * kFileTimeUnitsPerSecond;

TEST(FileTimes, CurrentFileTimeCountsFrom1601) {
  // The bounds come from the clock behind currentFileTime, converted by the
  // system's own time services.
  const int64_t before = test::wallClockSeconds();
  const uint64_t now = currentFileTime();
  const int64_t after = test::wallClockSeconds();
  const int64_t unixSeconds = static_cast<int64_t>(now / kFileTimeUnitsPerSecond) -
                              static_cast<int64_t>(kFileTimeUnixEpochSeconds);
  EXPECT_GE(unixSeconds, before);
  EXPECT_LE(unixSeconds, after);
}

TEST(FileTimes, ConversionToUnixTime) {
  struct Case {
    const char* name;
    uint64_t fileTime;
    int64_t seconds;
    uint32_t nanoseconds;
  };
  const std::vector<Case> cases = {
      {"Unix epoch", kEpoch, 0, 0},
      {"one and a half seconds later", kEpoch + 15000000, 1, 500000000},
      {"one unit later", kEpoch + 1, 0, 100},
      {"one unit before 1970", kEpoch - 1, -1, 999999900},
      {"1 January 1601", 0, -11644473600ll, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UnixTime t = fileTimeToUnixTime(c.fileTime);
    EXPECT_EQ(t.seconds, c.seconds);
    EXPECT_EQ(t.nanoseconds, c.nanoseconds);
  }
}

TEST(FileTimes, SetsAccessAndWriteTimeOfRegularFiles) {
  TempDir dir;
  writeFile(dir.file("a.jpg"), std::string("x"));
  const uint64_t t = kEpoch + 1000000000ull * kFileTimeUnitsPerSecond;  // 2001-09-09
  // The path may separate directories with backslashes.
  ASSERT_TRUE(setAccessAndWriteTime((dir.path() + test::keptPath("\\a.jpg")).c_str(), t));
  const test::FileStamp s = test::fileStamp(dir.file("a.jpg"));
  ASSERT_TRUE(s.found);
  EXPECT_EQ(s.write.seconds, 1000000000);
  EXPECT_EQ(s.access.seconds, 1000000000);
  EXPECT_EQ(s.write.nanoseconds, 0u);
  EXPECT_EQ(s.access.nanoseconds, 0u);
}

// FIFOs and a file the user may not write: file_times_posix_test.cpp; a
// device name and the creation time: file_times_win32_test.cpp.
TEST(FileTimes, RefusesWhatCannotBeRedated) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  test::setFileStamp(dir.file("sub"), 1000000000);
  struct Case {
    const char* name;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"empty path", ""},
      {"missing file", dir.file("missing.jpg")},
      {"directory", dir.file("sub")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(setAccessAndWriteTime(c.path.c_str(), kEpoch));
  }
  EXPECT_FALSE(setAccessAndWriteTime(nullptr, kEpoch));
  EXPECT_FALSE(test::fileStamp(dir.file("missing.jpg")).found) << "no file may be created";
  EXPECT_EQ(test::fileStamp(dir.file("sub")).write.seconds, 1000000000);
}

}  // namespace
}  // namespace vesko
