// Progressive files at 1/8 scale read without the scans that cannot change
// the picture: byte for byte the same bitmap and the same messages as the
// full read, over files of every sampling, scan script, restart interval
// and coding libjpeg writes, over corrupted ones, and for the files the
// reduced read must leave to the full one. Two controls show that the
// comparison sees what it must: left-out scans decoded with libjpeg's block
// smoothing, and the chroma AC of 4:2:0 left out.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/damaged_jpegs.h"
#include "image/jpeg_decoder.h"
#include "image/jpeg_loader.h"
#include "image/load_gate.h"
#include "image/scan_filter.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::Bitmap;
using test::JpegEncoding;
using test::ScanScript;
using test::progressive;
using test::scan;

DecodeOutcome decodeAt(const std::vector<uint8_t>& bytes, uint8_t denom, bool skip,
                       bool smoothing = true) {
  DecodeSettings settings;
  settings.scaleDenom = denom;
  settings.skipUnreadScans = skip;
  settings.blockSmoothing = smoothing;
  return decodeJpegFile("f.jpg", bytes.data(), bytes.size(), true, nullptr, settings);
}

// Same picture (size, depth, every byte), same messages, same failure.
testing::AssertionResult sameDecode(const DecodeOutcome& a, const DecodeOutcome& b) {
  if (a.messages != b.messages)
    return testing::AssertionFailure() << "messages \"" << a.messages << "\" and \"" << b.messages << "\"";
  if (a.fatal != b.fatal) return testing::AssertionFailure() << "one read failed";
  if (static_cast<bool>(a.image) != static_cast<bool>(b.image))
    return testing::AssertionFailure() << "one read has no picture";
  if (!a.image) return testing::AssertionSuccess();
  const PixelImage& x = a.image->bitmap;
  const PixelImage& y = b.image->bitmap;
  if (x.width != y.width || x.height != y.height || x.bitsPerPixel != y.bitsPerPixel)
    return testing::AssertionFailure() << "sizes " << x.width << "x" << x.height << "x" << int{x.bitsPerPixel}
                                       << " and " << y.width << "x" << y.height << "x" << int{y.bitsPerPixel};
  const size_t bytes = static_cast<size_t>(x.rowStride) * x.height;
  for (size_t i = 0; i < bytes; ++i)
    if (x.pixels[i] != y.pixels[i])
      return testing::AssertionFailure() << "first different byte at " << i;
  return testing::AssertionSuccess();
}

constexpr uint32_t kAllComponents = 0xF;

// The spans of the file, one after the other.
std::vector<uint8_t> joinedSpans(const std::vector<uint8_t>& bytes, const std::vector<ByteSpan>& spans) {
  std::vector<uint8_t> out;
  for (const ByteSpan& span : spans)
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(span.begin),
               bytes.begin() + static_cast<std::ptrdiff_t>(span.end));
  return out;
}

// The bytes libjpeg reads in the reduced read at 1/8 (the kept spans one
// after the other); the file itself when it is read in full.
std::vector<uint8_t> reducedReadBytes(const std::vector<uint8_t>& bytes) {
  JpegDecoder decoder;
  DecodeSettings settings;
  settings.scaleDenom = 8;
  if (!decoder.open(bytes.data(), bytes.size(), true, nullptr, settings)) return {};
  if (decoder.keptSpans().empty()) return bytes;
  return joinedSpans(bytes, decoder.keptSpans());
}

JpegEncoding scripted(std::vector<ScanScript> scans, std::vector<std::pair<int, int>> sampling = {{1, 1}}) {
  JpegEncoding e;
  e.scans = std::move(scans);
  e.sampling = std::move(sampling);
  return e;
}

const std::pair<int, int> k444[] = {{1, 1}, {1, 1}, {1, 1}};

// The scene's first channel as a grey picture.
Bitmap greyScene(int w, int h, uint32_t seed) {
  const Bitmap colour = test::scene(w, h, seed);
  Bitmap grey = test::solidGrey(w, h, 0);
  for (size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = colour.pixels[3 * i];
  return grey;
}

TEST(ScanFilter, BuiltAgainstTheLibjpegTurboItsExactnessWasCheckedWith) {
  // The reduced read rests on how libjpeg-turbo 2.1.5 decodes (which
  // transform reads which coefficients, when it smooths blocks, which scan
  // parameters it warns about); with another version it is off and the
  // tests below compare the full read with itself.
  EXPECT_EQ(LIBJPEG_TURBO_VERSION_NUMBER, 2001005)
      << "check the reduced read against this libjpeg-turbo before enabling it";
  EXPECT_TRUE(scanSkippingVerified());
}

TEST(ScanFilter, ReducedReadMatchesTheFullReadOverEveryKindOfProgressiveFile) {
  struct Case {
    const char* name;
    Bitmap picture;
    JpegEncoding encoding;
    int dropped;  // the AC scans of the components with the 1 x 1 transform
  };
  JpegEncoding restartEvery = progressive({k444, k444 + 3});
  restartEvery.restartInterval = 1;
  JpegEncoding restart420 = progressive();
  restart420.restartInterval = 7;
  JpegEncoding restartRows = progressive({k444, k444 + 3});
  restartRows.restartRows = 1;
  JpegEncoding cmyk = progressive();
  cmyk.cmyk = true;
  const std::vector<Case> cases = {
      {"grey", greyScene(64, 48, 1), progressive(), 4},
      {"4:4:4", test::scene(80, 64, 2), progressive({k444, k444 + 3}), 8},
      {"4:2:2", test::scene(80, 64, 3), progressive({{2, 1}, {1, 1}, {1, 1}}), 8},
      {"4:2:0 (chroma keeps its AC)", test::scene(80, 64, 4), progressive(), 4},
      {"4:4:0", test::scene(80, 64, 5), progressive({{1, 2}, {1, 1}, {1, 1}}), 8},
      {"4:1:1", test::scene(96, 48, 6), progressive({{4, 1}, {1, 1}, {1, 1}}), 8},
      {"CMYK", test::scene(48, 40, 7), cmyk, 16},
      {"restart every MCU", test::scene(72, 40, 8), restartEvery, 8},
      {"4:2:0, restart every 7 MCUs", test::scene(120, 88, 9), restart420, 4},
      {"restart every MCU row", test::scene(72, 56, 10), restartRows, 8},
      {"1 x 1 grey", test::solidGrey(1, 1, 77), progressive(), 4},
      {"1 x 1 colour", test::solid(1, 1, 10, 200, 90), progressive({k444, k444 + 3}), 8},
      {"17 x 9, 4:2:0", test::scene(17, 9, 11), progressive(), 4},
      {"DC in successive steps, a DC scan per component",
       test::scene(64, 64, 12),
       scripted({scan({0}, 0, 0, 0, 2), scan({1}, 0, 0, 0, 1), scan({2}, 0, 0, 0, 0),
                 scan({0}, 1, 63, 0, 1), scan({1}, 1, 63, 0, 0), scan({2}, 1, 63, 0, 0),
                 scan({0}, 0, 0, 2, 1), scan({0}, 0, 0, 1, 0), scan({1}, 0, 0, 1, 0),
                 scan({0}, 1, 63, 1, 0)}),
       4},
      {"odd bands without refinement",
       test::scene(56, 48, 13),
       scripted({scan({0, 1, 2}, 0, 0, 0, 0), scan({0}, 1, 1, 0, 0), scan({0}, 2, 9, 0, 0),
                 scan({0}, 10, 40, 0, 0), scan({0}, 41, 63, 0, 0), scan({1}, 1, 63, 0, 0),
                 scan({2}, 1, 63, 0, 0)}),
       6},
      {"odd bands refined",
       test::scene(56, 48, 14),
       scripted({scan({0, 1, 2}, 0, 0, 0, 1), scan({0}, 1, 2, 0, 1), scan({0}, 3, 63, 0, 1),
                 scan({1}, 1, 63, 0, 0), scan({2}, 1, 63, 0, 0), scan({0}, 1, 2, 1, 0),
                 scan({0}, 3, 63, 1, 0), scan({0, 1, 2}, 0, 0, 1, 0)}),
       6},
      {"coefficients past 9 left unrefined (libjpeg does not smooth)",
       test::scene(64, 48, 15),
       scripted({scan({0, 1, 2}, 0, 0, 0, 0), scan({0}, 1, 9, 0, 0), scan({0}, 10, 63, 0, 1),
                 scan({1}, 1, 63, 0, 0), scan({2}, 1, 63, 0, 0)}),
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = test::encodeJpegWith(c.picture, c.encoding);
    const DecodeOutcome full = decodeAt(bytes, 8, false);
    const DecodeOutcome reduced = decodeAt(bytes, 8, true);
    ASSERT_TRUE(full.image);
    EXPECT_EQ(full.messages, "");
    EXPECT_TRUE(sameDecode(full, reduced));
    EXPECT_EQ(reduced.droppedScans, c.dropped);
    // What libjpeg reads in the reduced read, made one file and decoded in
    // full without block smoothing: the same again.
    const std::vector<uint8_t> read = reducedReadBytes(bytes);
    ASSERT_LT(read.size(), bytes.size());
    EXPECT_TRUE(sameDecode(full, decodeAt(read, 8, false, false)));
  }
}

TEST(ScanFilter, LargePicturesChooseEighthScaleAndOnlyItLeavesScansOut) {
  const std::vector<uint8_t> large = test::encodeJpegWith(test::scene(2049, 3001, 16), progressive());
  DecodeSettings full;
  full.skipUnreadScans = false;
  const DecodeOutcome a = decodeJpegFile("f.jpg", large.data(), large.size(), true, nullptr, full);
  const DecodeOutcome b = decodeJpegFile("f.jpg", large.data(), large.size(), true);
  ASSERT_TRUE(a.image);
  EXPECT_EQ(a.image->bitmap.width, 257);
  EXPECT_TRUE(sameDecode(a, b));
  EXPECT_EQ(b.droppedScans, 4);
  // The 2 x 2 and 4 x 4 transforms read coefficient 63: nothing to leave out.
  const std::vector<uint8_t> small = test::encodeJpegWith(test::scene(96, 64, 17), progressive({k444, k444 + 3}));
  for (const uint8_t denom : {uint8_t{1}, uint8_t{2}, uint8_t{4}}) {
    SCOPED_TRACE(int{denom});
    const DecodeOutcome reduced = decodeAt(small, denom, true);
    EXPECT_EQ(reduced.droppedScans, 0);
    EXPECT_TRUE(sameDecode(decodeAt(small, denom, false), reduced));
  }
}

TEST(ScanFilter, FilesTheReducedReadLeavesToTheFullOne) {
  const Bitmap picture = test::scene(80, 64, 18);
  const std::vector<uint8_t> complete = test::encodeJpegWith(picture, progressive({k444, k444 + 3}));
  // A component's AC before its DC: the second component's AC scan moved
  // before its DC scan.
  test::JpegParts parts = test::splitScans(test::encodeJpegWith(
      picture, scripted({scan({0}, 0, 0, 0, 0), scan({1}, 0, 0, 0, 0), scan({2}, 0, 0, 0, 0),
                         scan({0}, 1, 63, 0, 0), scan({1}, 1, 63, 0, 0), scan({2}, 1, 63, 0, 0)})));
  ASSERT_EQ(parts.scans.size(), 6u);
  std::swap(parts.scans[1], parts.scans[4]);
  std::vector<uint8_t> truncated = complete;
  truncated.resize(truncated.size() * 3 / 5);
  // A band per coefficient, each sent in two steps: 127 sound scans.
  std::vector<ScanScript> bands = {scan({0}, 0, 0, 0, 0)};
  for (int step = 0; step < 2; ++step)
    for (int k = 1; k < 64; ++k) bands.push_back(scan({0}, k, k, step, 1 - step));
  JpegEncoding arithmetic = progressive({k444, k444 + 3});
  arithmetic.arithmetic = true;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ScanPlanVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"AC refinement missing below coefficient 10",
       test::encodeJpegWith(picture, scripted({scan({0, 1, 2}, 0, 0, 0, 0), scan({0}, 1, 63, 0, 1),
                                               scan({1}, 1, 63, 0, 0), scan({2}, 1, 63, 0, 0)})),
       ScanPlanVerdict::incompleteProgression},
      {"chroma without AC",
       test::encodeJpegWith(picture, scripted({scan({0, 1, 2}, 0, 0, 0, 0), scan({0}, 1, 63, 0, 0)})),
       ScanPlanVerdict::incompleteProgression},
      {"4:2:0 chroma without AC",
       test::encodeJpegWith(picture, scripted({scan({0, 1, 2}, 0, 0, 0, 0), scan({0}, 1, 63, 0, 0)},
                                              {{2, 2}, {1, 1}, {1, 1}})),
       ScanPlanVerdict::incompleteProgression},
      {"AC before DC", test::joinScans(parts), ScanPlanVerdict::acBeforeDc},
      {"truncated", truncated, ScanPlanVerdict::noEndOfImage},
      {"more scans than the limit", test::encodeJpegWith(greyScene(40, 32, 19), scripted(bands)),
       ScanPlanVerdict::tooManyScans},
      {"a scan repeated", test::progressiveWithScans(12, test::ScanCopy::whole),
       ScanPlanVerdict::scanParameters},
      {"arithmetic coding", test::encodeJpegWith(picture, arithmetic), ScanPlanVerdict::notProgressiveHuffman},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(planScans(c.bytes.data(), c.bytes.size(), kAllComponents, JpegDecoder::kMaxScans).verdict,
              c.verdict);
    const DecodeOutcome reduced = decodeAt(c.bytes, 8, true);
    EXPECT_EQ(reduced.droppedScans, 0);
    EXPECT_TRUE(sameDecode(decodeAt(c.bytes, 8, false), reduced));
  }
}

// The AC scans of a 4:4:4 file (all of them are left out at 1/8).
std::vector<PlannedScan> acScans(const std::vector<uint8_t>& bytes) {
  const ScanPlan plan = planScans(bytes.data(), bytes.size(), kAllComponents, JpegDecoder::kMaxScans);
  std::vector<PlannedScan> out;
  for (const PlannedScan& s : plan.scans)
    if (s.dropped) out.push_back(s);
  return out;
}

TEST(ScanFilter, CorruptDataInLeftOutScansGivesTheFullReadsMessages) {
  // libjpeg prints the first warning of a file; one the left-out scans
  // would have drawn must not be lost. Bytes changed all over the AC scans:
  // a few corruptions decode without a warning, most draw one.
  const std::vector<uint8_t> base = test::encodeJpegWith(test::scene(128, 96, 20), progressive({k444, k444 + 3}));
  const std::vector<PlannedScan> scans = acScans(base);
  ASSERT_EQ(scans.size(), 8u);
  int warned = 0;
  for (const PlannedScan& s : scans) {
    const size_t length = s.data.end - s.data.begin;
    for (int j = 1; j <= 6; ++j) {
      for (const uint8_t change : {uint8_t{0x01}, uint8_t{0x20}, uint8_t{0x81}}) {
        std::vector<uint8_t> bytes = base;
        bytes[s.data.begin + length * static_cast<size_t>(j) / 7] ^= change;
        SCOPED_TRACE(testing::Message() << "scan " << int{s.ss} << "-" << int{s.se} << " Ah " << int{s.ah}
                                        << ", byte " << j << "/7, xor " << int{change});
        const DecodeOutcome full = decodeAt(bytes, 8, false);
        EXPECT_TRUE(sameDecode(full, decodeAt(bytes, 8, true)));
        if (!full.messages.empty()) ++warned;
      }
    }
  }
  EXPECT_GT(warned, 0);
}

TEST(ScanFilter, DamageLibjpegWarnsAboutIsReportedAsInTheFullRead) {
  const std::vector<uint8_t> base = test::encodeJpegWith(test::scene(128, 96, 21), progressive({k444, k444 + 3}));
  JpegEncoding restarts = progressive({k444, k444 + 3});
  restarts.restartInterval = 4;
  const std::vector<uint8_t> withRestarts = test::encodeJpegWith(test::scene(128, 96, 22), restarts);
  const PlannedScan ac = acScans(base)[3];
  const PlannedScan acWithRestarts = acScans(withRestarts)[3];
  const ScanPlan restartPlan =
      planScans(withRestarts.data(), withRestarts.size(), kAllComponents, JpegDecoder::kMaxScans);
  const PlannedScan dcWithRestarts = restartPlan.scans[0];
  // The n-th restart marker in [begin, end).
  const auto restartMarker = [](const std::vector<uint8_t>& bytes, size_t begin, size_t end, int n) {
    for (size_t i = begin; i + 1 < end; ++i)
      if (bytes[i] == 0xFF && bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7 && n-- == 0) return i;
    return size_t{0};
  };

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool warns = true;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = base;
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(ac.data.end), 12, 0x5A);
    cases.push_back({"bytes after a left-out scan's data", b});
    // One byte libjpeg has read ahead and drops without a word; the check
    // cannot tell and leaves the file to the full read. libjpeg-turbo's bit
    // buffer is as wide as size_t: 32 bits read ahead too little to take
    // the byte in, and the full read warns of it.
    b = base;
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(ac.data.end), 0x5A);
    cases.push_back({"a byte after a left-out scan's data", b, sizeof(size_t) < 8});
  }
  {
    std::vector<uint8_t> b = base;
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(ac.data.end - 3), b.begin() + static_cast<std::ptrdiff_t>(ac.data.end));
    cases.push_back({"a left-out scan's data cut short", b});
  }
  {
    std::vector<uint8_t> b = withRestarts;
    const size_t at = restartMarker(b, acWithRestarts.data.begin, acWithRestarts.data.end, 2);
    ASSERT_NE(at, 0u);
    b[at + 1] = 0xD5;
    cases.push_back({"a restart marker out of order in a left-out scan", b});
  }
  {
    std::vector<uint8_t> b = withRestarts;
    const size_t at = restartMarker(b, acWithRestarts.data.begin, acWithRestarts.data.end, 1);
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 2));
    cases.push_back({"a restart marker missing in a left-out scan", b});
  }
  {
    // Bytes libjpeg skips at a restart of a kept scan: it may count them
    // only at a later marker, one of a left-out scan in the full read.
    std::vector<uint8_t> b = withRestarts;
    const size_t at = restartMarker(b, dcWithRestarts.data.begin, dcWithRestarts.data.end, 3);
    ASSERT_NE(at, 0u);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), 0x12);
    cases.push_back({"a byte before a restart marker of a kept scan", b});
  }
  {
    // libjpeg names the marker after the skipped bytes: in the full read a
    // left-out scan's table, in the reduced read the next kept scan.
    std::vector<uint8_t> b = base;
    const ScanPlan plan = planScans(b.data(), b.size(), kAllComponents, JpegDecoder::kMaxScans);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(plan.scans[0].data.end), 12, 0x5A);
    cases.push_back({"bytes after a kept scan's data", b});
  }
  {
    // The Huffman table of a left-out scan made unusable: libjpeg gives up
    // on the file when the scan starts.
    std::vector<uint8_t> b = base;
    size_t dht = 0;
    for (size_t i = ac.markerBegin; i > 2; --i)
      if (b[i] == 0xFF && b[i + 1] == 0xC4) {
        dht = i;
        break;
      }
    ASSERT_NE(dht, 0u);
    for (int l = 1; l <= 8; ++l) b[dht + 5 + l] = 0x40;
    cases.push_back({"an unusable Huffman table of a left-out scan", b});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeOutcome full = decodeAt(c.bytes, 8, false);
    const DecodeOutcome reduced = decodeAt(c.bytes, 8, true);
    EXPECT_EQ(full.messages.empty(), !c.warns);
    EXPECT_EQ(reduced.droppedScans, 0);
    EXPECT_TRUE(sameDecode(full, reduced));
  }
}

TEST(ScanFilter, TheComparisonSeesWhatTheConditionsGuardAgainst) {
  // The kept bytes of a complete progression decoded with libjpeg's block
  // smoothing on: libjpeg sees no AC data and smooths the DC values, which
  // the 1 x 1 transform shows.
  const std::vector<uint8_t> full444 = test::encodeJpegWith(test::scene(96, 80, 23), progressive({k444, k444 + 3}));
  const std::vector<uint8_t> kept444 = reducedReadBytes(full444);
  ASSERT_LT(kept444.size(), full444.size());
  EXPECT_TRUE(sameDecode(decodeAt(full444, 8, false), decodeAt(kept444, 8, false, false)));
  EXPECT_FALSE(sameDecode(decodeAt(full444, 8, false), decodeAt(kept444, 8, false, true)));
  // The chroma of 4:2:0 gets the 2 x 2 transform at 1/8, which reads AC
  // coefficients: without them the colours change.
  const std::vector<uint8_t> full420 = test::encodeJpegWith(test::scene(96, 80, 24), progressive());
  const ScanPlan everything = planScans(full420.data(), full420.size(), kAllComponents, JpegDecoder::kMaxScans);
  ASSERT_TRUE(everything.usable());
  EXPECT_EQ(everything.droppedScans, 8);
  EXPECT_FALSE(sameDecode(decodeAt(full420, 8, false), decodeAt(joinedSpans(full420, everything.kept), 8, false, false)));
}

TEST(ScanFilter, TheReducedReadReservesWhatTheFullReadDoes) {
  // The same frame: the bitmap and the coefficient buffer, reserved before
  // either is made.
  const std::vector<uint8_t> bytes = test::encodeJpegWith(test::scene(200, 120, 25), progressive());
  uint64_t reserved[2] = {};
  for (const bool skip : {false, true}) {
    LoadGate gate(1, 1 << 20);
    gate.begin(0);
    LoadTicket ticket;
    ticket.gate = &gate;
    DecodeSettings settings;
    settings.scaleDenom = 8;
    settings.skipUnreadScans = skip;
    const DecodeOutcome d = decodeJpegFile("f.jpg", bytes.data(), bytes.size(), true, &ticket, settings);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.droppedScans, skip ? 4 : 0);
    reserved[skip] = ticket.held;
    ticket.releaseAll();
    gate.end(0);
  }
  // 25 x 15 pixels, and 25 x 15 blocks of luma and 13 x 8 of each chroma.
  EXPECT_EQ(reserved[0], 25u * 15 * 3 + (25 * 15 + 2 * 13 * 8) * 128u);
  EXPECT_EQ(reserved[1], reserved[0]);
}

}  // namespace
}  // namespace vesko
