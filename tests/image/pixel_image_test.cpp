/*
 * Creates images from a width, height and requested bit depth, then reads the public fields to
 * check the layout that create() chose. The tests cover the depth it rounds to, the zeroed rows
 * and palette, and the state left by a second create, a release or a refused size. One object is
 * carried through create, create, release and release, so leftovers of an earlier step would show.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "image/pixel_image.h"

namespace vesko {
namespace {

TEST(PixelImageTest, DepthRoundingStrideAndPalette) {
  struct Case {
    int requested;
    uint8_t depth;
    uint32_t stride;  // for a width of 10
    uint32_t paletteCount;
  };
  // Strides are whole bytes with no padding to a wider boundary: a request of 3 rounds to depth 4,
  // and 10 pixels of 4 bits make 5 bytes.
  const Case cases[] = {
      {0, 0, 0, 1},    {1, 1, 2, 2},   {2, 2, 3, 4},   {3, 4, 5, 16},  {4, 4, 5, 16},
      {5, 8, 10, 256}, {8, 8, 10, 256}, {9, 16, 20, 0}, {12, 16, 20, 0}, {16, 16, 20, 0},
      {17, 24, 30, 0}, {24, 24, 30, 0}, {25, 32, 40, 0}, {32, 32, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    PixelImage img;
    ASSERT_TRUE(img.create(10, 3, c.requested));
    EXPECT_EQ(img.bitsPerPixel, c.depth);
    EXPECT_EQ(img.requestedBits, c.requested);
    EXPECT_EQ(img.rowStride, c.stride);
    EXPECT_EQ(img.paletteCount, c.paletteCount);
    for (uint32_t i = 0; i < img.rowStride * 3; ++i) ASSERT_EQ(img.pixels[i], 0);
    if (c.paletteCount == 0) {
      EXPECT_EQ(img.palette, nullptr);
    } else {
      ASSERT_NE(img.palette, nullptr);
      for (uint32_t i = 0; i < c.paletteCount; ++i) ASSERT_EQ(img.palette[i], 0xFF000000u);
    }
  }
}

TEST(PixelImageTest, EmptyAreaRecreateAndRelease) {
  PixelImage img;
  ASSERT_TRUE(img.create(0, 5, 24));
  EXPECT_EQ(img.rowStride, 0u);
  ASSERT_TRUE(img.create(4, 0, 8));  // a second create replaces the first buffers
  EXPECT_EQ(img.rowStride, 4u);
  EXPECT_EQ(img.paletteCount, 256u);
  img.release();
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(img.palette, nullptr);
  EXPECT_EQ(img.width, 0);
  img.release();  // releasing twice does nothing
  EXPECT_EQ(img.ownsBuffers, 0);
}

TEST(PixelImageTest, ImpossibleSizesFail) {
  struct Case {
    const char* name;
    int32_t w, h;
    int bits;
  };
  // 32768 x 21846 x 3 bytes is 2147549184, which is 65536 above 2 GiB yet fits in 32 unsigned
  // bits. The INT32_MAX sides at 4 bytes a pixel pass even the signed 64-bit range.
  const Case cases[] = {
      {"beyond the 2 GiB bitmap limit", 65500, 65500, 24},
      {"just above the limit", 32768, 21846, 24},
      {"largest int sides", INT32_MAX, INT32_MAX, 32},
      {"negative width", -1, 10, 24},
      {"depth outside 0..32", 10, 10, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelImage img;
    EXPECT_FALSE(img.create(c.w, c.h, c.bits));
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.palette, nullptr);
  }
}

}  // namespace
}  // namespace vesko
