#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "signature/image_signature.h"
#include "signature/pixel_values.h"
#include "signature/signature_compare.h"
#include "signature/signature_of.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::Bitmap;
using test::signatureOf;

constexpr uint64_t kAll = ~uint64_t{0};


void expectAllCellMasks(const ImageSignature& s, uint64_t mask) {
  EXPECT_EQ(s.cellMaskTL, mask);
  EXPECT_EQ(s.cellMaskTR, mask);
  EXPECT_EQ(s.cellMaskBL, mask);
  EXPECT_EQ(s.cellMaskBR, mask);
}

// Uniform pictures: every cell equals the picture mean, so every block mask is
// all ones and every block carries the picture's 8-bit means.
TEST(ComputeSignatureTest, UniformPictures) {
  struct Case {
    const char* name;
    uint8_t r, g, b;
    uint32_t y10, cb10, cr10;
    uint8_t y8, cb8, cr8;
    uint16_t mask4;
  };
  const Case cases[] = {
      // Each quad sums to 4 x 127 = 508, below the threshold 511.
      {"grey 128", 128, 128, 128, 513, 511, 511, 127, 127, 127, 0x0000},
      // Each quad sums to 1020, which equals the threshold.
      {"white", 255, 255, 255, 1023, 511, 511, 255, 127, 127, 0xFFFF},
      {"black", 0, 0, 0, 0, 511, 511, 0, 127, 127, 0xFFFF},
      {"colour 200,120,40", 200, 120, 40, 540, 296, 698, 134, 73, 173, 0x0000},
      // Rounding instead of truncating the pixel values would change all three
      // means of this colour.
      {"colour 197,49,1", 197, 49, 1, 351, 314, 823, 87, 78, 205, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageSignature s = signatureOf(test::solid(32, 32, c.r, c.g, c.b));
    EXPECT_EQ(s.meanY10, c.y10);
    EXPECT_EQ(s.meanCb10, c.cb10);
    EXPECT_EQ(s.meanCr10, c.cr10);
    EXPECT_EQ(s.meanY8, c.y8);
    EXPECT_EQ(s.meanCb8, c.cb8);
    EXPECT_EQ(s.meanCr8, c.cr8);
    EXPECT_EQ(s.lumaMask4, c.mask4);
    EXPECT_EQ(s.lumaMask, kAll);
    EXPECT_EQ(s.lumaFineMask, kAll);
    EXPECT_EQ(s.cbMask, kAll);
    EXPECT_EQ(s.crMask, kAll);
    expectAllCellMasks(s, kAll);
    EXPECT_EQ(s.flatChroma, 1);
    for (int k = 0; k < 64; ++k) {
      EXPECT_EQ(s.blockMeans[k][0], c.y8) << "block " << k;
      EXPECT_EQ(s.blockMeans[k][1], c.cb8) << "block " << k;
      EXPECT_EQ(s.blockMeans[k][2], c.cr8) << "block " << k;
    }
    EXPECT_EQ(s.decodedWidth, 32u);
    EXPECT_EQ(s.decodedHeight, 32u);
    EXPECT_EQ(s.longSide, 32u);
    EXPECT_EQ(s.aspectHW, 1000);
    EXPECT_EQ(s.aspectWH, 1000);
    EXPECT_EQ(s.orientedAspect, -1000);
  }
}

TEST(ComputeSignatureTest, TopWhiteBottomBlack) {
  const uint8_t white[3] = {255, 255, 255};
  const uint8_t black[3] = {0, 0, 0};
  const ImageSignature s = signatureOf(test::topBottom(32, 32, white, black));
  EXPECT_EQ(s.meanY10, 511u);
  // The upper four block rows are the high 32 bits.
  EXPECT_EQ(s.lumaMask, 0xFFFFFFFF00000000ull);
  expectAllCellMasks(s, 0xFFFFFFFF00000000ull);
  EXPECT_EQ(s.lumaMask4, 0xFF00);
  EXPECT_EQ(s.lumaFineMask, kAll);
  EXPECT_EQ(s.flatChroma, 1);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(s.blockMeans[k][0], k < 32 ? 255 : 0) << "block " << k;
}

TEST(ComputeSignatureTest, LeftRedRightBlue) {
  const uint8_t red[3] = {255, 0, 0};
  const uint8_t blue[3] = {0, 0, 255};
  const ImageSignature s = signatureOf(test::leftRight(32, 32, red, blue));
  // Blocks j = 0..3 are the high nibble of every mask byte.
  EXPECT_EQ(s.lumaMask, 0xF0F0F0F0F0F0F0F0ull);
  EXPECT_EQ(s.crMask, 0xF0F0F0F0F0F0F0F0ull);
  expectAllCellMasks(s, 0xF0F0F0F0F0F0F0F0ull);
  EXPECT_EQ(s.cbMask, 0x0F0F0F0F0F0F0F0Full);
  EXPECT_EQ(s.lumaMask4, 0xCCCC);
  EXPECT_EQ(s.flatChroma, 0);
  EXPECT_EQ(s.meanY10, 211u);
  EXPECT_EQ(s.blockMeans[0][0], 76);
  EXPECT_EQ(s.blockMeans[0][1], 84);
  EXPECT_EQ(s.blockMeans[0][2], 255);
  EXPECT_EQ(s.blockMeans[63][0], 29);
  EXPECT_EQ(s.blockMeans[63][1], 255);
  EXPECT_EQ(s.blockMeans[63][2], 106);
}

// One bright pixel region per block position pins down the bit order of every
// block mask and of the quad mask.
TEST(ComputeSignatureTest, MaskBitOrder) {
  struct Case {
    int x0, y0, w, h;  // white rectangle on black, in a 32 x 32 picture
    uint64_t block;    // expected lumaMask, cbMask-free
    uint64_t tl, tr, bl, br;
    uint16_t quad;
  };
  const Case cases[] = {
      // Block (0, 0) whole: the most significant bit; quad (0, 0).
      {0, 0, 4, 4, 1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63, 0x8000},
      // Block (7, 7) whole: bit 0; quad (3, 3).
      {28, 28, 4, 4, 1, 1, 1, 1, 1, 0x0001},
      // Block (0, 1): bit 62.
      {4, 0, 4, 4, 1ull << 62, 1ull << 62, 1ull << 62, 1ull << 62, 1ull << 62, 0x8000},
      // Block (1, 0): bit 55.
      {0, 4, 4, 4, 1ull << 55, 1ull << 55, 1ull << 55, 1ull << 55, 1ull << 55, 0x8000},
      // Only the top-right cell (0, 1) of block (0, 0), and the bottom-left
      // cell (15, 14) of block (7, 7).
      {2, 0, 2, 2, 1ull << 63, 0, 1ull << 63, 0, 0, 0x8000},
      {28, 30, 2, 2, 1, 0, 0, 1, 0, 0x0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "white at " << c.x0 << "," << c.y0);
    Bitmap bmp = test::solid(32, 32, 0, 0, 0);
    for (int y = c.y0; y < c.y0 + c.h; ++y)
      for (int x = c.x0; x < c.x0 + c.w; ++x) std::memset(bmp.at(x, y), 255, 3);
    const ImageSignature s = signatureOf(bmp);
    EXPECT_EQ(s.lumaMask, c.block);
    EXPECT_EQ(s.cellMaskTL, c.tl);
    EXPECT_EQ(s.cellMaskTR, c.tr);
    EXPECT_EQ(s.cellMaskBL, c.bl);
    EXPECT_EQ(s.cellMaskBR, c.br);
    EXPECT_EQ(s.lumaMask4, c.quad);
  }
}

// Fine mask: each block against the average Y byte of its own lumaMask class,
// the average truncated.
TEST(ComputeSignatureTest, FineMaskUsesClassAverages) {
  // Grey block rows 60, 40, 40, 20, 10, 10, 10, 0 have the Y bytes 59, 39,
  // 39, 19, 9, 9, 9, 0 and meanY10 95: rows 0..2 are bright, averaging
  // 137 / 3 = 45; rows 3..7 are dark, averaging 46 / 5 = 9, which the 9s
  // reach.
  const uint8_t rowValue[8] = {60, 40, 40, 20, 10, 10, 10, 0};
  Bitmap bmp = test::solid(32, 32, 0, 0, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) std::memset(bmp.at(x, y), rowValue[y / 4], 3);
  const ImageSignature s = signatureOf(bmp);
  EXPECT_EQ(s.meanY10, 95u);
  EXPECT_EQ(s.lumaMask, 0xFFFFFF0000000000ull);
  EXPECT_EQ(s.lumaFineMask, 0xFF0000FFFFFFFF00ull);
  const uint8_t rowByte[8] = {59, 39, 39, 19, 9, 9, 9, 0};
  for (int k = 0; k < 64; ++k) EXPECT_EQ(s.blockMeans[k][0], rowByte[k / 8]) << "block " << k;
}

// The quad threshold is floor(meanY10 x 1020 / 1023). Grey 65 with its top-left
// quad at 57: meanY10 258, threshold 257; the quads at 65 have cells of 260,
// at or above the mean, but their four bytes sum to 4 x 64 = 256 and stay
// clear.
TEST(ComputeSignatureTest, QuadThresholdFromMean) {
  Bitmap bmp = test::solid(32, 32, 65, 65, 65);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) std::memset(bmp.at(x, y), 57, 3);
  const ImageSignature s = signatureOf(bmp);
  EXPECT_EQ(s.meanY10, 258u);
  EXPECT_EQ(s.lumaMask, ~0xC0C0000000000000ull);
  EXPECT_EQ(s.lumaMask4, 0);
}

// A picture without dark blocks leaves the dark class empty: its average is 0
// and nothing divides by zero.
TEST(ComputeSignatureTest, FineMaskWithOneClassOnly) {
  const ImageSignature s = signatureOf(test::solid(20, 20, 90, 90, 90));
  EXPECT_EQ(s.lumaMask, kAll);
  EXPECT_EQ(s.lumaFineMask, kAll);
}

TEST(ComputeSignatureTest, AspectValues) {
  struct Case {
    uint32_t w, h;
    int32_t hw, wh, oriented;
    uint32_t longSide;
  };
  const Case cases[] = {
      {640, 480, 750, 1333, -1333, 640},
      {480, 640, 1333, 750, 1333, 640},
      {80, 33, 413, 2424, -2424, 80},  // 1000 x 33 / 80 = 412.5 rounds up
      {33, 80, 2424, 413, 2424, 80},
      {16, 16, 1000, 1000, -1000, 16},  // square: the negated aspectWH
      {300, 1, 3, 300000, -300000, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const ImageSignature s = signatureOf(test::solid(static_cast<int>(c.w), static_cast<int>(c.h), 9, 99, 199));
    EXPECT_EQ(s.aspectHW, c.hw);
    EXPECT_EQ(s.aspectWH, c.wh);
    EXPECT_EQ(s.orientedAspect, c.oriented);
    EXPECT_EQ(s.longSide, c.longSide);
    EXPECT_EQ(s.decodedWidth, c.w);
    EXPECT_EQ(s.decodedHeight, c.h);
  }
}

TEST(ComputeSignatureTest, RoundHalfAway) {
  const double cases[][2] = {{0.0, 0.0},     {0.5, 1.0},       {-0.5, -1.0}, {412.5, 413.0},
                             {2.4999, 2.0},  {-2.5, -3.0},     {-2.4999, -2.0},
                             {1333.33, 1333.0}};
  for (const auto& c : cases) EXPECT_EQ(roundHalfAway(c[0]), c[1]) << c[0];
}

TEST(ComputeSignatureTest, BandSizes) {
  struct Case {
    uint32_t side;
    uint32_t sizes[16];
  };
  const Case cases[] = {
      {100, {6, 6, 6, 7, 6, 6, 6, 7, 6, 6, 6, 7, 6, 6, 6, 7}},
      {17, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}},
      {16, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {33, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3}},
      {10, {0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1}},
      {1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side);
    uint32_t sizes[16];
    gridBandSizes(c.side, sizes);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(sizes[k], c.sizes[k]) << "band " << k;
  }
  // Large sides: the running sum must not wrap.
  uint32_t sizes[16];
  gridBandSizes(0xFFFFFFFFu, sizes);
  uint64_t total = 0;
  for (uint32_t v : sizes) total += v;
  EXPECT_EQ(total, 0xFFFFFFFFull);
}

// Cells follow the bands: in a 100-pixel side the fourth band is 7 pixels, so
// a white column 18..24 (columns of band 3) lights only block column 1's
// right-hand cells.
TEST(ComputeSignatureTest, CellsFollowBands) {
  Bitmap bmp = test::solid(100, 100, 0, 0, 0);
  for (int y = 0; y < 100; ++y)
    for (int x = 18; x < 25; ++x) std::memset(bmp.at(x, y), 255, 3);
  const ImageSignature s = signatureOf(bmp);
  const uint64_t column1 = 0x4040404040404040ull;
  EXPECT_EQ(s.cellMaskTR, column1);
  EXPECT_EQ(s.cellMaskBR, column1);
  EXPECT_EQ(s.cellMaskTL, 0u);
  EXPECT_EQ(s.cellMaskBL, 0u);
  // The cell is fully white, so block (0, 1) is (1023 + 0 + 1023 + 0) / 4.
  EXPECT_EQ(s.blockMeans[1][0], 511 * 255 / 1023);
}

// Pictures narrower or lower than 16 pixels: cells without pixels take 0 on
// all three channels. The buffers are exactly 3 x W x H bytes, so a read past
// them shows under AddressSanitizer.
TEST(ComputeSignatureTest, SmallPictures) {
  struct Case {
    int w, h;
    uint8_t v;
    uint32_t y10, cb10;
    uint64_t lumaMask, cbMask;
    uint8_t flat;
  };
  // For a side of 10, the band pairs of the block rows hold 1, 1, 1, 2, 1, 1,
  // 1, 2 pixel bands: blocks in block row or column 3 or 7 hold at least two
  // lit cells of four.
  const uint64_t rowsOrCols37 = 0x1111111111111111ull | 0xFF00000000ull | 0xFFull;
  const Case cases[] = {
      // 100 of 256 cells lit: meanY10 = 100 x 1023 / 256, meanCb10 = 100 x 511 / 256.
      {10, 10, 255, 399, 199, rowsOrCols37, rowsOrCols37, 0},
      // A single pixel lands in cell (15, 15), block (7, 7).
      {1, 1, 255, 3, 1, 1, 1, 0},
      {1, 1, 0, 0, 1, kAll, 1, 0},
      // One pixel row: only row band 15 has pixels, block row 7 holds it.
      {40, 1, 255, 63, 31, 0xFF, 0xFF, 0},
      {1, 40, 255, 63, 31, 0x0101010101010101ull, 0x0101010101010101ull, 0},
      // No pixels at all.
      {0, 0, 0, 0, 0, kAll, kAll, 1},
      {0, 5, 0, 0, 0, kAll, kAll, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " value " << int{c.v});
    std::vector<uint8_t> pixels(static_cast<size_t>(c.w) * c.h * 3, c.v);
    ImageSignature s;
    s.computeSignature(pixels.empty() ? nullptr : pixels.data(), static_cast<uint32_t>(c.w),
                       static_cast<uint32_t>(c.h));
    EXPECT_EQ(s.meanY10, c.y10);
    EXPECT_EQ(s.meanCb10, c.cb10);
    EXPECT_EQ(s.meanCr10, c.cb10);
    EXPECT_EQ(s.lumaMask, c.lumaMask);
    EXPECT_EQ(s.cbMask, c.cbMask);
    EXPECT_EQ(s.crMask, c.cbMask);
    EXPECT_EQ(s.flatChroma, c.flat);
    EXPECT_EQ(s.decodedWidth, static_cast<uint32_t>(c.w));
    EXPECT_EQ(s.decodedHeight, static_cast<uint32_t>(c.h));
  }
}

// The cells from a plain sum over each cell's pixels, as the grid defines
// them: the computation must give the same record however it walks the
// pixels (pictures wider than 65536 pixels are walked another way).
TEST(ComputeSignatureTest, CellsAreThePlainMeansOfTheirPixels) {
  struct Case {
    int w, h, channels;
  };
  const Case cases[] = {{96, 72, 3}, {97, 31, 3}, {57, 43, 1}, {5, 300, 3},
                        {65537, 18, 3}, {70001, 3, 1}, {1, 40, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.channels);
    const Bitmap rgb = test::scene(c.w, c.h, static_cast<uint32_t>(c.w + c.h));
    std::vector<uint8_t> pixels;
    if (c.channels == 3) {
      pixels = rgb.pixels;
    } else {
      for (size_t i = 0; i < rgb.pixels.size(); i += 3) pixels.push_back(rgb.pixels[i + 1]);
    }
    uint32_t colW[16], rowH[16];
    gridBandSizes(static_cast<uint32_t>(c.w), colW);
    gridBandSizes(static_cast<uint32_t>(c.h), rowH);
    CellGrid cells{};
    uint32_t y0 = 0;
    for (int r = 0; r < 16; ++r) {
      uint32_t x0 = 0;
      for (int k = 0; k < 16; ++k) {
        uint64_t sy = 0, scb = 0, scr = 0;
        for (uint32_t y = y0; y < y0 + rowH[r]; ++y)
          for (uint32_t x = x0; x < x0 + colW[k]; ++x) {
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * c.w + x) * c.channels];
            const uint32_t R = p[0], G = p[c.channels == 3 ? 1 : 0], B = p[c.channels == 3 ? 2 : 0];
            sy += pixel_values::luma64(R, G, B);
            scb += pixel_values::blueDiff64(R, G, B);
            scr += pixel_values::redDiff64(R, G, B);
          }
        const uint64_t n = uint64_t{rowH[r]} * colW[k];
        cells.y[r][k] = pixel_values::cellValue(sy, n);
        cells.cb[r][k] = pixel_values::cellValue(scb, n);
        cells.cr[r][k] = pixel_values::cellValue(scr, n);
        x0 += colW[k];
      }
      y0 += rowH[r];
    }
    ImageSignature expected;
    expected.setFromCells(cells, static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h));
    ImageSignature s;
    s.computeSignature(pixels.data(), static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h),
                       static_cast<uint32_t>(c.channels));
    test::expectSameSignature(s, expected);
  }
}

// A side of 0 would divide by zero in the aspect quotient: that value stays 0.
TEST(ComputeSignatureTest, EmptySidesGiveZeroAspect) {
  ImageSignature s;
  s.computeSignature(nullptr, 0, 7);
  EXPECT_EQ(s.aspectHW, 0);
  EXPECT_EQ(s.aspectWH, 0);
  EXPECT_EQ(s.orientedAspect, 0);
  EXPECT_EQ(s.longSide, 7u);
}

// Grey rows are read as (v, v, v).
TEST(ComputeSignatureTest, GreyReadAsRgb) {
  const Bitmap rgb = test::scene(57, 43, 5);
  Bitmap grey{rgb.width, rgb.height, 1, {}};
  Bitmap expanded = rgb;
  for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
    const uint8_t v = static_cast<uint8_t>((rgb.pixels[i] + rgb.pixels[i + 1] * 2 + rgb.pixels[i + 2]) / 4);
    grey.pixels.push_back(v);
    std::memset(&expanded.pixels[i], v, 3);
  }
  const ImageSignature fromGrey = signatureOf(grey);
  const ImageSignature fromRgb = signatureOf(expanded);
  test::expectSameSignature(fromGrey, fromRgb);
  EXPECT_EQ(fromGrey.flatChroma, 1);
  EXPECT_EQ(fromGrey.meanCb10, 511u);
}

// The computation writes every signature field afresh and leaves the others
// alone.
TEST(ComputeSignatureTest, OverwritesSignatureFieldsOnly) {
  const uint8_t red[3] = {255, 0, 0};
  const uint8_t blue[3] = {0, 0, 255};
  const Bitmap second = test::scene(64, 48, 11);
  ImageSignature s;
  s.path = "p.jpg";
  s.fileSize = 5;
  s.jpegWidth = 7;
  s.jpegHeight = 8;
  s.groupNo = 3;
  s.memberNo = 4;
  s.sameCount = 2;
  s.computeSignature(test::leftRight(32, 32, red, blue).pixels.data(), 32, 32);
  s.computeSignature(second.pixels.data(), 64, 48);
  test::expectSameSignature(s, signatureOf(second));
  EXPECT_EQ(s.path, "p.jpg");
  EXPECT_EQ(s.fileSize, 5u);
  EXPECT_EQ(s.jpegWidth, 7u);
  EXPECT_EQ(s.jpegHeight, 8u);
  EXPECT_EQ(s.groupNo, 3u);
  EXPECT_EQ(s.memberNo, 4);
  EXPECT_EQ(s.sameCount, 2u);
}

}  // namespace
}  // namespace vesko
