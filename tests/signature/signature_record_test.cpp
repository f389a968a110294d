#include <gtest/gtest.h>

#include <cstring>

#include "signature/image_signature.h"
#include "signature/signature_compare.h"
#include "signature/signature_of.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::Bitmap;
using test::signatureOf;

// A loaded picture holding a copy of the bitmap, as the loader leaves it.
ImageFileHandle loadedPicture(const Bitmap& bmp, const char* path) {
  ImageFileHandle file(new ImageFile);
  file->path = path;
  file->jpegWidth = bmp.width * 2;
  file->jpegHeight = bmp.height * 2;
  EXPECT_TRUE(file->bitmap.create(bmp.width, bmp.height, bmp.channels * 8));
  std::memcpy(file->bitmap.pixels, bmp.pixels.data(), bmp.pixels.size());
  return file;
}

void expectInitialRecord(const ImageSignature& s) {
  test::expectSameSignature(s, ImageSignature());
  EXPECT_EQ(s.refCount, 0);
  EXPECT_EQ(s.path, "");
  EXPECT_EQ(s.fileSize, 0u);
  EXPECT_EQ(s.jpegWidth, 0u);
  EXPECT_EQ(s.jpegHeight, 0u);
  EXPECT_EQ(s.groupLeader, nullptr);
  EXPECT_EQ(s.groupNo, 0u);
  EXPECT_EQ(s.subGroupNo, 0);
  EXPECT_EQ(s.memberNo, 0);
  EXPECT_EQ(s.sameCount + s.nearCount + s.weakCount, 0u);
  EXPECT_TRUE(s.matches.empty());
}

TEST(SignatureRecordTest, EmptyHandleGivesInitialRecord) {
  const ImageSignature s(ImageFileHandle(), 4321);
  expectInitialRecord(s);
  // The initial record is zero throughout, not just equal to the default.
  EXPECT_EQ(s.lumaMask | s.lumaFineMask | s.cbMask | s.crMask | s.cellMaskTL | s.cellMaskTR |
                s.cellMaskBL | s.cellMaskBR,
            0u);
  EXPECT_EQ(s.flatChroma, 0);
  EXPECT_EQ(s.aspectHW | s.aspectWH | s.orientedAspect, 0);
  EXPECT_EQ(s.meanY10 | s.meanCb10 | s.meanCr10 | s.longSide | s.decodedWidth, 0u);
  for (const auto& block : s.blockMeans) EXPECT_EQ(block[0] | block[1] | block[2], 0);
}

TEST(SignatureRecordTest, LoadedPicture) {
  struct Case {
    const char* name;
    Bitmap bmp;
    Bitmap rgb;  // the same picture as 24-bit rows
  };
  const Bitmap colour = test::scene(70, 50, 3);
  Bitmap grey{41, 29, 1, {}};
  Bitmap greyAsRgb = test::solid(41, 29, 0, 0, 0);
  for (int i = 0; i < 41 * 29; ++i) {
    grey.pixels.push_back(static_cast<uint8_t>(i * 7));
    std::memset(&greyAsRgb.pixels[static_cast<size_t>(i) * 3], static_cast<uint8_t>(i * 7), 3);
  }
  const Case cases[] = {{"rgb", colour, colour}, {"grey", grey, greyAsRgb}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageFileHandle file = loadedPicture(c.bmp, "dir/pic.jpg");
    const ImageSignature s(file, 98765);
    // The constructor's own reference is gone again.
    EXPECT_EQ(file->refCount, 1);
    EXPECT_EQ(s.path, "dir/pic.jpg");
    EXPECT_EQ(s.fileSize, 98765u);
    EXPECT_EQ(s.jpegWidth, static_cast<uint32_t>(c.bmp.width * 2));
    EXPECT_EQ(s.jpegHeight, static_cast<uint32_t>(c.bmp.height * 2));
    EXPECT_EQ(s.refCount, 0);
    EXPECT_TRUE(s.matches.empty());
    test::expectSameSignature(s, signatureOf(c.rgb));
  }
}

// Handing over the only reference frees the picture inside the constructor
// (a leak shows under the sanitizer build).
TEST(SignatureRecordTest, LastReferenceIsDropped) {
  ImageFileHandle file = loadedPicture(test::solid(20, 20, 1, 2, 3), "a.jpg");
  const ImageSignature s(std::move(file), 10);
  EXPECT_FALSE(file);
  EXPECT_EQ(s.path, "a.jpg");
  EXPECT_EQ(s.decodedWidth, 20u);
}

// A bitmap in a layout the signature cannot read is not read: the record keeps
// the file's path, length and header sizes and zeros elsewhere.
TEST(SignatureRecordTest, UnreadableBitmapLeavesZeroSignature) {
  ImageFileHandle file(new ImageFile);
  file->path = "odd.jpg";
  file->jpegWidth = 30;
  file->jpegHeight = 20;
  ASSERT_TRUE(file->bitmap.create(30, 20, 32));
  const ImageSignature s(file, 55);
  test::expectSameSignature(s, ImageSignature());
  EXPECT_EQ(s.path, "odd.jpg");
  EXPECT_EQ(s.fileSize, 55u);
  EXPECT_EQ(s.jpegWidth, 30u);
}

}  // namespace
}  // namespace vesko
