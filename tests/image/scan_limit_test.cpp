// The limit on the scans of one file: files written with libjpeg's own
// progression scripts decode as before, a file with more scans than the
// limit fails at the first scan over it, and what it reserved at the gate
// is given back.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "load/load_file.h"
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

// The blocks a full decode of the file walks in its scans, and the blocks
// of one pass over its picture.
struct Work {
  uint64_t walked = 0;
  uint64_t picture = 0;
  bool opened = false;
  std::string messages;
};

Work scanWorkOf(const std::vector<uint8_t>& bytes) {
  JpegDecoder decoder;
  DecodeSettings settings;
  settings.skipUnreadScans = false;
  Work w;
  w.opened = decoder.open(bytes.data(), bytes.size(), false, nullptr, settings);
  w.walked = decoder.scanWork();
  w.picture = decoder.pictureBlocks();
  w.messages = decoder.messages();
  return w;
}

TEST(ScanWork, LibjpegsOwnProgressionsWalkAtMostSixPasses) {
  // Grey and four components walk exactly six passes; YCbCr fewer, its
  // chroma being smaller. Far below the limit, at any size.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t passesTimes3;  // exact passes x 3, 0 where only the bound holds
  };
  test::JpegEncoding sampled444;
  sampled444.progressive = true;
  sampled444.sampling = {{1, 1}, {1, 1}, {1, 1}};
  const Case cases[] = {
      {"grey", test::encodeProgressiveJpeg(test::solidGrey(200, 120, 90)), 18},
      {"YCbCr 4:2:0", test::encodeProgressiveJpeg(test::scene(208, 160, 3)), 0},
      {"YCbCr 4:4:4", test::encodeJpegWith(test::scene(200, 120, 3), sampled444), 14},
      {"four components", test::encodeCmykJpeg(test::scene(200, 120, 5), 75, true), 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Work w = scanWorkOf(c.bytes);
    ASSERT_TRUE(w.opened) << w.messages;
    ASSERT_GT(w.picture, 0u);
    EXPECT_LE(w.walked, 6 * w.picture);
    EXPECT_GE(w.walked, 4 * w.picture);
    if (c.passesTimes3 != 0) {
      EXPECT_EQ(3 * w.walked, c.passesTimes3 * w.picture);
    }
  }
  static_assert(JpegDecoder::kScanWorkPasses > 6);
}

TEST(ScanWork, ScansClaimingALargePictureStopAtTheBudget) {
  // Copies of one scan header without data, in a frame that claims 3000 x
  // 3000 pixels: each copy walks the whole luma plane. The file fails at the
  // row that goes over the budget, long before its last scan.
  std::vector<uint8_t> bytes = test::progressiveWithScans(JpegDecoder::kMaxScans, ScanCopy::header);
  const size_t frame = test::markerOffset(bytes, 0xC2);
  for (size_t k : {frame + 5, frame + 7}) {
    bytes[k] = 3000 >> 8;
    bytes[k + 1] = 3000 & 0xFF;
  }
  const Work w = scanWorkOf(bytes);
  EXPECT_FALSE(w.opened);
  const uint64_t budget = std::max<uint64_t>(JpegDecoder::kScanWorkPasses * w.picture,
                                             JpegDecoder::kScanWorkFloor);
  EXPECT_GT(w.walked, budget);
  EXPECT_LE(w.walked, budget + 375 * 2);  // one row of luma blocks over it
  const std::string tail = " exceeds maximum work (10 passes over the picture)\n";
  ASSERT_GE(w.messages.size(), tail.size());
  EXPECT_EQ(w.messages.substr(w.messages.size() - tail.size()), tail) << w.messages;
  const size_t at = w.messages.rfind("Scan number ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::stoi(w.messages.substr(at + 12)), JpegDecoder::kMaxScans / 2) << w.messages;
  // Through the loader: no picture, libjpeg's lines and the verdict.
  const DecodeOutcome d = decode(bytes);
  EXPECT_FALSE(d.image);
  EXPECT_TRUE(d.fatal);
  EXPECT_EQ(d.messages, w.messages);
}

}  // namespace
}  // namespace vesko
