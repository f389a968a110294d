// Limits that turn hostile input into reports: pictures claiming a huge size,
// files too large to buffer, paths, response-file lines and tokens beyond
// their lengths. Directory trees deeper than the path limit and many files
// under a low descriptor limit: limits_posix_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

using test::RunResult;
using test::TempDir;

// A small encoded JPEG whose frame header is rewritten to claim another size.
std::vector<uint8_t> claimingSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  size_t i = 2;  // behind the start marker
  while (i + 9 < jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t marker = jpeg[i + 1];
    if (marker >= 0xC0 && marker <= 0xC2) {
      // FF Cn, length (2), precision (1), height (2), width (2)
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
    i += 2 + (static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  ADD_FAILURE() << "no frame header found";
  return jpeg;
}

TEST(Limits, PictureClaimingAHugeSizeIsNoImage) {
  // 65500 x 65500 pixels at 24 bits would need 12 GB: beyond the bitmap
  // limit the picture yields no image, the run goes on.
  TempDir dir;
  test::writeFile(dir.file("big.jpg"), claimingSize(test::encodeJpeg(test::scene(32, 32, 3)), 65500, 65500));
  test::writeFile(dir.file("small.jpg"), test::encodeJpeg(test::scene(32, 24, 4)));
  const RunResult r = test::runVesko({"-i", "-v", "-a", "big.jpg", "small.jpg"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("big.jpg 65500"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("small.jpg 32*24 24bpp\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\tload          2 images.\n"), std::string::npos);
  // All files: the picture and the record without an image (empty path).
  const std::vector<std::string> lines = test::wholeLinesOf(r.out);
  EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()),
            (std::multiset<std::string>{"\"small.jpg\"", "\"\""}));
}

TEST(Limits, PictureClaimingAHugeSizeDecodedAtReducedScale) {
  // At 1/8 scale the same claim needs a bitmap well below the limit: the
  // picture is decoded from what little data there is, without a crash.
  TempDir dir;
  test::writeFile(dir.file("big.jpg"), claimingSize(test::encodeJpeg(test::scene(32, 32, 3)), 65500, 65500));
  test::writeFile(dir.file("small.jpg"), test::encodeJpeg(test::scene(32, 24, 4)));
  const RunResult r = test::runVesko({"-a", "big.jpg", "small.jpg"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"small.jpg\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(test::wholeLinesOf(r.out).size(), 2u);
}

TEST(Limits, FileBeyondThe32BitSizeIsALoadError) {
  // 4 GiB + 2 bytes, of which only the start marker is written: the size is
  // read in 64 bits, so the file is never taken for one of 2 bytes.
  TempDir dir;
  if (!test::writeSparseFile(dir.file("huge.jpg"), {0xFF, 0xD8}, (uint64_t{1} << 32) + 2))
    GTEST_SKIP() << "the temporary file system cannot hold a sparse file of 4 GiB";
  test::writeFile(dir.file("small.jpg"), test::encodeJpeg(test::scene(32, 24, 4)));
  const RunResult r = test::runVesko({"-a", "huge.jpg", "small.jpg"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 27), "huge.jpg : file load error\n") << r.out.substr(0, 200);
}

TEST(Limits, LongPathsAreReportedOrCutNeverACrash) {
  // A file argument is passed on whole and fails to load; a pattern is cut
  // at 8191 characters and then matches nothing.
  TempDir dir;
  test::writeFile(dir.file("a.jpg"), test::encodeJpeg(test::scene(32, 24, 5)));
  const std::string literal = std::string(9000, 'n') + ".jpg";
  const std::string pattern = std::string(10000, 'p') + "*.jpg";
  const RunResult r = test::runVesko({"-a", literal, pattern, "a.jpg"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = test::wholeLinesOf(r.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0] == literal + " : file load error") << lines[0].size() << " characters";
  // All files in result order: a.jpg and the record without an image.
  EXPECT_EQ(std::multiset<std::string>(lines.begin() + 1, lines.end()),
            (std::multiset<std::string>{"\"a.jpg\"", "\"\""}));

  const RunResult alone = test::runVesko({pattern}, dir.path());
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.out.substr(0, 6), "usage:");
}

TEST(Limits, ResponseFileLineAndTokenBeyondTheirLimits) {
  // A line longer than the 16 384-byte read block is still one line, so the
  // token across the block boundary stays whole; a token keeps its first
  // 8191 characters and loses the rest.
  TempDir dir;
  const std::string longToken(9000, 't');
  test::writeFile(dir.file("list.txt"), std::string(16380, ' ') + "abcdef.jpg\n" + longToken + "\nlast.jpg\n");
  const RunResult r = test::runVesko({"@list.txt"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = test::wholeLinesOf(r.out);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "abcdef.jpg : file load error");
  EXPECT_TRUE(lines[1] == std::string(8191, 't') + " : file load error") << lines[1].size() << " characters";
  EXPECT_EQ(lines[2], "last.jpg : file load error");
  // The three records without an image are alike: one group in the listing.
  for (size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i], "\"\"");
  EXPECT_NE(r.err.find("\tload          3 images.\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vesko
