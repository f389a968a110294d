#include <gtest/gtest.h>

#include <random>
#include <set>

#include "signature/distance_rules.h"
#include "signature/image_signature.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// Bits from..from+count-1, counted from the least significant bit.
uint64_t bitRange(int from, int count) {
  const uint64_t low = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  return low << from;
}

// A record of an ordinary picture with flatChroma clear; block bytes leave
// room for small changes either way.
ImageSignature baseRecord() {
  ImageSignature s;
  s.aspectWH = 1333;
  s.aspectHW = 750;
  s.orientedAspect = -1333;
  s.lumaMask = 0xF0F0F0F0F0F0F0F0ull;
  s.lumaFineMask = 0x3C3C3C3C3C3C3C3Cull;
  s.cbMask = 0x0F0F0F0F0F0F0F0Full;
  s.crMask = 0xAAAAAAAAAAAAAAAAull;
  s.cellMaskTL = 0xF0F0F0F0F0F0F0F0ull;
  s.cellMaskTR = 0xF1F0F0F0F0F0F0F0ull;
  s.cellMaskBL = 0xF0F0F0F0F0F0F0E0ull;
  s.cellMaskBR = 0x70F0F0F0F0F0F0F0ull;
  s.meanY8 = 100;
  s.meanCb8 = 30;
  s.meanCr8 = 30;
  for (int k = 0; k < 64; ++k) {
    s.blockMeans[k][0] = static_cast<uint8_t>(50 + k);
    s.blockMeans[k][1] = static_cast<uint8_t>(60 + k / 2);
    s.blockMeans[k][2] = static_cast<uint8_t>(70 + k / 3);
  }
  return s;
}

// Adds delta to one channel (0 Y, 1 Cb, 2 Cr) of blocks from..63.
void shiftBlocks(ImageSignature& s, int channel, int delta, int from = 0) {
  for (int k = from; k < 64; ++k)
    s.blockMeans[k][channel] = static_cast<uint8_t>(s.blockMeans[k][channel] + delta);
}

void expectDistance(const ImageSignature& a, const ImageSignature& b, uint32_t expected) {
  EXPECT_EQ(a.distanceTo(b), expected);
  EXPECT_EQ(b.distanceTo(a), expected) << "swapped";
}

using Change = void (*)(ImageSignature& a, ImageSignature& b);
struct Row {
  const char* name;
  Change change;
  uint32_t expected;
};

void runRows(const Row* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].name);
    ImageSignature a = baseRecord();
    ImageSignature b = baseRecord();
    rows[i].change(a, b);
    expectDistance(a, b, rows[i].expected);
  }
}

// Each row names what differs from the base record; equal block means unless
// the row changes them.
TEST(DistanceTest, WorkedExamples) {
  const Row rows[] = {
      {"identical", [](ImageSignature&, ImageSignature&) {}, 0},
      {"aspectWH by 249", [](ImageSignature&, ImageSignature& b) { b.aspectWH += 249; }, 0},
      {"aspectWH by 250", [](ImageSignature&, ImageSignature& b) { b.aspectWH += 250; }, 10000},
      {"aspectWH by -250", [](ImageSignature&, ImageSignature& b) { b.aspectWH -= 250; }, 10000},
      {"aspectHW by 249", [](ImageSignature&, ImageSignature& b) { b.aspectHW += 249; }, 0},
      {"aspectHW by 250", [](ImageSignature&, ImageSignature& b) { b.aspectHW += 250; }, 10000},
      // Row 1, r = 24, refined to 6.
      {"lumaMask 24 blocks", [](ImageSignature&, ImageSignature& b) { b.lumaMask ^= bitRange(0, 24); }, 6},
      {"lumaMask 25 blocks", [](ImageSignature&, ImageSignature& b) { b.lumaMask ^= bitRange(0, 25); }, 10000},
      // Row 5, r = 39 / 4 = 9, refined to 6.
      {"lumaFineMask 39 blocks",
       [](ImageSignature&, ImageSignature& b) { b.lumaFineMask ^= bitRange(0, 39); }, 6},
      {"lumaFineMask 40 blocks",
       [](ImageSignature&, ImageSignature& b) { b.lumaFineMask ^= bitRange(0, 40); }, 10000},
      // The 20 blocks of differing luma class are left out of fineBits.
      {"lumaFineMask 40 blocks, lumaMask 20 of them",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaFineMask ^= bitRange(0, 40);
         b.lumaMask ^= bitRange(0, 20);
       },
       6},
      {"cellMaskTL 39 blocks",
       [](ImageSignature&, ImageSignature& b) { b.cellMaskTL ^= bitRange(0, 39); }, 6},
      {"cellMaskTL 40 blocks",
       [](ImageSignature&, ImageSignature& b) { b.cellMaskTL ^= bitRange(0, 40); }, 10000},
      // A block counts once whichever of its cells differ.
      {"cellMaskTL and BR in the same 39 blocks",
       [](ImageSignature&, ImageSignature& b) {
         b.cellMaskTL ^= bitRange(0, 39);
         b.cellMaskBR ^= bitRange(0, 39);
       },
       6},
      {"cellMaskTL 20 blocks, BR 20 others",
       [](ImageSignature&, ImageSignature& b) {
         b.cellMaskTL ^= bitRange(0, 20);
         b.cellMaskBR ^= bitRange(20, 20);
       },
       10000},
      {"cellMaskBL 20, TR 20 others, 24 of them in lumaMask",
       [](ImageSignature&, ImageSignature& b) {
         b.cellMaskBL ^= bitRange(0, 20);
         b.cellMaskTR ^= bitRange(20, 20);
         b.lumaMask ^= bitRange(8, 24);
       },
       6},
      // chromaBits has no early test: row 3, r = 64 / 3 = 21.
      {"cbMask all 64 blocks", [](ImageSignature&, ImageSignature& b) { b.cbMask = ~b.cbMask; }, 6},
      {"crMask all 64 blocks, block Y +2",
       [](ImageSignature&, ImageSignature& b) {
         b.crMask = ~b.crMask;
         shiftBlocks(b, 0, 2);
       },
       21},
      // Row 1, r = 11.
      {"lumaMask 11 blocks", [](ImageSignature&, ImageSignature& b) { b.lumaMask ^= bitRange(3, 11); }, 6},
      {"lumaMask 11 blocks, block Y +2",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitRange(3, 11);
         shiftBlocks(b, 0, 2);
       },
       21},
      // Row 7: dSum / 12.
      {"meanY8 by 30", [](ImageSignature&, ImageSignature& b) { b.meanY8 += 30; }, 2},
      {"meanY8 by 72", [](ImageSignature&, ImageSignature& b) { b.meanY8 += 72; }, 6},
      {"meanY8 by 84", [](ImageSignature&, ImageSignature& b) { b.meanY8 += 84; }, 6},
      // Row 11: 22 / 3 = 7.
      {"meanCb8 by 22", [](ImageSignature&, ImageSignature& b) { b.meanCb8 += 22; }, 6},
      {"meanCr8 by 22", [](ImageSignature& a, ImageSignature&) { a.meanCr8 += 22; }, 6},
      // Row 8: 30 + 200 / 2.
      {"cbMask 30 blocks, meanCb8 and meanCr8 by 100",
       [](ImageSignature&, ImageSignature& b) {
         b.cbMask ^= bitRange(10, 30);
         b.meanCb8 += 100;
         b.meanCr8 += 100;
       },
       130},
      // Row 8: 20 + 200 / 2 = 120 is refined, 121 is not.
      {"base 120",
       [](ImageSignature&, ImageSignature& b) {
         b.cbMask ^= bitRange(0, 20);
         b.meanCb8 += 200;
       },
       6},
      {"base 121",
       [](ImageSignature&, ImageSignature& b) {
         b.cbMask ^= bitRange(0, 21);
         b.meanCb8 += 200;
       },
       121},
      // Base 6 (72 / 12) stays, whatever the blocks; base 7 (84 / 12) is
      // refined, here raised because the chroma of the blocks disagrees.
      {"base 6, block Cb +2",
       [](ImageSignature&, ImageSignature& b) {
         b.meanY8 += 72;
         shiftBlocks(b, 1, 2);
       },
       6},
      {"base 7, block Cb +2",
       [](ImageSignature&, ImageSignature& b) {
         b.meanY8 += 84;
         shiftBlocks(b, 1, 2);
       },
       21},
  };
  runRows(rows, std::size(rows));
}

// With flatChroma set on both records, chroma masks and means are replaced by
// luma: chromaBits by lumaBits, dCb and dCr by dY / 4.
TEST(DistanceTest, FlatChroma) {
  const Row rows[] = {
      {"both set: cbMask 30, meanCb8 and meanCr8 by 100",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = b.flatChroma = 1;
         b.cbMask ^= bitRange(10, 30);
         b.meanCb8 += 100;
         b.meanCr8 += 100;
       },
       0},
      // Only one flag: nothing replaced; row 10, 4 x 0 / 3.
      {"one set: cbMask 30, meanCb8 and meanCr8 by 100",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = 1;
         b.cbMask ^= bitRange(10, 30);
         b.meanCb8 += 100;
         b.meanCr8 += 100;
       },
       0},
      // Row 7: (40 + 10 + 10) / 12 against 40 / 12.
      {"both set: meanY8 by 40",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = b.flatChroma = 1;
         b.meanY8 += 40;
       },
       5},
      {"both clear: meanY8 by 40", [](ImageSignature&, ImageSignature& b) { b.meanY8 += 40; }, 3},
      // chromaBits := lumaBits = 5 leaves row 5 for row 7: 5 + 5. The Y bytes
      // keep the refinement from changing it.
      {"both set: lumaMask 5, block Y +2",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = b.flatChroma = 1;
         b.lumaMask ^= bitRange(0, 5);
         shiftBlocks(b, 0, 2);
       },
       10},
      {"both clear: lumaMask 5, block Y +2",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitRange(0, 5);
         shiftBlocks(b, 0, 2);
       },
       2},
  };
  runRows(rows, std::size(rows));
}

// The base table, row by row. Blocks 0..13 equal and the others 5 apart in Y
// make the refinement return the base value whichever the flags.
struct Counts {
  const char* name;
  int lumaBits, chromaBits, fineBits, cellBits;
  int dY, dCb, dCr;
  uint8_t flagA, flagB;
  uint32_t expected;
};

TEST(DistanceTest, BaseTable) {
  const Counts rows[] = {
      // Each divided term truncated on its own: 2 x 2 / 3 = 1, 2 x 1 / 3 = 0.
      {"row 1", 11, 1, 2, 1, 1, 0, 0, 0, 0, 13},
      {"row 2", 1, 11, 3, 3, 5, 0, 0, 0, 0, 16},
      {"row 3 calm", 2, 11, 5, 11, 4, 4, 4, 0, 0, 10},
      {"row 3 few cells", 2, 12, 11, 8, 0, 5, 0, 0, 0, 11},
      {"row 4 fine and cells", 3, 11, 11, 11, 0, 0, 0, 0, 0, 22},
      {"row 4 not calm", 3, 11, 1, 11, 0, 0, 6, 0, 0, 19},
      {"row 5", 3, 3, 7, 7, 4, 4, 4, 0, 0, 5},
      {"row 6 fine", 1, 5, 11, 2, 9, 0, 0, 0, 0, 9},
      {"row 6 cells", 1, 0, 0, 11, 5, 0, 0, 0, 0, 3},
      {"row 7", 2, 3, 10, 10, 0, 5, 7, 0, 0, 10},
      {"row 8 chroma", 1, 11, 3, 3, 3, 11, 0, 0, 0, 21},
      {"row 8 fine", 0, 0, 11, 0, 0, 0, 11, 0, 0, 10},
      {"row 9 one flag", 2, 20, 3, 11, 17, 11, 0, 1, 0, 12},
      // Both flags: dCb = dCr = 44 / 4 = 11, chromaBits = lumaBits = 0.
      {"row 9 both flags", 0, 0, 12, 0, 44, 0, 0, 1, 1, 11},
      // 4 x 4 / 3 = 5.
      {"row 10", 4, 11, 5, 5, 4, 0, 50, 0, 1, 7},
      {"row 11", 5, 4, 4, 3, 2, 12, 1, 0, 0, 15},
      {"row 12", 5, 5, 10, 10, 1, 0, 13, 0, 0, 24},
      // chromaBits 30 -> 11, dCb and dCr 100 -> 2: 11 + 11 + 2 x 12 / 3.
      {"row 1 both flags", 11, 30, 0, 0, 8, 100, 100, 1, 1, 30},
  };
  for (const Counts& c : rows) {
    SCOPED_TRACE(c.name);
    ImageSignature a = baseRecord();
    ImageSignature b = baseRecord();
    a.flatChroma = c.flagA;
    b.flatChroma = c.flagB;
    // Chroma, fine and cell differences lie outside the luma differences.
    b.lumaMask ^= bitRange(0, c.lumaBits);
    b.cbMask ^= bitRange(c.lumaBits, c.chromaBits);
    b.lumaFineMask ^= bitRange(c.lumaBits, c.fineBits);
    b.cellMaskBR ^= bitRange(c.lumaBits, c.cellBits);
    b.meanY8 = static_cast<uint8_t>(b.meanY8 + c.dY);
    b.meanCb8 = static_cast<uint8_t>(b.meanCb8 + c.dCb);
    b.meanCr8 = static_cast<uint8_t>(b.meanCr8 + c.dCr);
    shiftBlocks(b, 0, 5, 14);
    expectDistance(a, b, c.expected);
  }
}

// Block refinement. Base 7 comes from meanY8 by 84 (row 7), base 21 from
// cbMask differing everywhere (row 3).
void base7(ImageSignature&, ImageSignature& b) { b.meanY8 += 84; }
void base21(ImageSignature&, ImageSignature& b) { b.cbMask = ~b.cbMask; }

TEST(DistanceTest, RefinementFlagsEqual) {
  const Row rows[] = {
      {"tight 0, lumaBits 11: raise",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitRange(0, 11);
         shiftBlocks(b, 0, 2);
       },
       21},
      {"tight 0, tight chroma 0: raise",
       [](ImageSignature& a, ImageSignature& b) { base7(a, b); shiftBlocks(b, 1, 2); }, 21},
      {"tight 0, tight chroma 64: base",
       [](ImageSignature& a, ImageSignature& b) { base7(a, b); shiftBlocks(b, 0, 2); }, 7},
      {"tight 0, tight chroma 36: base",
       [](ImageSignature& a, ImageSignature& b) {
         base7(a, b);
         shiftBlocks(b, 0, 2);
         shiftBlocks(b, 1, 2, 36);
       },
       7},
      {"tight 0, tight chroma 35: raise",
       [](ImageSignature& a, ImageSignature& b) {
         base7(a, b);
         shiftBlocks(b, 0, 2);
         shiftBlocks(b, 2, 2, 35);
       },
       21},
      {"tight 13 keeps 21",
       [](ImageSignature& a, ImageSignature& b) { base21(a, b); shiftBlocks(b, 0, 2, 13); }, 21},
      {"tight 14, loose 64: cap",
       [](ImageSignature& a, ImageSignature& b) { base21(a, b); shiftBlocks(b, 0, 2, 14); }, 20},
      {"tight 43: same",
       [](ImageSignature& a, ImageSignature& b) { base21(a, b); shiftBlocks(b, 0, 2, 43); }, 6},
      {"tight 42, base 21: cap",
       [](ImageSignature& a, ImageSignature& b) { base21(a, b); shiftBlocks(b, 0, 2, 42); }, 20},
      {"tight 32, base 7: same",
       [](ImageSignature& a, ImageSignature& b) { base7(a, b); shiftBlocks(b, 0, 2, 32); }, 6},
      {"tight 31, base 7: cap keeps 7",
       [](ImageSignature& a, ImageSignature& b) { base7(a, b); shiftBlocks(b, 0, 2, 31); }, 7},
      // Row 1: 11 + 2 x 14 / 3 = 20 and 11 + 2 x 15 / 3 = 21.
      {"tight 32, base 20: same",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitRange(0, 11);
         b.meanY8 += 14;
         shiftBlocks(b, 0, 2, 32);
       },
       6},
      {"tight 32, base 21: cap",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitRange(0, 11);
         b.meanY8 += 15;
         shiftBlocks(b, 0, 2, 32);
       },
       20},
      {"tight 14, Cr 5 apart in 50 blocks: base",
       [](ImageSignature& a, ImageSignature& b) {
         base21(a, b);
         shiftBlocks(b, 2, 5, 14);
       },
       21},
      {"tight 14, loose 20: base",
       [](ImageSignature& a, ImageSignature& b) {
         base21(a, b);
         shiftBlocks(b, 0, 2, 14);
         shiftBlocks(b, 0, 2, 20);
       },
       21},
      {"tight 14, loose 21: cap",
       [](ImageSignature& a, ImageSignature& b) {
         base21(a, b);
         shiftBlocks(b, 0, 2, 14);
         shiftBlocks(b, 0, 2, 21);
       },
       20},
      // Row 11 with both flags: (84 + 21 + 21) / 3 = 42. Chroma bytes 5 apart
      // in 50 blocks: tight 14, loose 14, so the base value stays.
      {"both flags set, chroma off in 50 blocks",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = b.flatChroma = 1;
         base7(a, b);
         shiftBlocks(b, 1, 5, 14);
       },
       42},
      {"both flags set, equal blocks",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = b.flatChroma = 1;
         base7(a, b);
       },
       6},
  };
  runRows(rows, std::size(rows));
}

// One flag set: only the Y bytes of the blocks count.
TEST(DistanceTest, RefinementFlagsDiffer) {
  const Row rows[] = {
      {"loose luma 0: raise",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = 1;
         base7(a, b);
         shiftBlocks(b, 0, 5);
       },
       21},
      {"loose luma 14, tight luma 14: base",
       [](ImageSignature& a, ImageSignature& b) {
         b.flatChroma = 1;
         base7(a, b);
         shiftBlocks(b, 0, 5, 14);
       },
       7},
      {"loose luma 13, tight luma 13: raise",
       [](ImageSignature& a, ImageSignature& b) {
         b.flatChroma = 1;
         base7(a, b);
         shiftBlocks(b, 0, 5, 13);
       },
       21},
      {"loose luma 31, tight luma 0: raise",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = 1;
         base21(a, b);
         shiftBlocks(b, 0, 2);
         shiftBlocks(b, 0, 3, 31);
       },
       21},
      {"loose luma 32, tight luma 0: cap",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = 1;
         base21(a, b);
         shiftBlocks(b, 0, 2);
         shiftBlocks(b, 0, 3, 32);
       },
       20},
      {"tight luma 43: same",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = 1;
         base21(a, b);
         shiftBlocks(b, 0, 2, 43);
       },
       6},
      {"tight luma 42: cap",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = 1;
         base21(a, b);
         shiftBlocks(b, 0, 2, 42);
       },
       20},
      // The same blocks raise the pair when both flags are clear.
      {"chroma of every block 5 apart",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = 1;
         base7(a, b);
         shiftBlocks(b, 1, 5);
         shiftBlocks(b, 2, 5);
       },
       6},
  };
  runRows(rows, std::size(rows));
}

TEST(DistanceTest, ZeroRecords) {
  const ImageSignature zero;
  EXPECT_EQ(zero.distanceTo(ImageSignature()), 0u);
  ImageSignature picture;
  const test::Bitmap bmp = test::scene(64, 48, 2);
  picture.computeSignature(bmp.pixels.data(), 64, 48);
  expectDistance(zero, picture, 10000);
  // Even a picture close to square is 1000 away from the zero aspect values.
  ImageSignature square;
  const test::Bitmap sq = test::scene(40, 40, 2);
  square.computeSignature(sq.pixels.data(), 40, 40);
  expectDistance(zero, square, 10000);
}

// Generated records, some near each other and some not: the distance is
// symmetric, zero from a record to itself and 10000 exactly when the early
// tests rule the pair out; the generator reaches every class of the scale.
TEST(DistanceTest, SymmetricOverGeneratedRecords) {
  std::mt19937_64 rng(20261222);
  auto below = [&rng](uint64_t n) { return static_cast<uint32_t>(rng() % n); };
  auto flipSome = [&](uint64_t& mask, uint32_t maxBits) {
    for (uint32_t n = below(maxBits + 1); n > 0; --n) mask ^= uint64_t{1} << below(64);
  };
  auto nudge = [&](uint8_t& v, int maxStep) {
    const int next = v + static_cast<int>(below(2 * maxStep + 1)) - maxStep;
    v = static_cast<uint8_t>(next < 0 ? 0 : next > 255 ? 255 : next);
  };
  std::set<int> classes;
  for (int round = 0; round < 4000; ++round) {
    ImageSignature a;
    a.aspectWH = static_cast<int32_t>(500 + below(1500));
    a.aspectHW = static_cast<int32_t>(500 + below(1500));
    for (uint64_t* m : {&a.lumaMask, &a.lumaFineMask, &a.cbMask, &a.crMask, &a.cellMaskTL,
                        &a.cellMaskTR, &a.cellMaskBL, &a.cellMaskBR})
      *m = rng();
    a.meanY8 = static_cast<uint8_t>(rng());
    a.meanCb8 = static_cast<uint8_t>(rng());
    a.meanCr8 = static_cast<uint8_t>(rng());
    a.flatChroma = static_cast<uint8_t>(below(2));
    for (auto& block : a.blockMeans)
      for (uint8_t& v : block) v = static_cast<uint8_t>(rng());

    ImageSignature b = a;
    const uint32_t spread = below(4);  // 0 close ... 3 far
    b.aspectWH += static_cast<int32_t>(below(100 * spread + 1)) - static_cast<int32_t>(50 * spread);
    b.aspectHW += static_cast<int32_t>(below(100 * spread + 1)) - static_cast<int32_t>(50 * spread);
    for (uint64_t* m : {&b.lumaMask, &b.lumaFineMask, &b.cbMask, &b.crMask, &b.cellMaskTL,
                        &b.cellMaskTR, &b.cellMaskBL, &b.cellMaskBR})
      flipSome(*m, 4 + 6 * spread);
    nudge(b.meanY8, 2 + 20 * static_cast<int>(spread));
    nudge(b.meanCb8, 2 + 10 * static_cast<int>(spread));
    nudge(b.meanCr8, 2 + 10 * static_cast<int>(spread));
    if (below(4) == 0) b.flatChroma ^= 1;
    const int blockStep = static_cast<int>(below(2 + 2 * spread));
    for (auto& block : b.blockMeans)
      for (uint8_t& v : block) nudge(v, blockStep);

    const uint32_t ab = a.distanceTo(b);
    ASSERT_EQ(ab, b.distanceTo(a)) << "round " << round;
    // The stand-alone early tests agree with the distance.
    ASSERT_EQ(isUnrelatedPair(a, b), ab == kUnrelatedDistance) << "round " << round;
    ASSERT_EQ(a.distanceTo(a), 0u) << "round " << round;
    ASSERT_EQ(b.distanceTo(b), 0u) << "round " << round;
    classes.insert(ab <= 6 ? 0 : ab <= 20 ? 1 : ab <= 24 ? 2 : ab < 10000 ? 3 : 4);
  }
  EXPECT_EQ(classes.size(), 5u);
}

// Whenever the Y counts alone are said to settle the refinement, the
// refinement returns the base value, for base values around the class
// bounds and at the top of the refined range, all flag
// combinations and every block agreement the Y counts allow (tight <=
// tightLuma <= looseLuma, tight <= loose <= looseLuma, tight <= tightChroma),
// on a grid that holds each threshold and its neighbours.
TEST(DistanceTest, YCountsSettleTheRefinementOnlyWhereItKeepsTheBase) {
  const uint32_t counts[] = {0, 13, 14, 15, 20, 21, 22, 31, 32, 33, 35, 36, 37, 42, 43, 44, 64};
  using distance_rules::BlockAgreement;
  size_t settled = 0, notSettled = 0;
  std::vector<uint32_t> bases;
  for (uint32_t r = 7; r <= 40; ++r) bases.push_back(r);
  bases.insert(bases.end(), {60, 119, 120});
  for (uint32_t r : bases) {
    for (int flags = 0; flags < 4; ++flags) {
      const bool flatA = flags & 1, flatB = flags & 2;
      for (uint32_t looseLuma : counts)
        for (uint32_t tightLuma : counts) {
          if (tightLuma > looseLuma) continue;
          for (uint32_t loose : counts)
            for (uint32_t tight : counts)
              for (uint32_t tightChroma : counts) {
                if (loose > looseLuma || tight > tightLuma || tight > loose || tight > tightChroma)
                  continue;
                for (uint32_t lumaBits : {10u, 11u}) {
                  const BlockAgreement n{tight, tightLuma, looseLuma, loose, tightChroma};
                  const uint32_t d = distance_rules::refinedDistance(r, lumaBits, flatA, flatB, n);
                  if (distance_rules::refinementKeepsBase(r, flatA, flatB, tightLuma, looseLuma)) {
                    ++settled;
                    ASSERT_EQ(d, r) << "r " << r << " flags " << flags << " tight " << tight
                                    << " tightLuma " << tightLuma << " looseLuma " << looseLuma
                                    << " loose " << loose << " tightChroma " << tightChroma;
                  } else {
                    ++notSettled;
                  }
                }
              }
        }
    }
  }
  // Both outcomes occur; below 25 nothing is settled early.
  EXPECT_GT(settled, 1000u);
  EXPECT_GT(notSettled, 1000u);
  for (uint32_t r : {7u, 20u, 24u})
    EXPECT_FALSE(distance_rules::refinementKeepsBase(r, false, false, 0, 0)) << r;
  EXPECT_TRUE(distance_rules::refinementKeepsBase(25, false, false, 0, 0));
}

}  // namespace
}  // namespace vesko
