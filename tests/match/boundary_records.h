#pragma once
// Records on the thresholds of the distance, for the tests of the all-pairs
// pass and its kernels.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "signature/image_signature.h"

namespace vesko::test {

// Clusters of records around a few originals, each record off its original
// by amounts at the thresholds of the distance: luma bits around 10/11 and
// 24/25, fine and cell bits around 39/40, chroma bits, mean differences at
// 4/5, 10/11 and those that put the base value at 6/7, flags of both kinds,
// and block bytes off by exactly 0 to 4 in 13/14, 20/21, 31/32, 35/36 or
// 42/43 blocks. Pairs within a cluster (and with the original, which comes
// first) meet every boundary; pairs across clusters are unrelated.
inline std::vector<ImageSignature> boundaryRecords(size_t clusters, size_t perCluster,
                                                  uint32_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&rng](std::initializer_list<int> values) {
    return *(values.begin() + rng() % values.size());
  };
  auto flip = [&rng](uint64_t mask, int count) {
    uint64_t bits = 0;
    while (std::popcount(bits) < count) bits |= uint64_t{1} << (rng() % 64);
    return mask ^ bits;
  };
  std::vector<ImageSignature> out;
  for (size_t c = 0; c < clusters; ++c) {
    ImageSignature o;
    o.aspectWH = 1333 + static_cast<int32_t>(c) * 600;
    o.aspectHW = 750;
    for (uint64_t* m : {&o.lumaMask, &o.lumaFineMask, &o.cbMask, &o.crMask, &o.cellMaskTL,
                        &o.cellMaskTR, &o.cellMaskBL, &o.cellMaskBR})
      *m = rng();
    o.meanY8 = static_cast<uint8_t>(90 + rng() % 20);
    o.meanCb8 = static_cast<uint8_t>(110 + rng() % 20);
    o.meanCr8 = static_cast<uint8_t>(110 + rng() % 20);
    o.flatChroma = static_cast<uint8_t>(c % 2);
    for (auto& block : o.blockMeans)
      for (uint8_t& v : block) v = static_cast<uint8_t>(100 + rng() % 50);
    out.push_back(o);
    for (size_t k = 1; k < perCluster; ++k) {
      ImageSignature r = o;
      if (k % 16 == 0) {  // an exact copy now and then
        out.push_back(out.back());
        continue;
      }
      // A third of the records change in one respect only, which puts base
      // values exactly on the thresholds; the others in several at once.
      const bool single = rng() % 3 == 0;
      const int which = static_cast<int>(rng() % 10);
      auto change = [single, which](int what) { return !single || which == what; };
      if (change(0) && rng() % 4 == 0) r.aspectWH += pick({249, -249, 250, -250, 125});
      if (change(0) && rng() % 4 == 0) r.aspectHW += pick({249, -249, 250, -250, -125});
      if (change(1)) r.lumaMask = flip(r.lumaMask, pick({0, 0, 2, 5, 10, 11, 12, 24, 25}));
      if (change(2)) r.lumaFineMask = flip(r.lumaFineMask, pick({0, 4, 5, 10, 11, 20, 39, 40}));
      if (change(3)) {
        uint64_t* cell[] = {&r.cellMaskTL, &r.cellMaskTR, &r.cellMaskBL, &r.cellMaskBR};
        uint64_t& m = *cell[rng() % 4];
        m = flip(m, pick({0, 4, 5, 10, 11, 39, 40}));
      }
      if (change(4)) {
        r.cbMask = flip(r.cbMask, pick({0, 0, 4, 5, 10, 11, 30, 64}));
        r.crMask = flip(r.crMask, pick({0, 0, 4, 5, 11}));
      }
      auto shift = [](uint8_t& v, int by) { v = static_cast<uint8_t>(v + by); };
      if (change(5)) shift(r.meanY8, pick({0, 4, -4, 5, 30, 72, 84, -84}));
      if (change(8)) shift(r.meanCb8, pick({0, 4, -5, 10, 11, -22, 100}));
      if (change(9)) shift(r.meanCr8, pick({0, -4, 5, 11, 22, -100}));
      if (change(6) && rng() % 3 == 0) r.flatChroma ^= 1;
      for (int channel = 0; channel < 3 && change(7); ++channel) {
        const int rest = pick({0, 0, 2, 4, 9});
        const int near = pick({0, 1, 2, 3, 4});
        const int count = pick({0, 13, 14, 20, 21, 31, 32, 35, 36, 42, 43, 64});
        int order[64];
        for (int b = 0; b < 64; ++b) order[b] = b;
        std::shuffle(order, order + 64, rng);
        for (int b = 0; b < 64; ++b) {
          const int step = b < count ? near : rest;
          uint8_t& v = r.blockMeans[order[b]][channel];
          v = static_cast<uint8_t>(v + (rng() % 2 ? step : -step));
        }
      }
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace vesko::test
