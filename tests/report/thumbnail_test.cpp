// Thumbnails: the EXIF orientation read from a file's bytes and a whole
// thumbnail made from a JPEG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "facts/exif_facts.h"
#include "image/jpeg_loader.h"
#include "report/thumbnail.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// An APP1 Exif segment with one IFD entry: tag 0x0112, type, count, value.
std::vector<uint8_t> exifSegment(bool bigEndian, uint16_t tag, uint16_t type, uint16_t value) {
  auto u16 = [bigEndian](std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(bigEndian ? v >> 8 : v));
    out.push_back(static_cast<uint8_t>(bigEndian ? v : v >> 8));
  };
  auto u32 = [&u16, bigEndian](std::vector<uint8_t>& out, uint32_t v) {
    u16(out, static_cast<uint16_t>(bigEndian ? v >> 16 : v));
    u16(out, static_cast<uint16_t>(bigEndian ? v : v >> 16));
  };
  std::vector<uint8_t> tiff = {static_cast<uint8_t>(bigEndian ? 'M' : 'I'),
                               static_cast<uint8_t>(bigEndian ? 'M' : 'I')};
  u16(tiff, 42);
  u32(tiff, 8);
  u16(tiff, 1);
  u16(tiff, tag);
  u16(tiff, type);
  u32(tiff, 1);
  u16(tiff, value);
  u16(tiff, 0);
  u32(tiff, 0);
  const size_t length = 8 + tiff.size();
  const uint8_t start[] = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                           'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> segment(sizeof start + tiff.size());
  std::copy(start, start + sizeof start, segment.begin());
  std::copy(tiff.begin(), tiff.end(), segment.begin() + sizeof start);
  return segment;
}

std::vector<uint8_t> withSegment(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segment) {
  std::vector<uint8_t> out(jpeg.size() + segment.size());
  std::copy(jpeg.begin(), jpeg.begin() + 2, out.begin());
  std::copy(segment.begin(), segment.end(), out.begin() + 2);
  std::copy(jpeg.begin() + 2, jpeg.end(), out.begin() + 2 + static_cast<std::ptrdiff_t>(segment.size()));
  return out;
}

TEST(ExifOrientation, ReadsTheTagInEitherByteOrderAndFallsBackToUpright) {
  const std::vector<uint8_t> plain = test::encodeJpeg(test::solid(16, 8, 10, 20, 30));
  std::vector<uint8_t> notExif = exifSegment(true, 0x0112, 3, 6);
  notExif[4] = 'X';
  std::vector<uint8_t> cut = withSegment(plain, exifSegment(false, 0x0112, 3, 6));
  cut.resize(2 + 4 + 6 + 12);  // the IFD entry cut off
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int expected;
  } cases[] = {
      {"no Exif segment", plain, 1},
      {"big-endian 6", withSegment(plain, exifSegment(true, 0x0112, 3, 6)), 6},
      {"little-endian 8", withSegment(plain, exifSegment(false, 0x0112, 3, 8)), 8},
      {"value out of range", withSegment(plain, exifSegment(true, 0x0112, 3, 9)), 1},
      {"other tag", withSegment(plain, exifSegment(true, 0x0110, 3, 6)), 1},
      {"not a SHORT", withSegment(plain, exifSegment(true, 0x0112, 4, 6)), 1},
      {"APP1 that is not Exif", withSegment(plain, notExif), 1},
      {"cut short", cut, 1},
      {"not a JPEG", {'G', 'I', 'F', '8'}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(exifOrientation(c.bytes.data(), c.bytes.size()), c.expected) << c.what;

  // A segment length running past the end is never followed.
  std::vector<uint8_t> runaway = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x'};
  EXPECT_EQ(exifOrientation(runaway.data(), runaway.size()), 1);
}

// The segment's length ends the TIFF block inside its last directory entry,
// whose remaining bytes (type SHORT, count 1, value 6) follow in the file:
// an entry that does not fit whole in the block is never read, however
// little of it is missing.
TEST(ExifOrientation, AnEntryCutShortByTheSegmentIsNotRead) {
  const std::vector<uint8_t> plain = test::encodeJpeg(test::solid(16, 8, 10, 20, 30));
  const std::vector<uint8_t> whole = exifSegment(true, 0x0112, 3, 6);
  // The segment: marker, length, "Exif\0\0", then the TIFF block with its
  // header (8 bytes) and entry count (2) before the entry.
  const size_t entryAt = 4 + 6 + 8 + 2;
  for (const size_t kept : {size_t{2}, size_t{8}, size_t{10}, size_t{11}, size_t{12}}) {
    SCOPED_TRACE(kept);
    std::vector<uint8_t> segment = whole;
    const size_t length = entryAt + kept - 2;  // from the length field on
    segment[2] = static_cast<uint8_t>(length >> 8);
    segment[3] = static_cast<uint8_t>(length);
    const std::vector<uint8_t> bytes = withSegment(plain, segment);
    EXPECT_EQ(exifOrientation(bytes.data(), bytes.size()), kept == 12 ? 6 : 1);
  }
}

TEST(MakeThumbnail, TurnsATaggedFileUprightAndKeepsWithinTheBound) {
  // Stored standing: red top half, blue bottom half, 160 x 320. Orientation
  // 6 turns it a quarter clockwise: red on the right, blue on the left.
  const uint8_t red[3] = {220, 20, 20}, blue[3] = {20, 20, 220};
  const std::vector<uint8_t> stored = test::encodeJpeg(test::topBottom(160, 320, red, blue));
  const std::vector<uint8_t> tagged = withSegment(stored, exifSegment(true, 0x0112, 3, 6));
  std::vector<uint8_t> thumb;
  int width = 0, height = 0;
  ASSERT_TRUE(makeThumbnail(tagged.data(), tagged.size(), 160, 320, 256, 75, thumb, width, height));
  EXPECT_EQ(width, 256);
  EXPECT_EQ(height, 128);
  const DecodeOutcome back = decodeJpegFile("t.jpg", thumb.data(), thumb.size(), false);
  ASSERT_TRUE(back.image);
  const PixelImage& bmp = back.image->bitmap;
  ASSERT_EQ(bmp.width, 256);
  ASSERT_EQ(bmp.height, 128);
  const uint8_t* left = bmp.pixels + 64 * bmp.rowStride + 20 * 3;
  const uint8_t* right = bmp.pixels + 64 * bmp.rowStride + 235 * 3;
  EXPECT_GT(left[2], 150);
  EXPECT_LT(left[0], 80);
  EXPECT_GT(right[0], 150);
  EXPECT_LT(right[2], 80);

  // The same from the picture the load decoded (here in full).
  const DecodeOutcome loaded = decodeJpegFile("s.jpg", tagged.data(), tagged.size(), false);
  ASSERT_TRUE(loaded.image);
  std::vector<uint8_t> fromLoad;
  int loadWidth = 0, loadHeight = 0;
  ASSERT_TRUE(thumbnailOfBitmap(loaded.image->bitmap, tagged.data(), tagged.size(), 256, 75,
                                fromLoad, loadWidth, loadHeight));
  EXPECT_EQ(loadWidth, 256);
  EXPECT_EQ(loadHeight, 128);
  const DecodeOutcome again = decodeJpegFile("t.jpg", fromLoad.data(), fromLoad.size(), false);
  ASSERT_TRUE(again.image);
  const PixelImage& shown = again.image->bitmap;
  EXPECT_GT((shown.pixels + 64 * shown.rowStride + 20 * 3)[2], 150);   // blue on the left
  EXPECT_GT((shown.pixels + 64 * shown.rowStride + 235 * 3)[0], 150);  // red on the right

  // A large picture is read at a reduced scale and still comes out at the
  // bound; a grey one stays grey.
  const std::vector<uint8_t> big = test::encodeJpeg(test::solidGrey(3000, 2000, 90), 50);
  ASSERT_TRUE(makeThumbnail(big.data(), big.size(), 3000, 2000, 256, 75, thumb, width, height));
  EXPECT_EQ(width, 256);
  EXPECT_EQ(height, 171);
  const DecodeOutcome grey = decodeJpegFile("g.jpg", thumb.data(), thumb.size(), false);
  ASSERT_TRUE(grey.image);
  EXPECT_EQ(grey.image->bitmap.bitsPerPixel, 8);

  // Bytes that do not decode make no thumbnail.
  const std::vector<uint8_t> broken(stored.begin(), stored.begin() + 40);
  EXPECT_FALSE(makeThumbnail(broken.data(), broken.size(), 160, 320, 256, 75, thumb, width, height));
  EXPECT_TRUE(thumb.empty());
}

}  // namespace
}  // namespace vesko
