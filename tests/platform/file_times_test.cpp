// The file-time layer: the clock in file-time units, the conversion back to
// Unix time, and which files may be re-dated.
#include "platform/file_times.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

using test::TempDir;
using test::writeFile;

constexpr uint64_t kEpoch = kFileTimeUnixEpochSeconds * kFileTimeUnitsPerSecond;

TEST(FileTimes, CurrentFileTimeCountsFrom1601) {
  // time() may read a coarser clock than the one behind currentFileTime and
  // lag it by a tick, so the bounds come from the same clock.
  const auto realSeconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
  };
  const int64_t before = realSeconds();
  const uint64_t now = currentFileTime();
  const int64_t after = realSeconds();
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
  ASSERT_TRUE(setAccessAndWriteTime((dir.path() + "\\a.jpg").c_str(), t));
  struct stat st{};
  ASSERT_EQ(stat(dir.file("a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);
  EXPECT_EQ(st.st_atim.tv_nsec, 0);
}

TEST(FileTimes, RefusesWhatCannotBeRedated) {
  TempDir dir;
  mkdir(dir.file("sub").c_str(), 0755);
  mkfifo(dir.file("fifo").c_str(), 0644);
  writeFile(dir.file("ro.jpg"), std::string("x"));
  chmod(dir.file("ro.jpg").c_str(), 0444);
  struct stat st{};
  struct Case {
    const char* name;
    std::string path;
  };
  std::vector<Case> cases = {
      {"empty path", ""},
      {"missing file", dir.file("missing.jpg")},
      {"directory", dir.file("sub")},
      {"fifo (must not block)", dir.file("fifo")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(setAccessAndWriteTime(c.path.c_str(), kEpoch));
  }
  // A file the user may not write, judged without root's rights.
  test::giveTreeToUnprivilegedUser(dir.path());
  if (!test::unprivilegedCanReach(dir.path()))
    GTEST_SKIP() << "the temporary directory is out of an unprivileged user's reach";
  const std::string readOnly = test::inChildProcess([&] {
    test::dropRootRights();
    return setAccessAndWriteTime(dir.file("ro.jpg").c_str(), kEpoch) ? "re-dated" : "refused";
  });
  EXPECT_EQ(readOnly, "refused");
  ASSERT_EQ(stat(dir.file("ro.jpg").c_str(), &st), 0);
  EXPECT_NE(st.st_mtim.tv_sec, 0);
  EXPECT_NE(stat(dir.file("missing.jpg").c_str(), &st), 0) << "no file may be created";
  ASSERT_EQ(stat(dir.file("sub").c_str(), &st), 0);
  EXPECT_NE(st.st_mtim.tv_sec, 0);
}

}  // namespace
}  // namespace vesko
