#pragma once
// The steps of the distance that every kernel shares, over the contiguous
// copies of PairScanFields and the instruction set of a kernel (Isa,
// described below): the first three early tests, which every pair meets
// without a branch; the rest of the distance for the pairs that pass them;
// and the bound that rules out, before the rest, nearly every pair that
// cannot match. Templates forced inline, so that each becomes code for the
// instructions of the kernel that instantiates it; internal to match/.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "match/pair_scan_fields.h"
#include "platform/bit_count.h"
#include "signature/distance_rules.h"

namespace vesko::pair_kernels {

using distance_rules::BlockAgreement;
using distance_rules::kLooseStep;
using distance_rules::kMostLumaBits;
using distance_rules::kTightStep;
using Hot = PairScanFields::Hot;
using Cold = PairScanFields::Cold;
using Blocks = PairScanFields::Blocks;

// With kPopcnt the builtin becomes the popcnt instruction once this is
// inlined into a function compiled for that instruction. Without it, x86
// gets the inline count of platform/bit_count.h instead of the library call
// the builtin would be; elsewhere the builtin is the processor's own count.
template <bool kPopcnt>
[[gnu::always_inline]] inline uint32_t bitCount(uint64_t x) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (!kPopcnt) return popCount64Arith(x);
#endif
  return static_cast<uint32_t>(__builtin_popcountll(x));
}

// An aspect difference d is within the gap of the early tests,
// |d| < kUnrelatedAspectGap, exactly when d + kAspectBias, taken unsigned, is
// at most kAspectSpan: one compare instead of two.
constexpr int64_t kAspectBias = distance_rules::kUnrelatedAspectGap - 1;
constexpr uint64_t kAspectSpan = 2 * kAspectBias;

// The first three early tests (aspect values, luma bits) as one value
// without branches: nearly every pair fails one of them, and which one
// varies from pair to pair. The 64-bit difference cannot overflow.
template <bool kPopcnt>
[[gnu::always_inline]] inline bool passesFirstTests(const Hot& a, const Hot& b) {
  const uint64_t wh = static_cast<uint64_t>(int64_t{a.aspectWH} - b.aspectWH + kAspectBias);
  const uint64_t hw = static_cast<uint64_t>(int64_t{a.aspectHW} - b.aspectHW + kAspectBias);
  return (wh <= kAspectSpan) & (hw <= kAspectSpan) &
         (bitCount<kPopcnt>(a.lumaMask ^ b.lumaMask) <= kMostLumaBits);
}

// Appends to `passed` the columns j0 <= j < j1 whose pair with row `a`
// passes the first tests, without a branch per pair (a mispredicted branch
// would cost more than the tests). Returns the new count.
template <bool kPopcnt>
[[gnu::always_inline]] inline size_t gatherPassingScalar(const PairScanFields& f, const Hot& a,
                                                         size_t j0, size_t j1, uint32_t* passed,
                                                         size_t count) {
  const int32_t* wh = f.aspectWH();
  const int32_t* hw = f.aspectHW();
  const uint64_t* luma = f.lumaMask();
  for (size_t j = j0; j < j1; ++j) {
    passed[count] = static_cast<uint32_t>(j);
    count += passesFirstTests<kPopcnt>(a, Hot{wh[j], hw[j], luma[j]});
  }
  return count;
}

// The Y counts alone of a block agreement: (tightLuma, looseLuma).
struct LumaAgreement {
  uint32_t tight, loose;
};

// What the instruction set of a kernel supplies to the templates below, as
// the static members of a struct:
//   kPopcnt: whether bit counts may use the popcnt instruction (the kernel
//     is then compiled for it);
//   gatherPassing(f, a, j0, j1, passed): the columns j0 <= j < j1 whose pair
//     with row `a` passes the first tests, as gatherPassingScalar from 0;
//   agreement(a, b), lumaAgreement(a, b): the block agreement of a pair and
//     its Y counts alone; looseLuma(a, b): its loose Y count alone.
// PortableIsa is in match/pair_kernels_portable.cpp, Sse2Isa in
// match/pair_kernels_sse2.h (the AVX2 kernel builds on it), Avx2Isa in
// match/pair_kernels_avx2.cpp.

// kPopcnt and gatherPassing of an instruction set whose first tests run one
// column at a time.
template <bool kPopcntCount>
struct ScalarFirstTests {
  static constexpr bool kPopcnt = kPopcntCount;
  [[gnu::always_inline]] static size_t gatherPassing(const PairScanFields& f, const Hot& a,
                                                     size_t j0, size_t j1, uint32_t* passed) {
    return gatherPassingScalar<kPopcnt>(f, a, j0, j1, passed, 0);
  }
};

// The distance of a pair that passed the first three tests: the remaining
// early tests, the base value and, for the base values that need it, the
// refinement, exactly as distanceTo.
template <typename Isa>
[[gnu::always_inline]] inline uint32_t distanceAfterFirstTests(const Hot& a, const Cold& ca,
                                                                const Blocks& ba, const Hot& b,
                                                                const Cold& cb,
                                                                const Blocks& bb) {
  constexpr bool kPopcnt = Isa::kPopcnt;
  const uint64_t lumaDiff = a.lumaMask ^ b.lumaMask;
  const uint64_t keep = ~lumaDiff;
  const uint32_t fineBits = bitCount<kPopcnt>((ca.fineMask ^ cb.fineMask) & keep);
  const uint64_t cellDiff = (ca.cellTL ^ cb.cellTL) | (ca.cellTR ^ cb.cellTR) |
                            (ca.cellBL ^ cb.cellBL) | (ca.cellBR ^ cb.cellBR);
  const uint32_t cellBits = bitCount<kPopcnt>(cellDiff & keep);
  if (fineBits >= distance_rules::kUnrelatedFineCellBits ||
      cellBits >= distance_rules::kUnrelatedFineCellBits)
    return kUnrelatedDistance;

  const uint32_t lumaBits = bitCount<kPopcnt>(lumaDiff);
  const uint32_t chromaBits =
      bitCount<kPopcnt>(((ca.cbMask ^ cb.cbMask) | (ca.crMask ^ cb.crMask)) & keep);
  const bool flatA = ca.flatChroma != 0;
  const bool flatB = cb.flatChroma != 0;
  const uint32_t r = distance_rules::baseDistance(
      distance_rules::pairCounts(lumaBits, chromaBits, fineBits, cellBits, ca.meanY8, cb.meanY8,
                                 ca.meanCb8, cb.meanCb8, ca.meanCr8, cb.meanCr8, flatA, flatB));
  if (!distance_rules::needsRefinement(r)) return r;

  // Most pairs that get this far are unrelated pictures with a base value
  // above kLargestMatchDistance, and their Y bytes alone settle the distance.
  const LumaAgreement luma = Isa::lumaAgreement(ba, bb);
  if (distance_rules::refinementKeepsBase(r, flatA, flatB, luma.tight, luma.loose)) return r;
  return distance_rules::refinedDistance(r, lumaBits, flatA, flatB, Isa::agreement(ba, bb));
}

// The distance of any pair.
template <typename Isa>
[[gnu::always_inline]] inline uint32_t distanceImpl(const PairScanFields& f, size_t i, size_t j) {
  const Hot a = f.hot(i);
  const Hot b = f.hot(j);
  if (!passesFirstTests<Isa::kPopcnt>(a, b)) return kUnrelatedDistance;
  return distanceAfterFirstTests<Isa>(a, f.cold()[i], f.blocks()[i], b, f.cold()[j],
                                      f.blocks()[j]);
}

// The fewest blocks whose Y bytes agree loosely that let the refinement
// bring a base value above kLargestMatchDistance down to a match: the
// fewer of what equal flags and what differing flags need
// (refinementKeepsBase).
constexpr uint32_t kLeastLooseLuma =
    std::min(distance_rules::kLooseBlocksToCap, distance_rules::kLooseLumaBlocksToCap);

// False when a pair that passed the first tests is certainly more than
// kLargestMatchDistance apart; true means the distance must be computed. A
// match needs a base value of kLargestMatchDistance or less, or at least
// kLeastLooseLuma blocks whose Y bytes agree loosely (otherwise a larger
// base value is the distance). Lower bounds of the base value, leaving out
// the mean terms (baseDistance numbers its rows): with more than
// kFewLumaBits luma bits it is row 1 of the table, at least
// lumaBits + chromaBits + 2 * fineBits / 3 + 2 * cellBits / 3, where
// chromaBits is either its own count or, for two flat-chroma records,
// lumaBits (so min of the two bounds it); with kFewLumaBits or fewer, every
// other row is at least lumaBits / 2 + fineBits / 4 + cellBits / 4 (row 5,
// the smallest). Nearly all unrelated pictures that get past the first tests
// are ruled out here without the rest of the distance and without a branch
// that goes either way at random.
template <typename Isa>
[[gnu::always_inline]] inline bool mayMatch(const Hot& a, const Cold& ca, const Blocks& ba,
                                            const Hot& b, const Cold& cb, const Blocks& bb) {
  constexpr bool kPopcnt = Isa::kPopcnt;
  const uint64_t lumaDiff = a.lumaMask ^ b.lumaMask;
  const uint64_t keep = ~lumaDiff;
  const uint32_t lumaBits = bitCount<kPopcnt>(lumaDiff);
  const uint32_t chromaBits =
      bitCount<kPopcnt>(((ca.cbMask ^ cb.cbMask) | (ca.crMask ^ cb.crMask)) & keep);
  // The luma and chroma terms of row 1 alone mostly suffice; the fine and
  // cell terms are counted only when they do not (always with kFewLumaBits
  // or fewer luma bits, as the two terms then add up to twice that at most).
  static_assert(2 * distance_rules::kFewLumaBits <= kLargestMatchDistance);
  if (lumaBits + std::min(chromaBits, lumaBits) <= kLargestMatchDistance) {
    const uint32_t fineBits = bitCount<kPopcnt>((ca.fineMask ^ cb.fineMask) & keep);
    const uint64_t cellDiff = (ca.cellTL ^ cb.cellTL) | (ca.cellTR ^ cb.cellTR) |
                              (ca.cellBL ^ cb.cellBL) | (ca.cellBR ^ cb.cellBR);
    const uint32_t cellBits = bitCount<kPopcnt>(cellDiff & keep);
    const uint32_t leastBase =
        lumaBits > distance_rules::kFewLumaBits
            ? lumaBits + std::min(chromaBits, lumaBits) + 2 * fineBits / 3 + 2 * cellBits / 3
            : lumaBits / 2 + fineBits / 4 + cellBits / 4;
    if (leastBase <= kLargestMatchDistance) return true;
  }
  return Isa::looseLuma(ba, bb) >= kLeastLooseLuma;
}

}  // namespace vesko::pair_kernels
