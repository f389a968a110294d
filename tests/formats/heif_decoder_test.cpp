// HEIF pictures made at test time (on Windows taken from the fixtures the
// Linux suite stored), by heif-enc and by libheif's own encoder (a letterboxed thumbnail, a rotation), decoded at their displayed
// size from the right source: the thumbnail when it may stand in, the
// primary picture otherwise.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/heif_decoder.h"
#include "formats/decoder_checks.h"
#include "formats/tool_fixtures.h"
#include "support/heif_writer.h"
#include "support/test_support.h"

// x265, the encoder behind libheif that writes some of these fixtures,
// keeps a few blocks of each encoder it opens until the process ends; the
// leak checker of the sanitizer build is told that they are not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace vesko {
namespace {

using test::Bitmap;
using test::heifApi;
using test::letterboxed;

// The bits of a luma sample of the file's primary picture.
int lumaBits(const std::vector<uint8_t>& file) {
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  int bits = -1;
  if (heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
    bits = heif_image_handle_get_luma_bits_per_pixel(handle);
    heif_image_handle_release(handle);
  }
  heif_context_free(ctx);
  return bits;
}

// heif-enc's file of the picture, through a JPEG of quality 95 or, for
// tenBit, a 16-bit PNG made by ImageMagick that heif-enc codes at 10 bits;
// with a thumbnail of at most thumbSide pixels unless 0. Empty when a tool
// failed.
std::vector<uint8_t> heifEnc(const Bitmap& picture, int thumbSide, bool tenBit = false) {
  test::TempDir dir;
  std::string input = dir.file("in.jpg");
  if (tenBit) {
    test::writePnm(dir.file("in.ppm"), picture);
    input = dir.file("in.png");
    const std::string failed = test::runTool(
        test::kConvert, test::quoted(dir.file("in.ppm")) + " -depth 16 " + test::quoted("PNG48:" + input),
        input);
    if (!failed.empty()) {
      ADD_FAILURE() << failed;
      return {};
    }
  } else {
    test::writeFile(input, test::encodeJpeg(picture, 95));
  }
  std::string options = "-q 90";
  if (tenBit) options += " -b 10";
  if (thumbSide > 0) options += " -t " + std::to_string(thumbSide);
  const std::string out = dir.file("out.heic");
  const std::string failed =
      test::runTool(test::kHeifEnc, options + " -o " + test::quoted(out) + " " + test::quoted(input), out);
  if (!failed.empty()) {
    ADD_FAILURE() << failed;
    return {};
  }
  std::vector<uint8_t> file = test::readFile(out);
  if (tenBit) {
    EXPECT_EQ(lumaBits(file), 10) << "the fixture is not a 10-bit file";
  }
  return file;
}

// Mean difference of the samples of a decoded bitmap and the picture it
// should show, the picture scaled to the bitmap's size.
double scaledDifference(const FormatPicture& got, const Bitmap& want) {
  const Bitmap scaled = test::resized(want, got.width, got.height);
  double sum = 0;
  for (size_t i = 0; i < got.pixels.size(); i++) sum += std::abs(int(got.pixels[i]) - int(scaled.pixels[i]));
  return got.pixels.empty() ? 1e9 : sum / double(got.pixels.size());
}

TEST(HeifDecoder, DecodesTheDisplayedPictureFromTheCheapestFaithfulSource) {
  const Bitmap picture = test::scene(128, 96, 7);
  const Bitmap wide = test::scene(128, 72, 8);
  const Bitmap wideBars = letterboxed(wide, 128, 96);
  // Stored turned a quarter to the left; the file's irot turns it back.
  const Bitmap storedTurned = test::turnedBitmap(picture, 5);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int minWidth, minHeight;
    const Bitmap* shows;  // what the decoded bitmap shows
    int fullWidth, fullHeight, width, height;
  };
  const std::vector<uint8_t> withThumb = heifEnc(picture, 64);
  const Case cases[] = {
      {"no thumbnail", heifEnc(picture, 0), 32, 24, &picture, 128, 96, 128, 96},
      {"thumbnail used", withThumb, 32, 24, &picture, 128, 96, 64, 48},
      {"thumbnail smaller than asked", withThumb, 65, 24, &picture, 128, 96, 128, 96},
      {"whole picture asked", withThumb, 0, 0, &picture, 128, 96, 128, 96},
      {"10-bit samples", heifEnc(picture, 0, true), 32, 24, &picture, 128, 96, 128, 96},
      {"letterboxed thumbnail passed over", heifApi(wide, heif_orientation_normal, &wideBars, 64), 32, 18,
       &wide, 128, 72, 128, 72},
      {"rotation applied", heifApi(storedTurned, heif_orientation_rotate_90_cw, nullptr, 0), 0, 0,
       &picture, 128, 96, 128, 96},
      {"rotation applied to its thumbnail",
       heifApi(storedTurned, heif_orientation_rotate_90_cw, &storedTurned, 64), 32, 24, &picture, 128, 96,
       64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    FormatRequest request;
    request.minWidth = c.minWidth;
    request.minHeight = c.minHeight;
    request.maxPixels = 100000ull * 100000ull;
    FormatPicture got;
    ASSERT_TRUE(decodeHeif(c.file.data(), c.file.size(), request, got)) << got.error;
    EXPECT_EQ(got.fullWidth, c.fullWidth);
    EXPECT_EQ(got.fullHeight, c.fullHeight);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.channels, 3);
    ASSERT_EQ(got.pixels.size(), size_t(got.width) * got.height * 3);
    EXPECT_TRUE(got.embeddedJpeg.empty());
    EXPECT_LT(scaledDifference(got, *c.shows), 8.0);
  }
}

// Every 'ispe' box (the picture's and its thumbnail's declared size) set
// to w x h.
std::vector<uint8_t> claimingSize(std::vector<uint8_t> file, uint32_t w, uint32_t h) {
  for (size_t i = 0; i + 16 <= file.size(); i++) {
    if (std::memcmp(&file[i], "ispe", 4) != 0) continue;
    const uint32_t values[2] = {w, h};
    for (int v = 0; v < 2; v++) {
      for (int b = 0; b < 4; b++) file[i + 8 + size_t(v) * 4 + size_t(b)] = uint8_t(values[v] >> (24 - 8 * b));
    }
  }
  return file;
}

TEST(HeifDecoder, RefusesDamagedFilesAndHugeClaims) {
  const std::vector<uint8_t> file = heifEnc(test::scene(128, 96, 3), 64);
  ASSERT_FALSE(file.empty());
  bool reserveCalled = false;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t maxPixels;
  };
  const Case cases[] = {
      {"cut in half", std::vector<uint8_t>(file.begin(), file.begin() + file.size() / 2), 1ull << 40},
      {"cut after its boxes", std::vector<uint8_t>(file.begin(), file.begin() + 600), 1ull << 40},
      {"empty", {}, 1ull << 40},
      {"more pixels than allowed", file, 128 * 96 - 1},
      {"a claim beyond libheif's limit", claimingSize(file, 100000, 100000), 1ull << 40},
      {"a claim beyond the pixel bound", claimingSize(file, 20000, 20000), 1ull << 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormatRequest request;
    request.maxPixels = c.maxPixels;
    request.reserve = [&](uint64_t) { return reserveCalled = true; };
    reserveCalled = false;
    FormatPicture got;
    EXPECT_FALSE(decodeHeif(c.bytes.data(), c.bytes.size(), request, got));
    EXPECT_FALSE(got.error.empty());
    if (std::string(c.name).find("claim") != std::string::npos || c.maxPixels < 1ull << 20) {
      EXPECT_FALSE(reserveCalled) << "refused only after its memory was asked for";
    }
  }
}

TEST(HeifDecoder, RefusedMemoryIsALoadError) {
  const std::vector<uint8_t> file = heifEnc(test::scene(128, 96, 4), 0);
  ASSERT_FALSE(file.empty());
  FormatRequest request;
  request.maxPixels = 1ull << 40;
  uint64_t asked = 0;
  request.reserve = [&](uint64_t bytes) {
    asked = bytes;
    return false;
  };
  FormatPicture got;
  EXPECT_FALSE(decodeHeif(file.data(), file.size(), request, got));
  EXPECT_GE(asked, uint64_t(128) * 96 * 3);
  EXPECT_TRUE(got.pixels.empty());
}

TEST(HeifDecoder, DecodesAlikeOnManyThreadsAtOnce) {
  const std::vector<uint8_t> file = heifEnc(test::scene(256, 192, 5), 64);
  ASSERT_FALSE(file.empty());
  FormatRequest request;
  request.maxPixels = 1ull << 30;
  for (int minWidth : {0, 32}) {  // the whole picture and the thumbnail
    SCOPED_TRACE(minWidth);
    request.minWidth = minWidth;
    request.minHeight = minWidth * 3 / 4;
    test::expectAlikeOnManyThreads(decodeHeif, file, request);
  }
}

}  // namespace
}  // namespace vesko
