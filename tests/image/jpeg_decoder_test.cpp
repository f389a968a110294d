// The decoder's own pixel conversion: Adobe CMYK, inverted as libjpeg hands
// it out, to R,G,B rounded to the nearest value.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/jpeg_decoder.h"

namespace vesko {
namespace {

TEST(JpegDecoder, InvertedCmykBecomesRgbRoundedToTheNearest) {
  // C, M, Y, K per pixel, then the R, G, B expected; the middle pixels are
  // ones where truncating would give one less.
  const std::vector<uint8_t> cmyk = {0,   0,   0,  0,    255, 255, 255, 255, 1,  2,  3,  128,
                                     254, 129, 64, 254,  255, 0,   128, 1,   10, 20, 30, 255};
  const std::vector<uint8_t> expected = {0, 0, 0, 255, 255, 255, 1, 1, 2, 253, 128, 64, 1, 0, 1, 10, 20, 30};
  std::vector<uint8_t> rgb(expected.size(), 0xAA);
  invertedCmykToRgb(cmyk.data(), cmyk.size() / 4, rgb.data());
  EXPECT_EQ(rgb, expected);
}

}  // namespace
}  // namespace vesko
