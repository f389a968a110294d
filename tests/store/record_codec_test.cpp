// The stored form of a record: every field the matching and the listings
// read comes back as it was, in one layout on every system.
#include <gtest/gtest.h>

#include <cstring>

#include "signature/orientations.h"
#include "signature/signature_compare.h"
#include "store/record_codec.h"

namespace vesko {
namespace {

// A record whose every signature field holds a value of its own, with the
// high bits set where the field has them.
ImageSignature distinctRecord() {
  ImageSignature s;
  // A fixed start value makes each run build the same record; the unsigned arithmetic wraps at 32
  // bits by definition.
  uint32_t v = 0x9E3779B9u;
  const auto next = [&v] { return v = v * 1664525u + 1013904223u; };
  s.decodedWidth = next();
  s.decodedHeight = next();
  s.longSide = next();
  s.fileSize = next();
  s.jpegWidth = next();
  s.jpegHeight = next();
  s.flatChroma = 1;
  // The shift keeps the value within 31 bits, so the cast fits and the negation cannot overflow:
  // the lowest result is -2147483647.
  s.orientedAspect = -static_cast<int32_t>(next() >> 1);
  s.aspectHW = static_cast<int32_t>(next());
  s.aspectWH = -7;
  s.lumaMask4 = 0xBEEF;
  s.meanY8 = 0xF1;
  s.meanCb8 = 0x82;
  s.meanCr8 = 0x03;
  // Which half is drawn first is up to the compiler. The tests compare with this same record, so
  // either order will do.
  for (uint64_t* m : {&s.lumaMask, &s.lumaFineMask, &s.cbMask, &s.crMask, &s.cellMaskTL,
                      &s.cellMaskTR, &s.cellMaskBL, &s.cellMaskBR})
    *m = (uint64_t{next()} << 32) | next();
  // These need more than one byte: cut to eight bits, 1023 would come back as 255 and 512 as 0.
  s.meanY10 = 1023;
  s.meanCb10 = 512;
  s.meanCr10 = 1;
  for (auto& block : s.blockMeans)
    for (uint8_t& c : block) c = static_cast<uint8_t>(next() >> 24);
  // Orientation o lands at index o - 1. Values made from o differ between entries, so two swapped
  // entries would show.
  for (unsigned o = 1; o < 8; ++o) {
    DistanceFields f;
    f.aspectHW = -static_cast<int32_t>(o);
    f.aspectWH = static_cast<int32_t>(next());
    f.flatChroma = o & 1;
    f.meanY8 = static_cast<uint8_t>(o * 30);
    f.meanCb8 = static_cast<uint8_t>(255 - o);
    f.meanCr8 = static_cast<uint8_t>(o);
    for (uint64_t* m : {&f.lumaMask, &f.lumaFineMask, &f.cbMask, &f.crMask, &f.cellMaskTL,
                        &f.cellMaskTR, &f.cellMaskBL, &f.cellMaskBR})
      *m = (uint64_t{next()} << 32) | next();
    for (auto& block : f.blockMeans)
      for (uint8_t& c : block) c = static_cast<uint8_t>(next() >> 24);
    s.turned.push_back(f);
  }
  return s;
}

TEST(RecordCodec, EveryFieldComesBack) {
  const ImageSignature s = distinctRecord();
  const std::string bytes = encodeSignature(s);
  ASSERT_EQ(bytes.size(), kEncodedSignatureBytes);
  ImageSignature r;
  ASSERT_TRUE(decodeSignature(bytes.data(), bytes.size(), r));
  test::expectSameSignature(r, s);
  // These three fields lie outside expectSameSignature and need checks of their own.
  EXPECT_EQ(r.fileSize, s.fileSize);
  EXPECT_EQ(r.jpegWidth, s.jpegWidth);
  EXPECT_EQ(r.jpegHeight, s.jpegHeight);

  const std::string turned = encodeTurned(s.turned);
  // Exactly seven entries long: no count is stored in front of them.
  ASSERT_EQ(turned.size(), 7 * kEncodedOrientationBytes);
  ASSERT_TRUE(decodeTurned(turned.data(), turned.size(), r.turned));
  ASSERT_EQ(r.turned.size(), 7u);
  for (size_t o = 0; o < 7; ++o) {
    SCOPED_TRACE(o + 1);
    test::expectSameDistanceFields(r.turned[o], s.turned[o]);
  }
}

// One byte order on every system: a store written on one reads on another.
TEST(RecordCodec, ValuesAreLittleEndian) {
  ImageSignature s;
  s.decodedWidth = 0x04030201;
  s.orientedAspect = -2;
  const std::string bytes = encodeSignature(s);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x02\x03\x04", 4));
  // -2 is 0xFFFFFFFE, so its lowest byte FE comes first. This also pins the field to bytes 25 to
  // 28; a layout change before it fails here.
  EXPECT_EQ(bytes.substr(25, 4), std::string("\xFE\xFF\xFF\xFF", 4));
}

TEST(RecordCodec, BytesOfAnotherLengthAreRefused) {
  const ImageSignature s = distinctRecord();
  const std::string bytes = encodeSignature(s);
  const std::string turned = encodeTurned(s.turned);
  ImageSignature r;
  // A marker that must survive the refused calls: a decode that fails may not touch this field.
  r.meanY10 = 77;
  for (size_t n : {size_t{0}, kEncodedSignatureBytes - 1, kEncodedSignatureBytes + 1}) {
    // The added byte lets substr reach one past the full length; without it the too-long case
    // would be cut to a valid record.
    const std::string cut = (bytes + "x").substr(0, n);
    EXPECT_FALSE(decodeSignature(cut.data(), cut.size(), r)) << n;
  }
  EXPECT_EQ(r.meanY10, 77u);
  std::vector<DistanceFields> kept(1);
  EXPECT_FALSE(decodeTurned(turned.data(), turned.size() - 1, kept));
  EXPECT_EQ(kept.size(), 1u);
  // No bytes is a valid list of no orientations, even with a null pointer, and it replaces the
  // entry kept by the refused call.
  EXPECT_TRUE(decodeTurned(nullptr, 0, kept));
  EXPECT_TRUE(kept.empty());
}

}  // namespace
}  // namespace vesko
