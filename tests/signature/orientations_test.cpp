// The signatures of a picture's eight orientations against those computed
// from the bitmap turned and mirrored, the fields kept in the record, and
// the distance in the best orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "signature/field_distance.h"
#include "signature/orientations.h"
#include "signature/signature_compare.h"
#include "signature/signature_of.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::Bitmap;
using test::greyOf;
using test::signatureOf;

// Sides that are multiples of 16 and sides whose bands differ in size (so
// that the mirrored bands are not the bands mirrored), sides below 16 with
// empty bands, and grey pictures.
struct Picture {
  const char* what;
  Bitmap bmp;
};

// The signature fields of the bitmap in every orientation (out[0] its own),
// from the cells of every orientation as the record's constructor takes them.
void computeOrientedSignatures(const Bitmap& bmp, ImageSignature out[kOrientations]) {
  const uint32_t w = static_cast<uint32_t>(bmp.width), h = static_cast<uint32_t>(bmp.height);
  CellGrid cells[kOrientations];
  computeOrientedCells(bmp.pixels.data(), w, h, static_cast<uint32_t>(bmp.channels), cells);
  for (unsigned o = 0; o < kOrientations; ++o)
    out[o].setFromCells(cells[o], orientedWidth(o, w, h), orientedHeight(o, w, h));
}

std::vector<Picture> pictures() {
  return {
      {"64 x 48", test::scene(64, 48, 1)},
      {"100 x 37, unequal bands", test::scene(100, 37, 2)},
      {"17 x 50, one band of 2", test::scene(17, 50, 3)},
      {"33 x 33", test::scene(33, 33, 4)},
      {"10 x 7, empty bands", test::scene(10, 7, 5)},
      {"grey 45 x 61", greyOf(test::scene(45, 61, 6))},
  };
}

TEST(Orientations, EachEqualsTheSignatureOfTheTurnedBitmap) {
  for (const Picture& p : pictures()) {
    ImageSignature oriented[kOrientations];
    computeOrientedSignatures(p.bmp, oriented);
    for (unsigned o = 0; o < kOrientations; ++o) {
      SCOPED_TRACE(std::string(p.what) + ", orientation " + std::to_string(o));
      const Bitmap turned = test::turnedBitmap(p.bmp, o);
      EXPECT_EQ(oriented[o].decodedWidth, static_cast<uint32_t>(turned.width));
      test::expectSameSignature(oriented[o], signatureOf(turned));
    }
  }
}

// A record built with its other orientations: its own fields are those of
// the plain signature, and turned[o - 1] those of orientation o.
TEST(Orientations, TheRecordKeepsItsOwnSignatureAndTheOtherSeven) {
  for (const Picture& p : pictures()) {
    SCOPED_TRACE(p.what);
    ImageFileHandle image(new ImageFile);
    image->path = "x.jpg";
    image->jpegWidth = p.bmp.width * 8;
    image->jpegHeight = p.bmp.height * 8;
    ASSERT_TRUE(image->bitmap.create(p.bmp.width, p.bmp.height, p.bmp.channels * 8));
    std::copy(p.bmp.pixels.begin(), p.bmp.pixels.end(), image->bitmap.pixels);
    ImageFileHandle second = image;
    const ImageSignature plain(std::move(second), 1234);
    const ImageSignature record(std::move(image), 1234, true);
    EXPECT_TRUE(plain.turned.empty());
    test::expectSameSignature(record, plain);
    EXPECT_EQ(record.jpegWidth, plain.jpegWidth);
    ASSERT_EQ(record.turned.size(), kOrientations - 1);
    for (unsigned o = 1; o < kOrientations; ++o) {
      SCOPED_TRACE(testing::Message() << "orientation " << o);
      test::expectSameDistanceFields(record.turned[o - 1],
                       signatureOf(test::turnedBitmap(p.bmp, o)).distanceFields());
    }
  }
  // Without a picture there is nothing to turn.
  const ImageSignature empty(ImageFileHandle(), 0, true);
  EXPECT_TRUE(empty.turned.empty());
}

ImageSignature recordOf(const Bitmap& bmp) {
  ImageSignature r = signatureOf(bmp);
  ImageSignature oriented[kOrientations];
  computeOrientedSignatures(bmp, oriented);
  for (unsigned o = 1; o < kOrientations; ++o) r.turned.push_back(oriented[o].distanceFields());
  return r;
}

// Every turned or mirrored copy is at 0 from the picture, whichever of the
// two is measured from; without the other orientations they are apart.
TEST(OrientedDistance, TurnedCopiesAreAtZeroBothWays) {
  const Bitmap original = test::scene(96, 72, 11);
  const ImageSignature a = recordOf(original);
  for (unsigned o = 1; o < kOrientations; ++o) {
    SCOPED_TRACE(testing::Message() << "orientation " << o);
    const ImageSignature b = recordOf(test::turnedBitmap(original, o));
    EXPECT_EQ(orientedDistance(a, b, kLargestTurnedDistance), 0u);
    EXPECT_EQ(orientedDistance(b, a, kLargestTurnedDistance), 0u);
    EXPECT_GT(a.distanceTo(b), kLargestMatchDistance);
  }
}

// Symmetry and the bound over generated pairs: pictures, their turned
// copies shifted in brightness or cropped a little, and unrelated ones, at
// sizes whose mirrored bands differ. The oriented distance never exceeds
// the plain one, and a distance from another orientation above the bound
// does not count.
TEST(OrientedDistance, SymmetricOverGeneratedPairs) {
  std::mt19937 rng(7);
  std::vector<ImageSignature> records;
  for (uint32_t seed = 0; seed < 10; ++seed) {
    const int w = 40 + static_cast<int>(rng() % 60), h = 30 + static_cast<int>(rng() % 50);
    const Bitmap original = test::scene(w, h, 100 + seed);
    records.push_back(recordOf(original));
    for (int k = 0; k < 3; ++k) {
      Bitmap copy = test::turnedBitmap(original, rng() % kOrientations);
      if (k == 1)
        for (uint8_t& v : copy.pixels) v = static_cast<uint8_t>(std::min(255, v + 9));
      if (k == 2) copy = test::cropped(copy, 1, 2, copy.width - 3, copy.height - 2);
      records.push_back(recordOf(copy));
    }
  }
  records.push_back(ImageSignature());  // a file without a picture
  size_t matched = 0, turnedOnly = 0;
  for (const ImageSignature& a : records)
    for (const ImageSignature& b : records) {
      const uint32_t d = orientedDistance(a, b, kLargestTurnedDistance);
      ASSERT_EQ(d, orientedDistance(b, a, kLargestTurnedDistance));
      ASSERT_LE(d, a.distanceTo(b));
      for (uint32_t bound : {0u, 6u, 20u}) {
        const uint32_t strict = orientedDistance(a, b, bound);
        ASSERT_EQ(strict, orientedDistance(b, a, bound));
        ASSERT_TRUE(strict == a.distanceTo(b) || strict <= bound);
        ASSERT_GE(strict, d);
      }
      matched += d <= kLargestMatchDistance;
      turnedOnly += d <= kLargestMatchDistance && a.distanceTo(b) > kLargestMatchDistance;
    }
  // The set holds pairs that match only when turned.
  EXPECT_GT(turnedOnly, 40u);
  EXPECT_GT(matched, turnedOnly);
}

}  // namespace
}  // namespace vesko
