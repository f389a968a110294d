/*
 * Checks popCount64 and popCount64Arith against words with known counts, then the arithmetic form
 * alone against std::popcount on 1000 generated words.
 */
#include "platform/bit_count.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace vesko {
namespace {

TEST(PopCount64Test, CountsEveryBitOfBothHalves) {
  struct Case {
    uint32_t low, high, count;
  };
  const Case cases[] = {
      {0, 0, 0},           {1, 0, 1},           {0, 1, 1},
      {0, 0x80000000u, 1}, {0xFFFFFFFFu, 0, 32}, {0, 0xFFFFFFFFu, 32},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 64}, {0xF0F0F0F0u, 0x0000000Fu, 20},
  };
  for (const Case& c : cases) {
    // high is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    const uint64_t x = (uint64_t{c.high} << 32) | c.low;
    EXPECT_EQ(popCount64(x), c.count) << c.low << " " << c.high;
    EXPECT_EQ(popCount64Arith(x), c.count) << c.low << " " << c.high;
  }
  // Every single bit, and every word of one bit cleared.
  for (int b = 0; b < 64; ++b) {
    EXPECT_EQ(popCount64Arith(uint64_t{1} << b), 1u) << b;
    EXPECT_EQ(popCount64Arith(~(uint64_t{1} << b)), 63u) << b;
  }
}

TEST(PopCount64Test, ArithmeticAgreesWithTheLibraryOnScatteredWords) {
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int k = 0; k < 1000; ++k) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // A bit survives only if the one k % 7 places above it is set too; a shift of 0 leaves x
    // whole, so dense words stay in the mix.
    const uint64_t w = x & (x >> (k % 7));  // sparser words too
    EXPECT_EQ(popCount64Arith(w), static_cast<uint32_t>(std::popcount(w))) << w;
  }
}

}  // namespace
}  // namespace vesko
