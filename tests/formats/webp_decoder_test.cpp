// The WebP decoder on files cwebp makes from a generated picture: lossy,
// lossless and with alpha, whole and scaled; truncated, crafted, animated
// and too large files refused.
#include <gtest/gtest.h>

#include "formats/decoder_checks.h"
#include "formats/tool_fixtures.h"
#include "formats/webp_decoder.h"

namespace vesko {
namespace {

using test::quoted;

// Files from cwebp are decoded whole and at reduced sizes, and compared with the generated picture
// they came from. The size arithmetic is tested apart, by calling webpScaledSize with plain
// numbers and no file. For refusals, valid files are cut short or get huge sides written into
// their headers, and the count of reserve calls shows whether the decoder stopped before asking
// for memory. An animation from img2webp joins them as a well-formed file that must still be
// refused.
constexpr int kWidth = 320, kHeight = 240;

TEST(WebpDecoder, EachKindWholeAndScaled) {
  test::TempDir dir;
  const test::Bitmap source = test::scene(kWidth, kHeight, 31);
  test::writePnm(dir.file("source.ppm"), source);
  // Alpha from 10% to 100% across the picture, never fully transparent
  // (cwebp may change the colour of fully transparent pixels).
  ASSERT_EQ(test::runTool(test::kConvert,
                          quoted(dir.file("source.ppm")) +
                              " '(' -size 240x320 'gradient:#1a1a1a-white' -rotate 90 ')' -alpha off "
                              "-compose CopyOpacity -composite " +
                              quoted(dir.file("alpha.png")),
                          dir.file("alpha.png")),
            "");
  struct Case {
    const char* name;
    std::string input, options;
    int32_t minWidth, minHeight;
    int32_t width, height;  // the bitmap handed back
    double bound;           // most mean difference from the source
  };
  // The side needing the larger scale decides. For 40 x 20, 40/320 is 1/8 and 20/240 is 1/12, so
  // 1/8 gives 40 x 30; for 10 x 60 the height's 1/4 gives 80 x 60. A minimum of 400 exceeds the
  // width of 320, and the picture is handed back whole, not enlarged.
  const Case cases[] = {
      {"lossy", "source.ppm", "-q 90", 0, 0, kWidth, kHeight, 4},
      {"lossless", "source.ppm", "-lossless", 0, 0, kWidth, kHeight, 0},
      {"alpha", "alpha.png", "-q 90", 0, 0, kWidth, kHeight, 4},
      {"lossless alpha", "alpha.png", "-lossless -exact", 0, 0, kWidth, kHeight, 0},
      // Scaled to the least size of the picture's proportions that holds
      // the minimum on both sides.
      {"scaled by width", "source.ppm", "-q 90", 40, 20, 40, 30, 12},
      {"scaled by height", "source.ppm", "-lossless", 10, 60, 80, 60, 12},
      {"minimum over the picture", "source.ppm", "-q 90", 400, 10, kWidth, kHeight, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file("out.webp");
    ASSERT_EQ(test::runTool(test::kCwebp,
                            c.options + " " + quoted(dir.file(c.input)) + " -o " + quoted(out), out),
              "");
    const std::vector<uint8_t> bytes = test::readFile(out);
    test::CountedRequest counted;
    // The counted request sets no minimum size, so each case adds its own before decoding.
    FormatRequest request = counted.request();
    request.minWidth = c.minWidth;
    request.minHeight = c.minHeight;
    FormatPicture picture;
    ASSERT_TRUE(decodeWebp(bytes.data(), bytes.size(), request, picture)) << picture.error;
    EXPECT_EQ(picture.fullWidth, kWidth);
    EXPECT_EQ(picture.fullHeight, kHeight);
    // These stop the case at once, since comparing pictures of different sizes would only yield
    // the figure 1000.
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.channels, 3);
    EXPECT_EQ(counted.calls, 1u);
    // The least amount follows the size handed back: 40 x 30 needs 3600 bytes, the whole picture
    // 230400.
    EXPECT_GE(counted.bytes, uint64_t(c.width) * c.height * 3);
    // Scaled results are held against the test's own resizing, which need not round as the decoder
    // does; hence the bound of 12 even for a lossless file.
    const test::Bitmap expected =
        c.width == kWidth ? source : test::resized(source, c.width, c.height);
    EXPECT_LE(test::meanDifference(picture, expected), c.bound);
  }
}

TEST(WebpDecoder, ScaledSizeKeepsProportions) {
  struct Case {
    int32_t width, height, minWidth, minHeight, scaledWidth, scaledHeight;
  };
  // The side that does not decide is rounded up, so that it never falls below its minimum. For
  // 1001 x 999 at least 100 x 100, the height decides, and 1001 * 100 / 999 is 100.2, which
  // becomes 101. A minimum of 0 x 0 asks for the whole picture.
  const Case cases[] = {
      {4000, 3000, 500, 375, 500, 375}, {4000, 3000, 500, 100, 500, 375},
      {4000, 3000, 100, 375, 500, 375}, {3000, 4000, 375, 500, 375, 500},
      {1001, 999, 100, 100, 101, 100},  {4000, 3000, 0, 0, 4000, 3000},
      {400, 300, 400, 300, 400, 300},   {400, 300, 500, 1, 400, 300},
      {16383, 1, 100, 1, 16383, 1},  // the height cannot shrink
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at least " << c.minWidth
                                    << "x" << c.minHeight);
    // Zero matches none of the expected sizes, so a result left unset would show.
    int32_t w = 0, h = 0;
    webpScaledSize(c.width, c.height, c.minWidth, c.minHeight, w, h);
    EXPECT_EQ(w, c.scaledWidth);
    EXPECT_EQ(h, c.scaledHeight);
  }
}

TEST(WebpDecoder, RefusesBadFilesBeforeAllocating) {
  test::TempDir dir;
  test::writePnm(dir.file("source.ppm"), test::scene(kWidth, kHeight, 7));
  const std::string lossy = dir.file("lossy.webp"), lossless = dir.file("lossless.webp");
  ASSERT_EQ(test::runTool(test::kCwebp, "-q 80 " + quoted(dir.file("source.ppm")) + " -o " +
                                            quoted(lossy), lossy), "");
  ASSERT_EQ(test::runTool(test::kCwebp, "-lossless " + quoted(dir.file("source.ppm")) + " -o " +
                                            quoted(lossless), lossless), "");
  // Two frames that differ: an animation, which is refused.
  test::writePnm(dir.file("other.ppm"), test::scene(kWidth, kHeight, 8));
  const std::string animated = dir.file("animated.webp");
  // The frames come from different scenes, so the encoder cannot merge them into a single still
  // picture.
  ASSERT_EQ(test::runTool(test::kImg2webp, "-loop 0 " + quoted(dir.file("source.ppm")) + " -lossy " +
                                               quoted(dir.file("other.ppm")) + " -o " +
                                               quoted(animated), animated), "");
  const std::vector<uint8_t> lossyBytes = test::readFile(lossy);
  const std::vector<uint8_t> losslessBytes = test::readFile(lossless);
  // The lossy frame header's 14-bit sides follow its start code.
  std::vector<uint8_t> hugeLossy = lossyBytes;
  const size_t start = test::findBytes(hugeLossy, "\x9d\x01\x2a");
  // findBytes returns the size when the tag is absent, and the writes below rely on a real
  // position.
  ASSERT_LT(start, hugeLossy.size());
  // The start code takes three bytes, so the width is at 3 and the height at 5. 0x3fff fills the
  // 14 bits of a side, making 16383, and leaves the two bits above them zero.
  test::putLittleEndian16(hugeLossy, start + 3, 0x3fff);
  test::putLittleEndian16(hugeLossy, start + 5, 0x3fff);
  // The lossless header: signature byte 0x2f, then 14 bits each of width-1
  // and height-1.
  std::vector<uint8_t> hugeLossless = losslessBytes;
  const size_t vp8l = test::findBytes(hugeLossless, "VP8L");
  ASSERT_LT(vp8l + 12, hugeLossless.size());
  // The tag, the chunk size and the signature byte take 9 bytes. The low 28 bits are all set, so
  // both sides read 0x3fff + 1 = 16384, and the top four bits of the last byte are kept as the
  // encoder wrote them.
  test::putLittleEndian32(hugeLossless, vp8l + 9, 0x0fffffff | (hugeLossless[vp8l + 12] & 0xf0u) << 24);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool grant;
    bool reserved;  // reserve was asked
  };
  // Half a file still has its complete header, so the decoder asks for memory before it meets the
  // missing data. Twenty bytes hold the RIFF header and one chunk header but nothing of the frame,
  // so no size is known and nothing may be asked.
  const Case cases[] = {
      {"lossy truncated", {lossyBytes.begin(), lossyBytes.begin() + lossyBytes.size() / 2}, true, true},
      {"lossless truncated", {losslessBytes.begin(), losslessBytes.begin() + losslessBytes.size() / 2},
       true, true},
      {"header alone", {lossyBytes.begin(), lossyBytes.begin() + 20}, true, false},
      {"empty", {}, true, false},
      {"lossy 16383 x 16383", hugeLossy, true, false},
      {"lossless 16384 x 16384", hugeLossless, true, false},
      {"animated", test::readFile(animated), true, false},
      {"reserve refused", lossyBytes, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count has to match exactly: a second reserve call for one file fails as well.
    EXPECT_EQ(test::expectRefusedQuietly(decodeWebp, c.bytes, c.grant), c.reserved ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vesko
