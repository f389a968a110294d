// The picture operations: turning upright by an EXIF orientation and
// reducing by area averaging.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/picture_ops.h"

namespace vesko {
namespace {

// A 3 x 2 grey picture with pixel values 1..6 in reading order.
SmallPicture numbered() {
  SmallPicture p;
  p.width = 3;
  p.height = 2;
  p.channels = 1;
  p.pixels = {1, 2, 3, 4, 5, 6};
  return p;
}

TEST(TurnedUpright, EveryOrientationShowsTheStoredPixelsTheWayTheTagSays) {
  // Stored:  1 2 3
  //          4 5 6
  struct Case {
    int orientation;
    int width, height;
    std::vector<uint8_t> shown;
  } cases[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}},
      {2, 3, 2, {3, 2, 1, 6, 5, 4}},
      {3, 3, 2, {6, 5, 4, 3, 2, 1}},
      {4, 3, 2, {4, 5, 6, 1, 2, 3}},
      {5, 2, 3, {1, 4, 2, 5, 3, 6}},
      {6, 2, 3, {4, 1, 5, 2, 6, 3}},
      {7, 2, 3, {6, 3, 5, 2, 4, 1}},
      {8, 2, 3, {3, 6, 2, 5, 1, 4}},
      {0, 3, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    const SmallPicture out = turnedUpright(numbered(), c.orientation);
    EXPECT_EQ(out.width, c.width) << c.orientation;
    EXPECT_EQ(out.height, c.height) << c.orientation;
    EXPECT_EQ(out.pixels, c.shown) << c.orientation;
  }
}

TEST(ReducedToFit, TheLongerSideMeetsTheBoundAndAreasAreAveraged) {
  struct Case {
    int width, height, maxSide, outWidth, outHeight;
  } cases[] = {
      {512, 256, 256, 256, 128},
      {256, 1024, 256, 64, 256},
      {200, 100, 256, 200, 100},  // within the bound: as it is
      {4000, 3, 256, 256, 1},     // the shorter side stays at least 1
  };
  for (const Case& c : cases) {
    SmallPicture p;
    p.width = c.width;
    p.height = c.height;
    p.channels = 1;
    p.pixels.assign(static_cast<size_t>(c.width) * c.height, 7);
    const SmallPicture out = reducedToFit(p, c.maxSide);
    EXPECT_EQ(out.width, c.outWidth) << c.width << "x" << c.height;
    EXPECT_EQ(out.height, c.outHeight) << c.width << "x" << c.height;
    EXPECT_EQ(out.pixels.size(), static_cast<size_t>(c.outWidth) * c.outHeight);
  }
  // Columns 0, 255 alternating: each output pixel averages a pair.
  SmallPicture stripes;
  stripes.width = 4;
  stripes.height = 2;
  stripes.channels = 1;
  stripes.pixels = {0, 255, 0, 255, 0, 255, 0, 255};
  EXPECT_EQ(reducedToFit(stripes, 2).pixels, (std::vector<uint8_t>{128, 128}));
}

}  // namespace
}  // namespace vesko
