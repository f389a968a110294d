// The AVIF decoder on files avifenc makes from a generated picture: each
// depth and chroma layout, monochrome, alpha, and the picture as displayed
// (clean aperture, rotation, mirroring); truncated, crafted and too large
// files refused.
#include <gtest/gtest.h>

#include "formats/avif_decoder.h"
#include "formats/decoder_checks.h"
#include "formats/tool_fixtures.h"

namespace vesko {
namespace {

using test::quoted;

constexpr int kWidth = 320, kHeight = 240;

// The bitmap turned and mirrored as test::turnedBitmap does, in two steps.
test::Bitmap turned(const test::Bitmap& bitmap, unsigned first, unsigned then) {
  return test::turnedBitmap(test::turnedBitmap(bitmap, first), then);
}

TEST(AvifDecoder, EachKindAsDisplayed) {
  test::TempDir dir;
  const test::Bitmap source = test::scene(kWidth, kHeight, 23);
  const test::Bitmap grey = test::greyOf(source);
  test::writePnm(dir.file("source.ppm"), source);
  test::writePnm(dir.file("grey.pgm"), grey);
  const std::string rgbPng = dir.file("source.png"), greyPng = dir.file("grey.png"),
                    alphaPng = dir.file("alpha.png");
  ASSERT_EQ(test::runTool(test::kConvert, quoted(dir.file("source.ppm")) + " " + quoted(rgbPng),
                          rgbPng), "");
  ASSERT_EQ(test::runTool(test::kConvert, quoted(dir.file("grey.pgm")) + " " + quoted(greyPng),
                          greyPng), "");
  ASSERT_EQ(test::runTool(test::kConvert,
                          quoted(dir.file("source.ppm")) +
                              " '(' -size 240x320 gradient:black-white -rotate 90 ')' -alpha off "
                              "-compose CopyOpacity -composite " + quoted(alphaPng), alphaPng),
            "");
  // Quarter turn anticlockwise: orientation 5 of test::turnedBitmap
  // (mirrored left to right, then transposed); a half turn 3; three
  // quarters 6. Mirrors: top and bottom 2, left and right 1.
  struct Case {
    const char* name;
    std::string input, options;
    test::Bitmap expected;
    double bound;  // most mean difference
  };
  const Case cases[] = {
      {"8-bit 4:2:0", rgbPng, "", source, 4},
      {"8-bit 4:4:4", rgbPng, "-y 444", source, 3},
      {"lossless", rgbPng, "-l", source, 0},
      {"10-bit", rgbPng, "-d 10", source, 4},
      {"12-bit 4:4:4", rgbPng, "-d 12 -y 444", source, 3},
      {"monochrome", greyPng, "-y 400", grey, 2},
      {"alpha", alphaPng, "", source, 4},
      {"quarter turn", rgbPng, "--irot 1", test::turnedBitmap(source, 5), 4},
      {"half turn", rgbPng, "--irot 2", test::turnedBitmap(source, 3), 4},
      {"three quarters", rgbPng, "--irot 3", test::turnedBitmap(source, 6), 4},
      {"top and bottom mirrored", rgbPng, "--imir 0", test::turnedBitmap(source, 2), 4},
      {"left and right mirrored", rgbPng, "--imir 1", test::turnedBitmap(source, 1), 4},
      {"turned, then mirrored", rgbPng, "--irot 1 --imir 0", turned(source, 5, 2), 4},
      {"aperture", rgbPng, "-y 444 --crop 16,8,200,160", test::cropped(source, 16, 8, 200, 160), 3},
      {"aperture turned", rgbPng, "-y 444 --crop 16,8,200,160 --irot 3",
       test::turnedBitmap(test::cropped(source, 16, 8, 200, 160), 6), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file("out.avif");
    ASSERT_EQ(test::runTool(test::kAvifenc,
                            "-s 8 " + c.options + " " + quoted(c.input) + " " + quoted(out), out),
              "");
    const std::vector<uint8_t> bytes = test::readFile(out);
    test::CountedRequest counted;
    FormatPicture picture;
    ASSERT_TRUE(decodeAvif(bytes.data(), bytes.size(), counted.request(), picture)) << picture.error;
    EXPECT_EQ(picture.fullWidth, c.expected.width);
    EXPECT_EQ(picture.fullHeight, c.expected.height);
    EXPECT_EQ(counted.calls, 1u);
    EXPECT_GE(counted.bytes, uint64_t(c.expected.width) * c.expected.height * 3);
    EXPECT_LE(test::meanDifference(picture, c.expected), c.bound);
  }
}

TEST(AvifDecoder, RefusesBadFilesBeforeAllocating) {
  test::TempDir dir;
  test::writePnm(dir.file("source.ppm"), test::scene(kWidth, kHeight, 3));
  const std::string png = dir.file("source.png"), avif = dir.file("source.avif");
  ASSERT_EQ(test::runTool(test::kConvert, quoted(dir.file("source.ppm")) + " " + quoted(png), png),
            "");
  ASSERT_EQ(test::runTool(test::kAvifenc, "-s 8 " + quoted(png) + " " + quoted(avif), avif), "");
  const std::vector<uint8_t> bytes = test::readFile(avif);
  // The spatial extent property: version and flags, then the width and the
  // height, 32 bits each.
  const size_t ispe = test::findBytes(bytes, "ispe");
  ASSERT_LT(ispe + 16, bytes.size());
  std::vector<uint8_t> huge = bytes, wide = bytes;
  test::putBigEndian32(huge, ispe + 8, 20000);
  test::putBigEndian32(huge, ispe + 12, 20000);
  test::putBigEndian32(wide, ispe + 8, 1'000'000);
  test::putBigEndian32(wide, ispe + 12, 2);
  // The OBUs after the stream's sequence header (after a temporal
  // delimiter, its size in one byte) damaged: the codec itself meets the
  // damage, and may refuse it or decode it to other pixels.
  std::vector<uint8_t> damaged = bytes;
  size_t header = test::findBytes(bytes, "mdat") + 4;
  ASSERT_LT(header + 4, bytes.size());
  if (bytes[header] == 0x12 && bytes[header + 1] == 0) header += 2;
  ASSERT_EQ(bytes[header], 0x0a);
  const size_t frame = header + 2 + bytes[header + 1];
  ASSERT_LT(frame + 60, bytes.size());
  for (size_t i = frame; i < frame + 60; ++i) damaged[i] = static_cast<uint8_t>(i * 37);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool grant;
    uint64_t reserved;  // reserve calls
    bool eitherResult = false;
  };
  const Case cases[] = {
      {"truncated", {bytes.begin(), bytes.begin() + bytes.size() / 2}, true, 0},
      {"header alone", {bytes.begin(), bytes.begin() + 32}, true, 0},
      {"empty", {}, true, 0},
      {"20000 x 20000", huge, true, 0},
      {"a million wide", wide, true, 0},
      {"AV1 data damaged", damaged, true, 1, true},
      {"reserve refused", bytes, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::expectRefusedQuietly(decodeAvif, c.bytes, c.grant, c.eitherResult), c.reserved);
  }
}

}  // namespace
}  // namespace vesko
