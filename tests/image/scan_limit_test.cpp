// The limit on the scans of one file: files written with libjpeg's own
// progression scripts decode as before, a file with more scans than the
// limit fails at the first scan over it, and what it reserved at the gate
// is given back.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/load_pipeline.h"
#include "image/damaged_jpegs.h"
#include "image/jpeg_decoder.h"
#include "image/jpeg_loader.h"
#include "image/load_gate.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::ScanCopy;

DecodeOutcome decode(const std::vector<uint8_t>& bytes) {
  return decodeJpegFile("s.jpg", bytes.data(), bytes.size(), false);
}

TEST(ScanLimit, LibjpegsOwnProgressionsDecodeLikeTheirSequentialTwins) {
  // A progressive file holds the same coefficients as the sequential file
  // of the same picture, so both decode to the same pixels. libjpeg's
  // default progression writes the most scans for four components.
  const test::Bitmap colour = test::scene(72, 56, 3);
  const test::Bitmap grey = test::solidGrey(40, 24, 90);
  struct Case {
    const char* name;
    std::vector<uint8_t> sequential, progressive;
    int scans;
  };
  const Case cases[] = {
      {"grey", test::encodeJpeg(grey), test::encodeProgressiveJpeg(grey), 6},
      {"YCbCr", test::encodeJpeg(colour), test::encodeProgressiveJpeg(colour), 10},
      {"four components", test::encodeCmykJpeg(test::scene(48, 40, 5), 75), test::encodeCmykJpeg(test::scene(48, 40, 5), 75, true),
       18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(test::scanCount(c.progressive), c.scans);
    const DecodeOutcome a = decode(c.sequential);
    const DecodeOutcome b = decode(c.progressive);
    ASSERT_TRUE(a.image);
    ASSERT_TRUE(b.image);
    EXPECT_EQ(b.messages, "");
    const PixelImage& x = a.image->bitmap;
    const PixelImage& y = b.image->bitmap;
    ASSERT_EQ(x.width, y.width);
    ASSERT_EQ(x.height, y.height);
    ASSERT_EQ(x.bitsPerPixel, y.bitsPerPixel);
    EXPECT_EQ(std::memcmp(x.pixels, y.pixels, static_cast<size_t>(x.rowStride) * x.height), 0);
  }
}

TEST(ScanLimit, FilesUpToTheLimitDecodeAndTheFirstScanOverItEndsTheFile) {
  // Copies of the last scan, with or without its data, make the file as long
  // as wanted. However many scans follow, libjpeg stops at the first one over
  // the limit: the message names that scan, and no later one is read.
  const int limit = JpegDecoder::kMaxScans;
  std::ostringstream message;
  message << "Scan number " << limit + 1 << " exceeds maximum scans (" << limit << ")\n";
  const std::string tooMany = message.str();
  // A repeated refinement scan is out of order; libjpeg warns once and goes on.
  const std::string warning = "Inconsistent progression sequence for component 0 coefficient 1\n";
  struct Case {
    int scans;
    ScanCopy copy;
    bool decodes;
  };
  const Case cases[] = {
      {limit, ScanCopy::header, true},       {limit, ScanCopy::whole, true},
      {limit + 1, ScanCopy::header, false},  {limit + 1, ScanCopy::whole, false},
      {50 * limit, ScanCopy::header, false}, {50 * limit, ScanCopy::whole, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scans) +
                 (c.copy == ScanCopy::header ? " scans without data" : " whole scans"));
    const std::vector<uint8_t> bytes = test::progressiveWithScans(c.scans, c.copy);
    ASSERT_EQ(test::scanCount(bytes), c.scans);
    const DecodeOutcome d = decode(bytes);
    EXPECT_EQ(static_cast<bool>(d.image), c.decodes);
    EXPECT_EQ(d.fatal, !c.decodes);
    EXPECT_EQ(d.messages, c.decodes ? warning : warning + tooMany);
  }
}

TEST(ScanLimit, AFileOverTheLimitGivesBackWhatItReservedAtTheGate) {
  // The bitmap and the coefficient buffer are reserved before libjpeg reads
  // the scans, as for its good twin (the same frame); the file then fails,
  // everything is released and it leaves the record of an unreadable file.
  test::TempDir dir;
  const std::string good = dir.file("good.jpg"), bomb = dir.file("bomb.jpg");
  test::writeFile(good, test::progressiveWithScans(10, ScanCopy::header));
  test::writeFile(bomb, test::progressiveWithScans(20 * JpegDecoder::kMaxScans, ScanCopy::header));
  uint64_t goodPeak = 0;
  std::vector<uint8_t> buffer;
  size_t index = 0;
  for (const std::string& path : {good, bomb, good}) {
    SCOPED_TRACE(path);
    LoadGate gate(1, 1 << 20);
    gate.begin(index);
    LoadTicket ticket;
    ticket.gate = &gate;
    ticket.index = index++;
    LoadedFile file;
    loadFile(path.c_str(), buffer, true, file, &ticket);
    gate.end(ticket.index);
    EXPECT_EQ(gate.inUse(), 0u);
    EXPECT_EQ(ticket.held, 0u);
    ASSERT_TRUE(file.record);
    if (path == good) {
      EXPECT_TRUE(file.hasImage);
      EXPECT_FALSE(file.fatal);
      goodPeak = gate.peakInUse();
      // 64 x 48 pixels at 3 bytes, and 96 blocks of 128 bytes in three
      // components sampled 2x2, 1x1, 1x1.
      EXPECT_EQ(goodPeak, 64u * 48 * 3 + (48 + 12 + 12) * 128u);
    } else {
      EXPECT_TRUE(file.readOk);
      EXPECT_TRUE(file.fatal);
      EXPECT_FALSE(file.hasImage);
      EXPECT_EQ(gate.peakInUse(), goodPeak);
      EXPECT_EQ(file.record->path, "");
      EXPECT_EQ(file.record->fileSize, 0u);
      EXPECT_EQ(file.record->jpegWidth, 0u);
      EXPECT_EQ(file.record->distanceTo(ImageSignature{}), 0u);
    }
  }
}

}  // namespace
}  // namespace vesko
