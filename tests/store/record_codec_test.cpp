// The stored form of a record: every field the matching and the listings
// read comes back as it was, in one layout on every system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "signature/orientations.h"
#include "signature/signature_compare.h"
#include "store/record_codec.h"

namespace vesko {
namespace {

// A record whose every signature field holds a value of its own, with the
// high bits set where the field has them.
ImageSignature distinctRecord() {
  ImageSignature s;
  uint32_t v = 0x9E3779B9u;
  // A fixed generator modulo 2^32, so each run builds the same record. With an odd increment and a
  // multiplier that is 1 modulo 4 it passes through all 2^32 values before one repeats, so no two
  // draws here are equal.
  const auto next = [&v] { return v = v * 1664525u + 1013904223u; };
  s.decodedWidth = next();
  s.decodedHeight = next();
  s.longSide = next();
  s.fileSize = next();
  s.jpegWidth = next();
  s.jpegHeight = next();
  s.flatChroma = 1;
  // The shift keeps the draw within 31 bits, so it fits the signed type and can be negated without
  // overflow.
  s.orientedAspect = -static_cast<int32_t>(next() >> 1);
  s.aspectHW = static_cast<int32_t>(next());
  s.aspectWH = -7;
  s.lumaMask4 = 0xBEEF;
  // Values above 127 would come back changed if a byte were widened as a signed one.
  s.meanY8 = 0xF1;
  s.meanCb8 = 0x82;
  s.meanCr8 = 0x03;
  // Two draws fill the 64 bits. Which of them becomes the upper half is up to the compiler, which
  // does no harm as long as the record is compared only with its own decoded copy.
  for (uint64_t* m : {&s.lumaMask, &s.lumaFineMask, &s.cbMask, &s.crMask, &s.cellMaskTL,
                      &s.cellMaskTR, &s.cellMaskBL, &s.cellMaskBR})
    *m = (uint64_t{next()} << 32) | next();
  s.meanY10 = 1023;
  s.meanCb10 = 512;
  s.meanCr10 = 1;
  // The top byte is taken because the low bits of such a generator repeat after short periods: the
  // lowest byte would recur every 256 draws.
  for (auto& block : s.blockMeans)
    for (uint8_t& c : block) c = static_cast<uint8_t>(next() >> 24);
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
  // The signature comparison leaves out the file size and the header sizes, so they are checked
  // one by one.
  EXPECT_EQ(r.fileSize, s.fileSize);
  EXPECT_EQ(r.jpegWidth, s.jpegWidth);
  EXPECT_EQ(r.jpegHeight, s.jpegHeight);

  const std::string turned = encodeTurned(s.turned);
  ASSERT_EQ(turned.size(), 7 * kEncodedOrientationBytes);
  // The record's own bytes hold no orientations; these are encoded and decoded separately, into
  // the same record.
  ASSERT_TRUE(decodeTurned(turned.data(), turned.size(), r.turned));
  ASSERT_EQ(r.turned.size(), 7u);
  for (size_t o = 0; o < 7; ++o) {
    SCOPED_TRACE(o + 1);
    test::expectSameDistanceFields(r.turned[o], s.turned[o]);
  }
}

// The stored facts come back as they were, in one layout; bytes that are
// not such a layout, or hold a value out of its range, are refused.
TEST(RecordCodec, FactsComeBackAndDamagedOnesAreRefused) {
  PictureFacts f;
  f.colour = ColourModel::cmyk;
  f.quality = 100;
  f.progressive = Tristate::yes;
  f.damaged = Tristate::no;
  f.orientation = 8;
  f.taken = "2020-01-02T03:04:05.5-07:00";
  // The zero byte inside the text shows that a text ends by its stored length and not at a
  // terminator.
  f.make = std::string("Ma\0ker", 6);
  // A length of 300 is 0x012C, which needs the second length byte as well.
  f.model = std::string(300, 'm');
  f.formatColour = "grey+alpha";
  f.recompressed = Tristate::yes;  // neither is stored
  f.link = Tristate::yes;
  const std::string bytes = encodeFacts(f);
  // Five single bytes come first: colour 4, quality 100, yes as 2, no as 1, orientation 8. Then
  // the length of `taken`, 27 or 0x1B, in two bytes with the low one first, and its first
  // character. The literal is split before the 2, which would otherwise be read as part of the hex
  // escape.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x04\x64\x02\x01\x08\x1B\x00" "2", 8));
  PictureFacts r;
  ASSERT_TRUE(decodeFacts(bytes.data(), bytes.size(), r));
  EXPECT_EQ(r.colour, f.colour);
  EXPECT_EQ(r.quality, f.quality);
  EXPECT_EQ(r.progressive, f.progressive);
  EXPECT_EQ(r.damaged, f.damaged);
  EXPECT_EQ(r.orientation, f.orientation);
  EXPECT_EQ(r.taken, f.taken);
  EXPECT_EQ(r.make, f.make);
  EXPECT_EQ(r.model, f.model);
  EXPECT_EQ(r.formatColour, f.formatColour);
  EXPECT_EQ(r.recompressed, Tristate::unknown);
  EXPECT_EQ(r.link, Tristate::unknown);
  const std::string nothing = encodeFacts(PictureFacts{});
  // Five fixed bytes and four empty texts of two length bytes each: 5 + 4 * 2 = 13.
  EXPECT_EQ(nothing, std::string(13, '\0'));

  struct Bad {
    const char* what;
    std::string bytes;
  };
  const auto with = [&](size_t at, char value) {
    std::string b = bytes;
    b[at] = value;
    return b;
  };
  // The values 101, 3 and 9 lie one above the highest accepted above. Changing byte 5 raises the
  // first length from 27 to 127, which still fits in the 356 bytes; the next length is then read
  // from inside the model text as "mm", 0x6D6D or 28013, and that runs past the end.
  const Bad bad[] = {
      {"empty", ""},
      {"cut in the fixed part", bytes.substr(0, 4)},
      {"cut in a text", bytes.substr(0, bytes.size() - 1)},
      {"a byte too many", bytes + "x"},
      {"a length past the end", with(5, '\x7F')},
      {"colour out of range", with(0, 6)},
      {"quality out of range", with(1, 101)},
      {"progressive out of range", with(2, 3)},
      {"damaged out of range", with(3, 3)},
      {"orientation out of range", with(4, 9)},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    // A refused decoding has to leave the caller's facts alone, even when the damage comes late,
    // as with a text cut at its last byte.
    PictureFacts kept;
    kept.make = "kept";
    EXPECT_FALSE(decodeFacts(b.bytes.data(), b.bytes.size(), kept));
    EXPECT_EQ(kept.make, "kept");
  }
}

// One byte order on every system: a store written on one reads on another.
TEST(RecordCodec, ValuesAreLittleEndian) {
  ImageSignature s;
  s.decodedWidth = 0x04030201;
  s.orientedAspect = -2;
  const std::string bytes = encodeSignature(s);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x02\x03\x04", 4));
  // Offset 25 follows six fields of four bytes and the single byte of flatChroma. In two's
  // complement -2 is 0xFFFFFFFE, so its low byte FE comes first.
  EXPECT_EQ(bytes.substr(25, 4), std::string("\xFE\xFF\xFF\xFF", 4));
}

// `bytes` cut along `fields` (a name and a hex dump each): one line per
// field, "name: hex", the dump of as many bytes as the field's has; what is
// left over on a last line.
std::string dumpAlong(const std::vector<std::pair<const char*, std::string>>& fields,
                      const std::string& bytes) {
  std::string text;
  size_t at = 0;
  // Each call goes on from where the last one stopped, as `at` is shared. Input that is too short
  // gives shorter or empty dumps instead of a read past its end.
  const auto hex = [&](size_t count) {
    std::string out;
    for (size_t k = 0; k < count && at < bytes.size(); ++k, ++at) {
      char two[4];
      std::snprintf(two, sizeof two, k ? " %02x" : "%02x", static_cast<unsigned char>(bytes[at]));
      out += two;
    }
    return out;
  };
  // A dump of n bytes has 3n - 1 characters, hence the division: "11 00 00 00" has 11, and (11 +
  // 1) / 3 = 4.
  for (const auto& [name, dump] : fields) text += std::string(name) + ": " + hex((dump.size() + 1) / 3) + "\n";
  // The expected text has no such line, so a field added at the end of the layout fails the
  // comparison too.
  if (at < bytes.size()) text += "left over: " + hex(bytes.size() - at) + "\n";
  return text;
}

std::string expectedDump(const std::vector<std::pair<const char*, std::string>>& fields) {
  std::string text;
  for (const auto& [name, dump] : fields) text += std::string(name) + ": " + dump + "\n";
  return text;
}

// `count` bytes from `first` on, one more each, as a hex dump.
std::string rising(unsigned first, size_t count) {
  std::string out;
  for (size_t k = 0; k < count; ++k) {
    char two[4];
    // The mask keeps the value to two digits, so the four characters of the buffer hold a space,
    // the digits and the terminator.
    std::snprintf(two, sizeof two, k ? " %02x" : "%02x", (first + static_cast<unsigned>(k)) & 0xFF);
    out += two;
  }
  return out;
}

// The stored layout, field by field: stores written by one build are read
// by the next, so no field moves.
TEST(RecordCodec, TheLayoutIsFixed) {
  ImageSignature s;
  s.decodedWidth = 0x11;
  s.decodedHeight = 0x12;
  s.longSide = 0x13;
  s.fileSize = 0x14;
  s.jpegWidth = 0x15;
  s.jpegHeight = 0x16;
  s.flatChroma = 1;
  s.orientedAspect = -2;
  s.aspectHW = 0x21;
  s.aspectWH = 0x22;
  s.lumaMask4 = 0x3132;
  s.meanY8 = 0x41;
  s.meanCb8 = 0x42;
  s.meanCr8 = 0x43;
  uint64_t* masks[] = {&s.lumaMask,   &s.lumaFineMask, &s.cbMask,     &s.crMask,
                       &s.cellMaskTL, &s.cellMaskTR,   &s.cellMaskBL, &s.cellMaskBR};
  // Only the top and the lowest byte are set, so the dump shows both ends of each mask: the first
  // is 0x51 at the top and 1 at the bottom, stored as 01, six zeros, 51.
  for (size_t k = 0; k < 8; ++k) *masks[k] = (uint64_t{0x51 + k} << 56) | 1;
  s.meanY10 = 0x61;
  s.meanCb10 = 0x62;
  s.meanCr10 = 0x63;
  // Block k / 3 and channel k % 3: the three channels of a block lie together, and k = 191 is
  // channel 2 of block 63.
  for (size_t k = 0; k < 192; ++k) s.blockMeans[k / 3][k % 3] = static_cast<uint8_t>(k);
  // The order of this list is the order of the stored bytes, and the dumps add up to 310 bytes.
  const std::vector<std::pair<const char*, std::string>> record = {
      {"decodedWidth", "11 00 00 00"},
      {"decodedHeight", "12 00 00 00"},
      {"longSide", "13 00 00 00"},
      {"fileSize", "14 00 00 00"},
      {"jpegWidth", "15 00 00 00"},
      {"jpegHeight", "16 00 00 00"},
      {"flatChroma", "01"},
      {"orientedAspect", "fe ff ff ff"},
      {"aspectHW", "21 00 00 00"},
      {"aspectWH", "22 00 00 00"},
      {"lumaMask4", "32 31"},
      {"meanY8", "41"},
      {"meanCb8", "42"},
      {"meanCr8", "43"},
      {"lumaMask", "01 00 00 00 00 00 00 51"},
      {"lumaFineMask", "01 00 00 00 00 00 00 52"},
      {"cbMask", "01 00 00 00 00 00 00 53"},
      {"crMask", "01 00 00 00 00 00 00 54"},
      {"cellMaskTL", "01 00 00 00 00 00 00 55"},
      {"cellMaskTR", "01 00 00 00 00 00 00 56"},
      {"cellMaskBL", "01 00 00 00 00 00 00 57"},
      {"cellMaskBR", "01 00 00 00 00 00 00 58"},
      {"meanY10", "61 00 00 00"},
      {"meanCb10", "62 00 00 00"},
      {"meanCr10", "63 00 00 00"},
      {"blockMeans", rising(0, 192)},
  };
  EXPECT_EQ(dumpAlong(record, encodeSignature(s)), expectedDump(record));

  // An orientation's fields, as the other orientations are kept.
  DistanceFields f;
  f.aspectHW = 0x71;
  f.aspectWH = -0x72;
  f.flatChroma = 1;
  f.meanY8 = 0x73;
  f.meanCb8 = 0x74;
  f.meanCr8 = 0x75;
  uint64_t* turnedMasks[] = {&f.lumaMask,   &f.lumaFineMask, &f.cbMask,     &f.crMask,
                             &f.cellMaskTL, &f.cellMaskTR,   &f.cellMaskBL, &f.cellMaskBR};
  // The marker sits one byte lower than in the record above, so the last stored byte of each mask
  // is 00.
  for (size_t k = 0; k < 8; ++k) *turnedMasks[k] = (uint64_t{0x81 + k} << 48) | 2;
  // The last value is 0x40 + 191 = 255, so the bytes rise without wrapping.
  for (size_t k = 0; k < 192; ++k) f.blockMeans[k / 3][k % 3] = static_cast<uint8_t>(0x40 + k);
  // Here the two aspects come before flatChroma, unlike in the record. One orientation takes 268
  // bytes.
  const std::vector<std::pair<const char*, std::string>> orientation = {
      {"aspectHW", "71 00 00 00"},
      {"aspectWH", "8e ff ff ff"},
      {"flatChroma", "01"},
      {"meanY8", "73"},
      {"meanCb8", "74"},
      {"meanCr8", "75"},
      {"lumaMask", "02 00 00 00 00 00 81 00"},
      {"lumaFineMask", "02 00 00 00 00 00 82 00"},
      {"cbMask", "02 00 00 00 00 00 83 00"},
      {"crMask", "02 00 00 00 00 00 84 00"},
      {"cellMaskTL", "02 00 00 00 00 00 85 00"},
      {"cellMaskTR", "02 00 00 00 00 00 86 00"},
      {"cellMaskBL", "02 00 00 00 00 00 87 00"},
      {"cellMaskBR", "02 00 00 00 00 00 88 00"},
      {"blockMeans", rising(0x40, 192)},
  };
  // The dump starts with aspectHW: no count precedes the orientations, so their number has to
  // follow from the length.
  EXPECT_EQ(dumpAlong(orientation, encodeTurned({f})), expectedDump(orientation));
}

TEST(RecordCodec, BytesOfAnotherLengthAreRefused) {
  const ImageSignature s = distinctRecord();
  const std::string bytes = encodeSignature(s);
  const std::string turned = encodeTurned(s.turned);
  ImageSignature r;
  // A marker that differs from the encoded 1023, so a decoder that wrote fields before refusing
  // would be noticed.
  r.meanY10 = 77;
  for (size_t n : {size_t{0}, kEncodedSignatureBytes - 1, kEncodedSignatureBytes + 1}) {
    // The added character supplies the one byte too many; the shorter lengths cut it off again.
    const std::string cut = (bytes + "x").substr(0, n);
    EXPECT_FALSE(decodeSignature(cut.data(), cut.size(), r)) << n;
  }
  EXPECT_EQ(r.meanY10, 77u);
  std::vector<DistanceFields> kept(1);
  EXPECT_FALSE(decodeTurned(turned.data(), turned.size() - 1, kept));
  EXPECT_EQ(kept.size(), 1u);
  // No bytes at all are a valid list of no orientations, even with a null pointer, and the element
  // held before is removed.
  EXPECT_TRUE(decodeTurned(nullptr, 0, kept));
  EXPECT_TRUE(kept.empty());
}

}  // namespace
}  // namespace vesko
