// What the RAW decoder writes to the process's stderr: nothing, even where
// LibRaw's own reading would have libjpeg print a warning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/raw_decoder.h"
#include "support/dng_writer.h"
#include "support/test_support.h"

namespace vesko {
namespace {

TEST(RawDecoder, PrintsNothingForAPreviewLibjpegWarnsAbout) {
  std::vector<uint8_t> file = test::makeDng(test::scene(128, 96, 21), true);
  // The preview's JFIF segment (18 bytes after its start marker) made
  // zeros: libjpeg warns of extraneous bytes before the next marker.
  const uint8_t soi[2] = {0xFF, 0xD8};
  const size_t jpegAt = size_t(std::search(file.begin(), file.end(), soi, soi + 2) - file.begin());
  ASSERT_LT(jpegAt + 20, file.size());
  std::fill(file.begin() + long(jpegAt) + 2, file.begin() + long(jpegAt) + 20, uint8_t(0));

  test::TempDir dir;
  const std::string errPath = dir.file("stderr.txt");
  std::fflush(stderr);
  const int saved = dup(2);
  const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 2);
  FormatRequest request;
  request.minWidth = 32;
  request.minHeight = 24;
  request.maxPixels = 1ull << 30;
  FormatPicture got;
  const bool decoded = decodeRaw(file.data(), file.size(), request, got);
  std::fflush(stderr);
  dup2(saved, 2);
  close(fd);
  close(saved);

  EXPECT_TRUE(decoded) << got.error;  // from the mosaic: the preview does not parse
  EXPECT_TRUE(got.embeddedJpeg.empty());
  EXPECT_EQ(got.width, 64);
  const std::vector<uint8_t> printed = test::readFile(errPath);
  EXPECT_EQ(std::string(printed.begin(), printed.end()), "");
}

}  // namespace
}  // namespace vesko
