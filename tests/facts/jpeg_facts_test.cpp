// The facts a JPEG's decode tells: its colour model, estimated quality,
// progression and damage, for files made here with libjpeg and then cut or
// spoilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "facts/jpeg_quality.h"
#include "formats/tool_fixtures.h"
#include "image/damaged_jpegs.h"
#include "image/jpeg_loader.h"
#include "load/load_file.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::JpegEncoding;

// Fields not set here keep JpegEncoding's own defaults. Progressive is the last parameter, so a
// caller who wants it alone must still spell out the standard colours and no CMYK.
std::vector<uint8_t> encoded(const test::Bitmap& bitmap, int quality,
                             JpegEncoding::Stored stored = JpegEncoding::Stored::standard,
                             bool cmyk = false, bool progressive = false) {
  JpegEncoding e;
  e.quality = quality;
  e.stored = stored;
  e.cmyk = cmyk;
  e.progressive = progressive;
  return test::encodeJpegWith(bitmap, e);
}

// The count must not exceed the size, since the end iterator would then lie past the buffer.
// Callers pass a fraction of the size or an offset found in the same bytes.
std::vector<uint8_t> firstBytes(const std::vector<uint8_t>& bytes, size_t count) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

// The offset of the `fromEnd`-th last scan's marker (1: the last scan).
size_t scanFromEnd(const std::vector<uint8_t>& jpeg, int fromEnd) {
  // The search skips the two bytes of the start marker. Inside compressed scan data JPEG puts a
  // zero after each 0xFF data byte, so the pair FF DA cannot turn up there as picture data.
  std::vector<size_t> scans;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) scans.push_back(i);
  // With ten scans found, 1 gives index 9 and 2 gives index 8. A number above the count of scans
  // wraps the unsigned subtraction round, and at() then throws instead of reading out of range.
  return scans.at(scans.size() - static_cast<size_t>(fromEnd));
}

std::vector<uint8_t> withEnd(std::vector<uint8_t> bytes) {
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  return bytes;
}

// The file with `junk` bytes (no 0xFF among them) before its end marker.
std::vector<uint8_t> withJunkBeforeEnd(const std::vector<uint8_t>& jpeg, size_t junk) {
  std::vector<uint8_t> out = firstBytes(jpeg, jpeg.size() - 2);
  // The remainder runs from 0 to 0x5F, so the bytes run from 0x11 to 0x70 and start over. 200 of
  // them are two rounds of 96 and 8 more.
  for (size_t i = 0; i < junk; ++i) out.push_back(static_cast<uint8_t>(0x11 + i % 0x60));
  return withEnd(out);
}

// The JFIF header's major version set to 2, which libjpeg warns about.
std::vector<uint8_t> withJfifVersion2(std::vector<uint8_t> jpeg) {
  const size_t app0 = test::markerOffset(jpeg, 0xE0);
  // The marker takes two bytes, its length two and the JFIF identifier with its zero five, which
  // puts the major version at offset 9.
  jpeg.at(app0 + 9) = 2;
  return jpeg;
}

TEST(JpegFacts, DecodeTellsColoursQualityProgressionAndDamage) {
  const test::Bitmap small = test::scene(96, 64, 3);
  // Large enough for the reduced read of progressive files at 1/8 scale.
  const test::Bitmap large = test::scene(2048, 2048, 5);
  const std::vector<uint8_t> baseline = encoded(small, 85);
  const std::vector<uint8_t> progressive = encoded(small, 85, JpegEncoding::Stored::standard, false, true);
  const std::vector<uint8_t> largeProgressive = encoded(large, 80, JpegEncoding::Stored::standard, false, true);
  JpegEncoding unusual;
  unusual.quality = 60;
  unusual.lumaTable.resize(64);
  uint16_t q60[64];
  ijgQuantTable(60, false, true, q60);
  // Entries 0, 3, 6 and so on up to 63 are raised by 2, so the first becomes 15 where quality 60
  // has 13. The estimate must settle for a near table here, not an equal one.
  for (int i = 0; i < 64; ++i) unusual.lumaTable[size_t(i)] = q60[i] + (i % 3 == 0 ? 2 : 0);

  const auto Y = Tristate::yes, N = Tristate::no;
  // Rows with cut files still expect the colour model, quality and progression of the whole file,
  // because these stand in the headers before the cut. The shortest row keeps the scan header, 14
  // bytes for three components, and no picture data.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ColourModel colour;
    int quality;  // 0: not checked
    Tristate progressive;
    Tristate damaged;
  } cases[] = {
      {"quality 10", encoded(small, 10), ColourModel::ycbcr, 10, N, N},
      {"quality 50", encoded(small, 50), ColourModel::ycbcr, 50, N, N},
      {"quality 75", encoded(small, 75), ColourModel::ycbcr, 75, N, N},
      {"quality 90", encoded(small, 90), ColourModel::ycbcr, 90, N, N},
      {"quality 100", encoded(small, 100), ColourModel::ycbcr, 100, N, N},
      {"grey, luminance table alone", encoded(test::greyOf(small), 70), ColourModel::grey, 70, N, N},
      {"RGB stored as it is, one table", encoded(small, 80, JpegEncoding::Stored::rgb), ColourModel::rgb, 80, N, N},
      {"CMYK", encoded(small, 65, JpegEncoding::Stored::standard, true), ColourModel::cmyk, 65, N, N},
      {"YCCK", encoded(small, 95, JpegEncoding::Stored::ycck, true), ColourModel::ycck, 95, N, N},
      {"a luminance table near quality 60's", test::encodeJpegWith(small, unusual), ColourModel::ycbcr, 60, N, N},
      {"progressive", progressive, ColourModel::ycbcr, 85, Y, N},
      {"progressive, read without its AC scans", largeProgressive, ColourModel::ycbcr, 80, Y, N},
      {"a JFIF version libjpeg warns of", withJfifVersion2(baseline), ColourModel::ycbcr, 85, N, N},
      {"baseline cut short", firstBytes(baseline, baseline.size() * 2 / 3), ColourModel::ycbcr, 85, N, Y},
      {"baseline without its end marker", firstBytes(baseline, baseline.size() - 2), ColourModel::ycbcr, 85, N, Y},
      {"junk before the end marker", withJunkBeforeEnd(baseline, 200), ColourModel::ycbcr, 85, N, Y},
      {"progressive cut inside a scan", firstBytes(progressive, progressive.size() * 2 / 3), ColourModel::ycbcr, 85, Y, Y},
      {"progressive cut between scans", firstBytes(progressive, scanFromEnd(progressive, 2)), ColourModel::ycbcr, 85, Y, Y},
      {"large progressive cut before its last scan", firstBytes(largeProgressive, scanFromEnd(largeProgressive, 1)),
       ColourModel::ycbcr, 80, Y, Y},
      {"large progressive cut inside its last scan, end marker put back",
       withEnd(firstBytes(largeProgressive, (scanFromEnd(largeProgressive, 1) + largeProgressive.size()) / 2)),
       ColourModel::ycbcr, 80, Y, Y},
      {"only the header", firstBytes(baseline, test::markerOffset(baseline, 0xDA) + 14), ColourModel::ycbcr, 85, N, Y},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodeOutcome outcome = decodeJpegFile("x.jpg", c.bytes.data(), c.bytes.size(), true);
    const PictureFacts& facts = outcome.facts;
    // Comparing names makes a failure print words, and the std::string on one side makes it a
    // comparison of text, not of pointers.
    EXPECT_EQ(colourModelName(facts.colour), std::string(colourModelName(c.colour)));
    if (c.quality != 0) {
      // An estimate may be off by 2 either way, so 83 to 87 pass for a file of quality 85.
      EXPECT_LE(std::abs(int{facts.quality} - c.quality), 2) << int{facts.quality};
    }
    EXPECT_EQ(facts.progressive, c.progressive);
    EXPECT_EQ(facts.damaged, c.damaged) << outcome.messages;
    // Decoding gives no verdict on recompression, whatever the file, so this stays unknown in each
    // row.
    EXPECT_EQ(facts.recompressed, Tristate::unknown);
  }
  // The large progressive file's row is the reduced read's.
  if (scanSkippingVerified()) {
    // The row in the table passes whether or not scans were skipped. This shows that the reduced
    // read really took place, and is asked only where scan skipping is verified.
    EXPECT_GT(decodeJpegFile("x.jpg", largeProgressive.data(), largeProgressive.size(), true).droppedScans, 0);
  }
}

// Each quality goes to tables, from them to an estimate, and from that to a table again. Comparing
// the tables lets low qualities that share one pass with either number.
TEST(JpegFacts, TheIjgTablesGiveTheirQualityBackExactly) {
  for (int quality = 1; quality <= 100; ++quality) {
    uint16_t luminance[64], chrominance[64];
    ijgQuantTable(quality, false, true, luminance);
    ijgQuantTable(quality, true, true, chrominance);
    // Qualities 1..3 (and so on at the low end) clamp to the same tables.
    uint16_t again[64];
    ijgQuantTable(estimateJpegQuality({luminance, chrominance}), false, true, again);
    EXPECT_TRUE(std::equal(luminance, luminance + 64, again)) << quality;
    // From quality 10 up the number itself must come back, not just an equal luminance table.
    if (quality >= 10) {
      EXPECT_EQ(estimateJpegQuality({luminance, chrominance}), quality);
    }
  }
  EXPECT_EQ(estimateJpegQuality({}), 0);
  // 16-bit tables are compared without the baseline clamp.
  uint16_t wide[64];
  // Quality 2 scales the standard table by 5000 / 2 = 2500 percent, so its first entry, 16,
  // becomes 400. That exceeds the 255 of an 8-bit table and is kept only because the baseline
  // clamp is off. The null stands for a chrominance table that is absent.
  ijgQuantTable(2, false, false, wide);
  EXPECT_EQ(estimateJpegQuality({wide, nullptr}), 2);
}

TEST(JpegFacts, TheLoadedFileCarriesThem) {
  const test::TempDir dir;
  const std::string path = dir.path() + "/p.jpg";
  // The first 900 bytes reach past the headers, so the facts read from them survive while the lost
  // scans mark the file as damaged.
  test::writeFile(path, firstBytes(test::encodeProgressiveJpeg(test::scene(80, 60, 2), 42), 900));
  std::vector<uint8_t> buffer;
  LoadedFile loaded;
  loadFile(path.c_str(), buffer, true, loaded);
  EXPECT_EQ(loaded.facts.colour, ColourModel::ycbcr);
  EXPECT_EQ(loaded.facts.quality, 42);
  EXPECT_EQ(loaded.facts.progressive, Tristate::yes);
  EXPECT_EQ(loaded.facts.damaged, Tristate::yes);
}

}  // namespace
}  // namespace vesko
