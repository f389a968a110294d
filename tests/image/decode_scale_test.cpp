// The scale a picture is decoded at: each threshold from both sides, for
// each side, and a scale forced by the settings.
#include <gtest/gtest.h>

#include <cstdint>

#include "image/decode_scale.h"

namespace vesko {
namespace {

TEST(DecodeScale, EachThresholdFromBothSides) {
  struct Case {
    int32_t width, height;
    bool scaled;
    uint8_t forced;
    unsigned denom;
  };
  const Case cases[] = {
      {4000, 3000, false, 0, 1},  // scaled decoding off: full size
      {511, 4000, true, 0, 1},    {4000, 511, true, 0, 1},  // a side below 512
      {512, 512, true, 0, 2},     {1023, 4000, true, 0, 2},
      {1024, 512, true, 0, 4},    {1024, 4000, true, 0, 4},  // width 1024 and more: a quarter
      {4000, 1023, true, 0, 4},   {2047, 2048, true, 0, 4},   {2048, 2047, true, 0, 4},
      {2048, 2048, true, 0, 8},   {6000, 4000, true, 0, 8},
      {10, 10, false, 8, 8},      {4000, 4000, true, 1, 1},   {600, 600, true, 2, 2},
      {600, 600, true, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.scaled ? " scaled" : "")
                                    << " forced " << int{c.forced});
    EXPECT_EQ(chooseScale(c.width, c.height, c.scaled, c.forced), c.denom);
  }
}

}  // namespace
}  // namespace vesko
