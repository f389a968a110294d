// File identity: size, last-write and change times and file number, from a
// path and from an open file.
#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace vesko {
namespace {

using test::TempDir;
using test::writeFile;

TEST(FileIdentity, PathAndOpenFileAgree) {
  TempDir dir;
  writeFile(dir.file("a.jpg"), std::string("12345"));
  writeFile(dir.file("b.jpg"), std::string("12345"));
  test::setFileStamp(dir.file("a.jpg"), 1700000000);

  FileIdentity a, b, open;
  ASSERT_TRUE(regularFileIdentity(dir.file("a.jpg").c_str(), a));
  ASSERT_TRUE(regularFileIdentity(dir.file("b.jpg").c_str(), b));
  EXPECT_EQ(a.size, 5u);
  EXPECT_EQ(a.writeTimeNs, 1700000000LL * 1000000000LL);
  EXPECT_FALSE(sameFile(a, b));

  FILE* f = std::fopen(dir.file("a.jpg").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(openFileIdentity(f, open));
  std::fclose(f);
  EXPECT_EQ(open.size, a.size);
  EXPECT_EQ(open.writeTimeNs, a.writeTimeNs);
  EXPECT_EQ(open.changeTimeNs, a.changeTimeNs);
  // Setting the times was a change: the change time is that of the test,
  // years after the time set.
  EXPECT_GT(a.changeTimeNs, a.writeTimeNs + 365LL * 24 * 3600 * 1000000000LL);
  if (a.hasFileNo) {
    EXPECT_TRUE(sameFile(open, a));
  }
}

TEST(FileIdentity, NotARegularFile) {
  TempDir dir;
  FileIdentity id;
  id.size = 7;
  EXPECT_FALSE(regularFileIdentity(dir.path().c_str(), id));
  EXPECT_FALSE(regularFileIdentity(dir.file("missing.jpg").c_str(), id));
  EXPECT_EQ(id.size, 7u);  // left as it was
}

}  // namespace
}  // namespace vesko
