// The first rows of a progressive file's first component, read scan by
// scan only up to them: the same coefficients as libjpeg's whole read over
// every sampling, progression and restart interval the encoder writes, and
// the files that must be left to libjpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/jpeg_coefficients.h"
#include "image/jpeg_decoder.h"
#include "image/progressive_rows.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::Bitmap;
using test::JpegEncoding;
using test::ScanScript;
using test::progressive;
using test::scan;

// Sets the scan list and the sampling, leaving the other fields at their defaults. The sampling
// holds one pair per component, so the grey pictures pass one pair and the colour ones three.
JpegEncoding scripted(std::vector<ScanScript> scans, std::vector<std::pair<int, int>> sampling) {
  JpegEncoding e;
  e.scans = std::move(scans);
  e.sampling = std::move(sampling);
  return e;
}

const std::vector<std::pair<int, int>> k444 = {{1, 1}, {1, 1}, {1, 1}};

// Takes the first of each three colour bytes, which relies on both bitmaps being stored without
// row padding.
Bitmap greyTexture(int w, int h, uint32_t seed) {
  const Bitmap colour = test::texture(w, h, seed);
  Bitmap grey = test::solidGrey(w, h, 0);
  for (size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = colour.pixels[3 * i];
  return grey;
}

// The reader's rows against the first rows of libjpeg's whole read.
testing::AssertionResult sameRows(const std::vector<uint8_t>& file, uint32_t rows) {
  ComponentCoefficients whole, top;
  // The whole read goes first, so a file that libjpeg itself cannot read is reported as such and
  // not as a refusal by the reader.
  if (!readFirstComponentCoefficients(file.data(), file.size(), whole))
    return testing::AssertionFailure() << "libjpeg does not read the file";
  if (!readProgressiveFirstRows(file.data(), file.size(), rows, JpegDecoder::kMaxScans, top))
    return testing::AssertionFailure() << "the rows were left to libjpeg";
  // The widths must agree before the blocks are compared, because the rows lie one after another:
  // with equal widths the top rows are a prefix of the whole. For 160 pixels and 3 rows that is 20
  // * 3 * 64 = 3840 coefficients.
  if (top.widthInBlocks != whole.widthInBlocks || top.heightInBlocks != static_cast<int>(rows) ||
      top.blocks.size() != static_cast<size_t>(top.widthInBlocks) * rows * 64)
    return testing::AssertionFailure() << top.widthInBlocks << " x " << top.heightInBlocks << " blocks";
  // The walk is bounded by top alone, so the whole read must hold at least as many blocks. The
  // callers keep to this by asking for fewer rows than the picture has.
  const auto diff = std::mismatch(top.blocks.begin(), top.blocks.end(), whole.blocks.begin());
  if (diff.first != top.blocks.end()) {
    const size_t at = static_cast<size_t>(diff.first - top.blocks.begin());
    // Offset 1290, for example, is block 20, coefficient 10: in a picture 20 blocks wide, the
    // first block of the second row.
    return testing::AssertionFailure() << "block " << at / 64 << ", coefficient " << at % 64 << ": "
                                       << *diff.first << " for " << *diff.second;
  }
  return testing::AssertionSuccess();
}

TEST(ProgressiveRows, TheRowsAreLibjpegsOverEveryKindOfProgressiveFile) {
  struct Case {
    const char* name;
    Bitmap picture;
    JpegEncoding encoding;
  };
  JpegEncoding restart420 = progressive();
  // Seven divides neither the 10 MCUs of an interleaved row nor the 20 blocks of a luma row, so
  // restarts fall in the middle of rows.
  restart420.restartInterval = 7;
  JpegEncoding restartEvery = progressive(k444);
  // The DC prediction starts afresh at each MCU and no end-of-band run can reach past one block.
  restartEvery.restartInterval = 1;
  JpegEncoding restartRows = progressive();
  // An interval given in rows means a different MCU count per scan: at 160 pixels, 10 in an
  // interleaved 4:2:0 scan and 20 in a luma scan.
  restartRows.restartRows = 1;
  JpegEncoding low = progressive();
  low.quality = 30;
  JpegEncoding high = progressive(k444);
  high.quality = 100;
  JpegEncoding cmyk = progressive();
  cmyk.cmyk = true;
  // Luma AC first arrives in two bands, 1 to 5 and 6 to 63, without its two lowest bits; both
  // refinements then run across the band border. A magnitude of 13 is read as 12, stays 12 after
  // the first refinement and becomes 13 with the second.
  JpegEncoding refinedWithRestarts = scripted(
      {scan({0, 1, 2}, 0, 0, 0, 2), scan({0}, 1, 5, 0, 2), scan({1}, 1, 63, 0, 0), scan({0}, 6, 63, 0, 2),
       scan({0}, 1, 63, 2, 1), scan({0, 1, 2}, 0, 0, 2, 1), scan({2}, 1, 63, 0, 0), scan({0}, 1, 63, 1, 0),
       scan({0, 1, 2}, 0, 0, 1, 0)},
      {{2, 2}, {1, 1}, {1, 1}});
  refinedWithRestarts.restartInterval = 5;
  // In the odd-sized case the luma is 17 x 13 blocks, but interleaved scans code 9 x 7 MCUs, that
  // is 18 x 14 blocks. Scans of luma alone code 17 x 13, so the reader has to step over the extra
  // blocks in one kind of scan and not in the other.
  const std::vector<Case> cases = {
      {"grey", greyTexture(160, 120, 1), progressive()},
      {"4:2:0", test::texture(160, 120, 2), progressive()},
      {"4:4:4", test::texture(160, 120, 3), progressive(k444)},
      {"4:2:2", test::texture(160, 120, 4), progressive({{2, 1}, {1, 1}, {1, 1}})},
      {"4:4:0", test::texture(160, 120, 5), progressive({{1, 2}, {1, 1}, {1, 1}})},
      {"4:2:0 of odd size (blocks past the edge in each MCU)", test::texture(133, 97, 6), progressive()},
      {"quality 30", test::texture(160, 120, 7), low},
      {"quality 100", test::texture(160, 120, 8), high},
      {"CMYK", test::texture(96, 120, 9), cmyk},
      {"4:2:0, restart every 7 MCUs", test::texture(160, 120, 10), restart420},
      {"4:4:4, restart every MCU", test::texture(120, 100, 11), restartEvery},
      {"4:2:0, restart every MCU row", test::texture(160, 120, 12), restartRows},
      {"DC in successive steps, a DC scan per component, the luma's after the chroma's",
       test::texture(128, 128, 13),
       scripted({scan({1}, 0, 0, 0, 1), scan({2}, 0, 0, 0, 0), scan({0}, 0, 0, 0, 2), scan({0}, 1, 63, 0, 1),
                 scan({1}, 1, 63, 0, 0), scan({2}, 1, 63, 0, 0), scan({0}, 0, 0, 2, 1), scan({0}, 0, 0, 1, 0),
                 scan({1}, 0, 0, 1, 0), scan({0}, 1, 63, 1, 0)},
                k444)},
      {"AC refined twice in odd bands, restarts every 5 MCUs", test::texture(144, 112, 14), refinedWithRestarts},
      {"grey, AC bits never refined to the last", greyTexture(128, 96, 15),
       scripted({scan({0}, 0, 0, 0, 0), scan({0}, 1, 9, 0, 2), scan({0}, 10, 63, 0, 1), scan({0}, 1, 9, 2, 1)},
                {{1, 1}})},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = test::encodeJpegWith(c.picture, c.encoding);
    ASSERT_FALSE(file.empty()) << c.name;
    const uint32_t height = static_cast<uint32_t>((c.picture.height + 7) / 8);
    // A height of 120 pixels is 15 block rows, giving 1, 3, 7 and 14. Odd counts stop halfway
    // through a 4:2:0 MCU row, which holds two luma rows. The largest stays one below the height,
    // since a request for all rows is refused.
    for (uint32_t rows : {1u, 3u, height / 2, height - 1}) EXPECT_TRUE(sameRows(file, rows)) << c.name << ", " << rows;
  }
}

TEST(ProgressiveRows, FilesLeftToLibjpeg) {
  const Bitmap picture = test::texture(160, 120, 20);
  const std::vector<uint8_t> good = test::encodeJpegWith(picture, progressive());
  JpegEncoding arithmetic = progressive();
  arithmetic.arithmetic = true;
  JpegEncoding baseline;
  const test::JpegParts parts = test::splitScans(good);
  ASSERT_GE(parts.scans.size(), 3u);
  // A bad code where the first scan's data starts (the DC of the first
  // luma blocks): 24 one bits, as stuffed 0xFF bytes.
  std::vector<uint8_t> badCode = good;
  {
    // The search starts behind the two bytes of the start-of-image marker and stops at the first
    // start-of-scan marker.
    size_t sos = 2;
    while (sos + 1 < badCode.size() && !(badCode[sos] == 0xFF && badCode[sos + 1] == 0xDA)) ++sos;
    ASSERT_LT(sos + 4, badCode.size());
    // The segment length counts its own two bytes but not the marker: a marker at 100 with length
    // 12 puts the data at 114.
    const size_t data = sos + 2 + ((size_t{badCode[sos + 2]} << 8) | badCode[sos + 3]);
    // The decoder drops each stuffed zero, leaving 24 one bits in a row. Huffman codes in a JPEG
    // have at most 16 bits and none is all ones, so no table can match them.
    for (size_t i = data; i < data + 6; i += 2) {
      badCode[i] = 0xFF;
      badCode[i + 1] = 0x00;
    }
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t rows;
  };
  const std::vector<Case> cases = {
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 200), 3},
      {"arithmetic coding", test::encodeJpegWith(picture, arithmetic), 3},
      {"baseline", test::encodeJpegWith(picture, baseline), 3},
      {"every row asked for", good, 15},
      {"no row asked for", good, 0},
      {"a bad code in the rows", badCode, 3},
      {"not a JPEG", std::vector<uint8_t>(100, 0x55), 3},
  };
  for (const Case& c : cases) {
    ComponentCoefficients out;
    EXPECT_FALSE(readProgressiveFirstRows(c.bytes.data(), c.bytes.size(), c.rows, JpegDecoder::kMaxScans, out))
        << c.name;
  }
  // More scans than the limit: the same file is read with a higher one.
  ComponentCoefficients out;
  // The limit is inclusive: a file with exactly that many scans is read. File and rows are the
  // same in both calls, so the limit alone decides.
  const int scans = static_cast<int>(parts.scans.size());
  EXPECT_FALSE(readProgressiveFirstRows(good.data(), good.size(), 3, scans - 1, out));
  EXPECT_TRUE(readProgressiveFirstRows(good.data(), good.size(), 3, scans, out));
}

TEST(ProgressiveRows, FilesWhoseScansWalkTooMuchAreLeftToLibjpeg) {
  // A flat grey picture of 256 x 256 blocks and its AC scan sent again and
  // again (a few bytes each): libjpeg refuses the walk of 81 passes over
  // the picture, the reader with it; 8 passes both read.
  const Bitmap flat = test::solidGrey(2048, 2048, 90);
  // An end-of-band run covers up to 32767 blocks, so the 65536 empty blocks of the AC scan take
  // very few bytes while still counting as a full pass.
  const std::vector<uint8_t> once =
      test::encodeJpegWith(flat, scripted({scan({0}, 0, 0, 0, 0), scan({0}, 1, 63, 0, 0)}, {{1, 1}}));
  // The copies count AC scans; the DC scan adds one pass, giving 8 and 81. At 65536 blocks a pass
  // that is 524288 against 5308416 block visits.
  for (int copies : {7, 80}) {
    test::JpegParts parts = test::splitScans(once);
    ASSERT_EQ(parts.scans.size(), 2u);
    for (int i = 1; i < copies; ++i) parts.scans.push_back(parts.scans[1]);
    const std::vector<uint8_t> file = test::joinScans(parts);
    ComponentCoefficients whole, top;
    const bool libjpeg = readFirstComponentCoefficients(file.data(), file.size(), whole);
    EXPECT_EQ(libjpeg, copies == 7) << copies;
    // The reader is held to libjpeg's own answer, so the two must accept or refuse together.
    EXPECT_EQ(readProgressiveFirstRows(file.data(), file.size(), 3, JpegDecoder::kMaxScans, top), libjpeg)
        << copies;
    if (libjpeg) {
      EXPECT_TRUE(sameRows(file, 3));
    }
  }
}

TEST(ProgressiveRows, DataPastTheRowsIsNotLookedAt) {
  // The last scan cut in its second half: libjpeg's whole read finds the
  // data ending early, the rows at the top are those of the whole file.
  const Bitmap picture = test::texture(160, 240, 21);
  const std::vector<uint8_t> good = test::encodeJpegWith(picture, progressive());
  test::JpegParts parts = test::splitScans(good);
  std::vector<uint8_t>& last = parts.scans.back();
  // The first three quarters of the last scan stay, 750 bytes of 1000 for example. The 4 rows
  // asked for are 80 of the 600 luma blocks, well ahead of the cut.
  last.erase(last.begin() + static_cast<long>(last.size() * 3 / 4), last.end());
  const std::vector<uint8_t> cut = test::joinScans(parts);
  ComponentCoefficients whole, top, wired;
  EXPECT_FALSE(readFirstComponentCoefficients(cut.data(), cut.size(), whole));
  // The reference comes from the uncut file and replaces whatever the failed read left in whole.
  ASSERT_TRUE(readFirstComponentCoefficients(good.data(), good.size(), whole));
  ASSERT_TRUE(readProgressiveFirstRows(cut.data(), cut.size(), 4, JpegDecoder::kMaxScans, top));
  EXPECT_TRUE(std::equal(top.blocks.begin(), top.blocks.end(), whole.blocks.begin()));
  // The read the recompression check makes takes the rows from it too.
  ASSERT_TRUE(readFirstComponentCoefficients(cut.data(), cut.size(), wired, 4 * 20));
  // The last argument above counts blocks, not rows: 4 rows of 160 / 8 = 20 blocks must come back
  // as a height of 4.
  EXPECT_EQ(wired.heightInBlocks, 4);
  EXPECT_EQ(wired.blocks, top.blocks);
  EXPECT_EQ(wired.steps[0], whole.steps[0]);
}

}  // namespace
}  // namespace vesko
