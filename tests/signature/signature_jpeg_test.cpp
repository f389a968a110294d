/*
 * Takes generated pictures from JPEG files on disk to signature records and checks how far apart
 * those records lie. Each seed gives four files: two with the same bytes, one at lower quality and
 * one of another scene. Their distances from the first must be 0, at most 6 and above 24, so a
 * change in decoding or in the signature can move them across these limits.
 */
#include <gtest/gtest.h>

#include "image/jpeg_loader.h"
#include "signature/image_signature.h"
#include "signature/signature_compare.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// Reads and decodes a file as the load pass does and builds its record.
ImageSignature signatureOfFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  // ASSERT macros return void and cannot stand in a function with a result, so a failed read is
  // recorded and the code runs on.
  EXPECT_TRUE(readFileInto(path.c_str(), bytes));
  DecodeOutcome d = decodeJpegFile(path.c_str(), bytes.data(), bytes.size(), true);
  EXPECT_TRUE(d.image);
  return ImageSignature(std::move(d.image), static_cast<uint32_t>(bytes.size()));
}

TEST(SignatureJpegTest, CopiesMatchAndOtherQualityIsClose) {
  test::TempDir dir;
  for (uint32_t seed : {1u, 7u, 23u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const test::Bitmap picture = test::scene(320, 240, seed);
    const std::vector<uint8_t> jpeg = test::encodeJpeg(picture, 90);
    test::writeFile(dir.file("a.jpg"), jpeg);
    test::writeFile(dir.file("b.jpg"), jpeg);
    test::writeFile(dir.file("c.jpg"), test::encodeJpeg(picture, 50));
    const ImageSignature a = signatureOfFile(dir.file("a.jpg"));
    const ImageSignature b = signatureOfFile(dir.file("b.jpg"));
    const ImageSignature c = signatureOfFile(dir.file("c.jpg"));
    test::expectSameSignature(a, b);
    // expectSameSignature does not compare the file size.
    EXPECT_EQ(a.fileSize, jpeg.size());
    EXPECT_EQ(a.jpegWidth, 320u);
    EXPECT_EQ(a.decodedWidth, 320u);
    EXPECT_EQ(a.distanceTo(b), 0u);
    EXPECT_LE(a.distanceTo(c), 6u);
    EXPECT_EQ(a.distanceTo(c), c.distanceTo(a));
    // Another picture of the same size is not a match.
    test::writeFile(dir.file("d.jpg"), test::encodeJpeg(test::scene(320, 240, seed + 100), 90));
    EXPECT_GT(a.distanceTo(signatureOfFile(dir.file("d.jpg"))), 24u);
  }
}

}  // namespace
}  // namespace vesko
