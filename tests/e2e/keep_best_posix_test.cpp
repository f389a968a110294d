// --keep=best with a symbolic link among the copies: the link ties with
// its target on every fact of the picture, and the target's own name is
// kept; the link, a name of the kept file, is never set aside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

namespace vesko {
namespace {

TEST(KeepBestPosix, TheTargetIsKeptRatherThanItsLinkAndNeitherIsMoved) {
  test::TempDir dir;
  const test::Bitmap scene = test::scene(320, 240, 12);
  test::writeFile(dir.file("b-original.jpg"), test::encodeJpeg(scene, 90));
  test::writeFile(dir.file("c-small.jpg"), test::encodeJpeg(test::resized(scene, 160, 120), 90));
  ASSERT_EQ(::symlink("b-original.jpg", dir.file("a-link.jpg").c_str()), 0);

  const test::RunResult listed = test::runVesko({"-j", "--keep=best", "*.jpg"}, dir.path());
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The keep mark on the JSON line of `name`.
  const auto markOf = [&](const std::string& name) {
    for (const std::string& line : test::wholeLinesOf(listed.out))
      if (line.find("\"path\":\"" + name + "\"") != std::string::npos) {
        const size_t keep = line.find("\"keep\":");
        return keep == std::string::npos ? std::string("none") : line.substr(keep + 7, 4);
      }
    return std::string("no line");
  };
  EXPECT_EQ(markOf("a-link.jpg"), "fals");
  EXPECT_EQ(markOf("b-original.jpg"), "true");
  EXPECT_EQ(markOf("c-small.jpg"), "fals");

  // Only the smaller copy moves, checked against the target as its keeper.
  const test::RunResult script =
      test::runVesko({"--keep=best", "--quarantine=q", "*.jpg"}, dir.path());
  ASSERT_EQ(script.status, 0) << script.err;
  EXPECT_NE(script.out.find("c-small.jpg"), std::string::npos) << script.out;
  EXPECT_NE(script.out.find("b-original.jpg"), std::string::npos) << script.out;
  EXPECT_EQ(script.out.find("a-link.jpg"), std::string::npos) << script.out;
}

}  // namespace
}  // namespace vesko
