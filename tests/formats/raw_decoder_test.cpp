// Camera RAWs made at test time (tests/support/dng_writer.h): the embedded
// preview handed back as its JPEG bytes when it may stand in for the
// picture, the mosaic decoded otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/decoder_checks.h"
#include "formats/raw_decoder.h"
#include "support/dng_writer.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::Bitmap;

// The mean absolute difference from the bitmap resized to the picture's size
// (test::meanDifference compares pictures of the same size only).
double meanDifferenceResized(const FormatPicture& got, const Bitmap& want) {
  const Bitmap scaled = test::resized(want, got.width, got.height);
  double sum = 0;
  for (size_t i = 0; i < got.pixels.size(); i++) sum += std::abs(int(got.pixels[i]) - int(scaled.pixels[i]));
  return got.pixels.empty() ? 1e9 : sum / double(got.pixels.size());
}

TEST(RawDecoder, TakesThePreviewThatFitsElseDecodesTheMosaic) {
  const Bitmap picture = test::scene(128, 96, 11);
  const Bitmap wide = test::scene(128, 72, 12);
  // The 16:9 picture's preview in a 4:3 frame with bars above and below.
  Bitmap bars = test::solid(128, 96, 0, 0, 0);
  for (int y = 0; y < 72; y++) std::memcpy(bars.at(0, 12 + y), &wide.pixels[size_t(y) * 128 * 3], 128 * 3);
  const std::vector<uint8_t> withPreview = test::makeDng(picture, true);
  // A camera's JPEG a few pixels inside the sensor's area, and one cut
  // further than that.
  const Bitmap trimmed = test::cropped(picture, 1, 0, 126, 96);
  const Bitmap cut = test::cropped(picture, 2, 0, 124, 96);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int minWidth, minHeight;
    const Bitmap* shows;
    const Bitmap* preview;  // the preview whose JPEG is handed back, or none
    int width, height;      // else the decoded bitmap's size
  };
  const Case cases[] = {
      {"preview", withPreview, 32, 24, &picture, &picture, 0, 0},
      {"preview, as large as asked", withPreview, 128, 96, &picture, &picture, 0, 0},
      {"whole picture asked", withPreview, 0, 0, &picture, nullptr, 128, 96},
      {"preview a little trimmed", test::makeDngWithPreview(picture, trimmed), 32, 24, &picture, &trimmed,
       0, 0},
      {"preview trimmed too far", test::makeDngWithPreview(picture, cut), 32, 24, &picture, nullptr, 64,
       48},
      {"preview smaller than asked", test::makeDngWithPreview(picture, test::resized(picture, 48, 36)),
       64, 48, &picture, nullptr, 64, 48},
      {"letterboxed preview", test::makeDngWithPreview(wide, bars), 32, 18, &wide, nullptr, 64, 36},
      {"no preview: half size", test::makeDng(picture, false), 32, 24, &picture, nullptr, 64, 48},
      {"no preview, half too small: whole", test::makeDng(picture, false), 100, 75, &picture, nullptr,
       128, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormatRequest request;
    request.minWidth = c.minWidth;
    request.minHeight = c.minHeight;
    request.maxPixels = 100000ull * 100000ull;
    FormatPicture got;
    ASSERT_TRUE(decodeRaw(c.file.data(), c.file.size(), request, got)) << got.error;
    EXPECT_EQ(got.fullWidth, c.shows->width);
    EXPECT_EQ(got.fullHeight, c.shows->height);
    if (c.preview) {
      EXPECT_EQ(got.embeddedJpeg, test::encodeJpeg(*c.preview, 92));
      EXPECT_TRUE(got.pixels.empty());
      continue;
    }
    EXPECT_TRUE(got.embeddedJpeg.empty());
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.channels, 3);
    ASSERT_EQ(got.pixels.size(), size_t(got.width) * got.height * 3);
    // The mosaic keeps one colour a pixel: half size averages each 2 x 2
    // block, the whole decode interpolates.
    EXPECT_LT(meanDifferenceResized(got, *c.shows), 10.0);
  }
}

TEST(RawDecoder, RefusesDamagedFilesAndHugeClaims) {
  const Bitmap picture = test::scene(128, 96, 13);
  const std::vector<uint8_t> bare = test::makeDng(picture, false);
  const std::vector<uint8_t> withPreview = test::makeDng(picture, true);
  // Where the preview's JPEG starts: after the two IFDs.
  const uint8_t soi[2] = {0xFF, 0xD8};
  const size_t jpegAt =
      size_t(std::search(withPreview.begin(), withPreview.end(), soi, soi + 2) - withPreview.begin());
  ASSERT_LT(jpegAt + 100, withPreview.size() / 2);
  // The mosaic's IFD0 claiming 60000 x 40000 pixels: its ImageWidth and
  // ImageLength, the second and third entries.
  std::vector<uint8_t> huge = bare;
  for (int entry = 1; entry <= 2; entry++) {
    const uint32_t value = entry == 1 ? 60000 : 40000;
    for (int b = 0; b < 4; b++) huge[8 + 2 + 12 * entry + 8 + b] = uint8_t(value >> (8 * b));
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t maxPixels;
    bool refusedBeforeMemory;
  };
  const Case cases[] = {
      {"cut in its mosaic", std::vector<uint8_t>(bare.begin(), bare.begin() + bare.size() / 2), 1ull << 40, false},
      {"cut in its preview's header",
       std::vector<uint8_t>(withPreview.begin(), withPreview.begin() + jpegAt + 100), 1ull << 40, false},
      {"cut in its preview's scan",
       std::vector<uint8_t>(withPreview.begin(), withPreview.begin() + jpegAt + 1000), 1ull << 40, false},
      {"not a RAW", test::encodeJpeg(picture), 1ull << 40, true},
      {"empty", {}, 1ull << 40, true},
      {"more pixels than allowed", withPreview, 128 * 96 - 1, true},
      {"a claim beyond the pixel bound", huge, 1ull << 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormatRequest request;
    request.minWidth = 32;
    request.minHeight = 24;
    request.maxPixels = c.maxPixels;
    bool reserveCalled = false;
    request.reserve = [&](uint64_t) { return reserveCalled = true; };
    FormatPicture got;
    EXPECT_FALSE(decodeRaw(c.bytes.data(), c.bytes.size(), request, got));
    EXPECT_FALSE(got.error.empty());
    if (c.refusedBeforeMemory) {
      EXPECT_FALSE(reserveCalled);
    }
  }
}

TEST(RawDecoder, DecodesAlikeOnManyThreadsAtOnce) {
  const std::vector<uint8_t> file = test::makeDng(test::scene(256, 192, 5), false);
  ASSERT_FALSE(file.empty());
  FormatRequest request;
  request.maxPixels = 1ull << 30;
  for (int minWidth : {0, 32}) {  // the whole mosaic and half of it
    SCOPED_TRACE(minWidth);
    request.minWidth = minWidth;
    request.minHeight = minWidth * 3 / 4;
    test::expectAlikeOnManyThreads(decodeRaw, file, request);
  }
}

}  // namespace
}  // namespace vesko
