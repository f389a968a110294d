// Two names of one file share its identity on POSIX systems.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/file_identity.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// Gives one file a hard link and a symbolic link, reads an identity through each of the three
// paths, and expects both links to match the original.
TEST(FileIdentityPosix, HardAndSymbolicLinksNameTheSameFile) {
  test::TempDir dir;
  test::writeFile(dir.file("a.jpg"), std::string("xyz"));
  ASSERT_EQ(::link(dir.file("a.jpg").c_str(), dir.file("hard.jpg").c_str()), 0);
  // The target is relative, so it resolves from the link's own directory, not from the working
  // directory.
  ASSERT_EQ(::symlink("a.jpg", dir.file("soft.jpg").c_str()), 0);
  FileIdentity a, hard, soft;
  ASSERT_TRUE(regularFileIdentity(dir.file("a.jpg").c_str(), a));
  ASSERT_TRUE(regularFileIdentity(dir.file("hard.jpg").c_str(), hard));
  ASSERT_TRUE(regularFileIdentity(dir.file("soft.jpg").c_str(), soft));
  EXPECT_TRUE(sameFile(a, hard));
  EXPECT_TRUE(sameFile(a, soft));
}

}  // namespace
}  // namespace vesko
