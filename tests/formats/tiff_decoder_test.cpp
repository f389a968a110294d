// The TIFF decoder on files ImageMagick makes from a generated picture:
// each sample depth, colour kind, compression and layout, the first page of
// several, the orientation tag left alone; truncated, crafted and too large
// files refused.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/tiff_decoder.h"
#include "formats/decoder_checks.h"
#include "formats/tool_fixtures.h"

namespace vesko {
namespace {

using test::quoted;

// ImageMagick turns one generated 320 x 240 picture into TIFF files of many kinds, and decodeTiff
// has to give that picture back within a bound set for each kind. The refusal test starts from two
// valid files and spoils copies of them, by cutting them short or by overwriting directory values
// through setTagValue. Decodes get a reserve callback that is counted, so the tests see whether
// memory was asked for as well as the result. The source pictures must be written to the temporary
// folder before runTool reads them.
constexpr int kWidth = 320, kHeight = 240;

// Sets the value of each entry of the first directory of a little-endian
// TIFF whose tag is `tag` (a SHORT or LONG of one value); false when there
// is none.
bool setTagValue(std::vector<uint8_t>& bytes, uint16_t tag, uint32_t value) {
  // The first directory's offset fills bytes 4 to 7, so anything shorter than 8 bytes has none to
  // follow.
  if (bytes.size() < 8 || bytes[0] != 'I') return false;
  uint32_t ifd;
  std::memcpy(&ifd, &bytes[4], 4);
  if (size_t(ifd) + 2 > bytes.size()) return false;
  const unsigned entries = bytes[ifd] | bytes[ifd + 1] << 8;
  bool found = false;
  for (unsigned i = 0; i < entries; ++i) {
    // Entries take 12 bytes each and follow a two-byte count: with the directory at 8, entry 1
    // begins at 22.
    const size_t at = ifd + 2 + i * 12;
    // A directory that runs past the end gives false even when an earlier entry matched and was
    // already changed.
    if (at + 12 > bytes.size()) return false;
    if ((bytes[at] | bytes[at + 1] << 8) != tag) continue;
    const unsigned type = bytes[at + 2] | bytes[at + 3] << 8;
    // The value sits at byte 8 of the entry, and a SHORT fills only two bytes there. It is capped
    // because a plain cast would keep the low bits: 65536 would become 0, not 65535.
    if (type == 3)
      test::putLittleEndian16(bytes, at + 8, static_cast<uint16_t>(std::min<uint32_t>(value, 0xffff)));
    else
      test::putLittleEndian32(bytes, at + 8, value);
    found = true;
  }
  return found;
}

TEST(TiffDecoder, EachKindDecodesToItsSource) {
  test::TempDir dir;
  const test::Bitmap source = test::scene(kWidth, kHeight, 17);
  const test::Bitmap grey = test::greyOf(source);
  test::writePnm(dir.file("source.ppm"), source);
  test::writePnm(dir.file("grey.pgm"), grey);
  test::writePnm(dir.file("other.ppm"), test::scene(kWidth, kHeight, 18));
  const std::string alpha = dir.file("alpha.png");
  // The gradient is made 240 x 320 and turned, so that it covers the 320 x 240 picture as its
  // alpha. The colours stay those of the source, which is how the alpha case can tell blended
  // samples from stored ones.
  ASSERT_EQ(test::runTool(test::kConvert,
                          quoted(dir.file("source.ppm")) +
                              " '(' -size 240x320 gradient:black-white -rotate 90 ')' -alpha off "
                              "-compose CopyOpacity -composite " + quoted(alpha), alpha),
            "");
  struct Case {
    const char* name;
    std::string arguments;  // convert's, before the output
    bool isGrey;
    double bound;  // most mean difference from the source
  };
  const std::string rgb = quoted(dir.file("source.ppm")) + " ";
  // A bound of 0 asks for every sample to be exact. The 16-bit files can meet it because widening
  // multiplies by 257: 200 becomes 0xC8C8, whose high byte is 200 again. JPEG, palette and CMYK
  // lose a little on the way.
  const Case cases[] = {
      {"8-bit RGB", rgb + "-compress None", false, 0},
      {"8-bit RGB, LZW", rgb + "-compress LZW", false, 0},
      {"16-bit RGB, deflate", rgb + "-depth 16 -compress Zip", false, 0},
      {"tiled", rgb + "-define tiff:tile-geometry=64x64 -compress LZW", false, 0},
      {"planes apart", rgb + "-interlace Plane -compress LZW", false, 0},
      {"JPEG compressed", rgb + "-compress JPEG -quality 92", false, 3},
      {"palette", rgb + "-type Palette -compress LZW", false, 6},
      {"CMYK", rgb + "-colorspace CMYK -compress LZW", false, 1},
      {"CMYK 16-bit", rgb + "-colorspace CMYK -depth 16 -compress LZW", false, 1},
      {"alpha, not blended", quoted(alpha) + " -compress LZW", false, 0},
      // Rows as stored: the tag does not turn the picture.
      {"orientation tag", rgb + "-orient BottomRight", false, 0},
      {"first of two pages", rgb + quoted(dir.file("other.ppm")) + " -compress LZW", false, 0},
      {"grey", quoted(dir.file("grey.pgm")) + " -compress LZW", true, 0},
      {"grey 16-bit", quoted(dir.file("grey.pgm")) + " -depth 16", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file("out.tif");
    ASSERT_EQ(test::runTool(test::kConvert, c.arguments + " " + quoted(out), out), "");
    const std::vector<uint8_t> bytes = test::readFile(out);
    test::CountedRequest counted;
    FormatPicture picture;
    ASSERT_TRUE(decodeTiff(bytes.data(), bytes.size(), counted.request(), picture)) << picture.error;
    EXPECT_EQ(picture.fullWidth, kWidth);
    EXPECT_EQ(picture.fullHeight, kHeight);
    EXPECT_EQ(counted.calls, 1u);
    // Four bytes a pixel, 307200 in all, is the least the decoder must announce, for the grey
    // files too.
    EXPECT_GE(counted.bytes, uint64_t(kWidth) * kHeight * 4);
    // A picture with other channels than its bitmap scores 1000, so this line also checks that
    // grey stays grey.
    EXPECT_LE(test::meanDifference(picture, c.isGrey ? grey : source), c.bound);
  }
}

TEST(TiffDecoder, RefusesBadFilesBeforeAllocating) {
  test::TempDir dir;
  test::writePnm(dir.file("source.ppm"), test::scene(kWidth, kHeight, 5));
  const std::string plain = dir.file("plain.tif"), tiled = dir.file("tiled.tif");
  ASSERT_EQ(test::runTool(test::kConvert, quoted(dir.file("source.ppm")) + " -compress LZW " +
                                              quoted(plain), plain), "");
  ASSERT_EQ(test::runTool(test::kConvert, quoted(dir.file("source.ppm")) +
                                              " -define tiff:tile-geometry=64x64 " + quoted(tiled),
                          tiled), "");
  const std::vector<uint8_t> bytes = test::readFile(plain);
  std::vector<uint8_t> huge = bytes, hugeTile = test::readFile(tiled), lostStrip = bytes;
  ASSERT_TRUE(setTagValue(huge, 256, 100000));  // ImageWidth
  ASSERT_TRUE(setTagValue(huge, 257, 100000));  // ImageLength
  // Only the tile grows here, the picture stays 320 x 240, so a check of the picture's size alone
  // would let this file through.
  ASSERT_TRUE(setTagValue(hugeTile, 322, 65536));  // TileWidth
  ASSERT_TRUE(setTagValue(hugeTile, 323, 65536));  // TileLength
  ASSERT_TRUE(setTagValue(lostStrip, 273, uint32_t(bytes.size()) * 2));  // StripOffsets
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool grant;
    int reserved;  // reserve calls, -1: either
  };
  // Eight bytes are just the TIFF header, whose directory offset then leads outside the data. The
  // last case is an intact file: the denied reserve is its one reason to fail.
  const Case cases[] = {
      {"truncated", {bytes.begin(), bytes.begin() + bytes.size() / 2}, true, 0},
      {"header alone", {bytes.begin(), bytes.begin() + 8}, true, 0},
      {"empty", {}, true, 0},
      {"strips past the end", lostStrip, true, -1},
      {"picture over the limit", huge, true, 0},
      {"tile over the limit", hugeTile, true, 0},
      {"reserve refused", bytes, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t calls = test::expectRefusedQuietly(decodeTiff, c.bytes, c.grant);
    if (c.reserved >= 0) {
      EXPECT_EQ(calls, uint64_t(c.reserved));
    }
  }
}

}  // namespace
}  // namespace vesko
