// Re-dating on POSIX systems: a FIFO is refused without blocking, and a
// file the user may not write is refused, judged without root's rights.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/file_times.h"
#include "support/test_support.h"
#include "support/test_support_posix.h"

namespace vesko {
namespace {

using test::TempDir;
using test::writeFile;

constexpr uint64_t kEpoch = kFileTimeUnixEpochSeconds * kFileTimeUnitsPerSecond;

TEST(FileTimes, RefusesFifosAndFilesTheUserMayNotWrite) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  EXPECT_FALSE(setAccessAndWriteTime(dir.file("fifo").c_str(), kEpoch)) << "fifo (must not block)";
  writeFile(dir.file("ro.jpg"), std::string("x"));
  chmod(dir.file("ro.jpg").c_str(), 0444);
  // A file the user may not write, judged without root's rights.
  test::giveTreeToUnprivilegedUser(dir.path());
  if (!test::unprivilegedCanReach(dir.path()))
    GTEST_SKIP() << "the temporary directory is out of an unprivileged user's reach";
  const std::string readOnly = test::inChildProcess([&] {
    test::dropRootRights();
    return setAccessAndWriteTime(dir.file("ro.jpg").c_str(), kEpoch) ? "re-dated" : "refused";
  });
  EXPECT_EQ(readOnly, "refused");
  const test::FileStamp s = test::fileStamp(dir.file("ro.jpg"));
  ASSERT_TRUE(s.found);
  EXPECT_NE(s.write.seconds, 0);
}

}  // namespace
}  // namespace vesko
