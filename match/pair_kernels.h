#pragma once
// The distance kernels of the all-pairs pass and the tile scan that runs
// them; internal to match/. The building blocks below are templates forced
// inline, over the instruction set of a kernel (Isa, described below);
// match/pair_kernels_portable.cpp, match/pair_kernels_sse2.cpp and
// match/pair_kernels_avx2.cpp each instantiate them into the kernels of
// their instruction set, compiled under that set's target attribute, so
// that every block becomes code for those instructions. The SSE2 and AVX2
// files are empty off x86-64. match/pair_scan_fields.cpp and
// match/pair_matching.cpp choose the kernel at run time.
//
// The distance is computed from contiguous copies of the records' fields
// (PairScanFields): the first tests for every pair without a branch, the
// rest only for the pairs that pass, with the hardware bit count and vector
// block comparisons where the processor has them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "match/pair_scan_fields.h"
#include "platform/bit_count.h"
#include "signature/distance_rules.h"
#include "signature/orientations.h"

// On x86-64 the popcnt instruction and AVX2 are not part of the base
// instruction set: the kernels that use them are compiled for them and
// chosen at run time. SSE2 is part of the base set and needs no choice.
#if defined(__x86_64__)
#define VESKO_POPCNT_TARGET __attribute__((target("popcnt")))
#define VESKO_AVX2_TARGET __attribute__((target("avx2,popcnt")))
#endif

namespace vesko::pair_kernels {

using distance_rules::BlockAgreement;
using distance_rules::kLooseStep;
using distance_rules::kMostLumaBits;
using distance_rules::kTightStep;
using Hot = PairScanFields::Hot;
using Cold = PairScanFields::Cold;
using Blocks = PairScanFields::Blocks;

// A hit is stored as (column << 5) | distance.
constexpr unsigned kDistanceBits = 5;
static_assert(kLargestMatchDistance < (1u << kDistanceBits));
constexpr size_t kMaxPackedRecords = size_t{1} << (32 - kDistanceBits);
// Rows per tile and columns per chunk: one chunk of the aspect and luma
// arrays (16 bytes a record) stays in the first-level cache, and of the
// masks and block colours (256 bytes a record) in the second-level cache,
// while every row of the tile runs over it; the more rows a tile has, the
// fewer times each chunk is fetched from further away.
constexpr size_t kTileRows = 256;
constexpr size_t kChunkColumns = 1024;

// What every tile of one scan shares.
struct ScanJob {
  const PairScanFields& fields;
  size_t tileRows;
  std::vector<uint32_t>& rowHits;                // hits per row
  std::vector<std::vector<uint32_t>>& tileHits;  // per tile, packed, in (row, column) order
  // Rows from this one on are not scanned: their records are met only as
  // columns of the rows before (reference files, never compared with one
  // another, stand there).
  size_t rowEnd = SIZE_MAX;
  // When set, the pairs each tile measured, at [tile].
  uint64_t* tilePairs = nullptr;
};

// What every tile of one scan in every orientation shares: the copies of
// the fields of each orientation (signature/orientations.h), [0] the
// records' own.
struct OrientedScanJob {
  const PairScanFields* fields[kOrientations];
  size_t tileRows;
  std::vector<uint32_t>& rowHits;
  std::vector<std::vector<uint32_t>>& tileHits;
  size_t rowEnd = SIZE_MAX;        // as in ScanJob
  uint64_t* tilePairs = nullptr;   // as in ScanJob
  // Every record's aspect values in an orientation are those of its own
  // orientation, or of orientation kTranspose for the orientations that
  // transpose (as a turned picture's are: its sides are the picture's,
  // swapped or not). The scan then runs the aspect tests of a pair once for
  // each of the three kinds of comparison instead of once per comparison.
  bool aspectsFollowTranspose = false;
};

// Whether every record's aspect values in every orientation are those of
// orientation 0 or kTranspose, as OrientedScanJob::aspectsFollowTranspose
// asks.
bool aspectsFollowTranspose(const PairScanFields* const fields[kOrientations]);

// The kernels. distance*: records()[i]->distanceTo(*records()[j]) from the
// copies. scanTile*: one tile of the scan (scanTileImpl). gatherPassing*:
// the columns j0 <= j < j1 whose pair with row `a` passes the first tests,
// ascending, into `passed` (room for three entries beyond the range); returns
// their count.
// scanTileOriented*: one tile of the scan in every orientation
// (scanTileOrientedImpl).
using ScanTile = void (*)(const ScanJob& job, size_t tile, std::vector<uint64_t>& scratch);
using OrientedScanTile = void (*)(const OrientedScanJob& job, size_t tile,
                                  std::vector<uint64_t>& scratch);

// match/pair_kernels_portable.cpp: bit counts and block comparisons in
// plain C++.
uint32_t distancePortable(const PairScanFields& f, size_t i, size_t j);
void scanTilePortable(const ScanJob& job, size_t tile, std::vector<uint64_t>& scratch);
void scanTileOrientedPortable(const OrientedScanJob& job, size_t tile,
                              std::vector<uint64_t>& scratch);

#if defined(__x86_64__)
// match/pair_kernels_sse2.cpp: block comparisons with SSE2 vectors, bit
// counts without or with the popcnt instruction.
uint32_t distanceSse2(const PairScanFields& f, size_t i, size_t j);
VESKO_POPCNT_TARGET uint32_t distanceSse2Popcnt(const PairScanFields& f, size_t i, size_t j);
void scanTileSse2(const ScanJob& job, size_t tile, std::vector<uint64_t>& scratch);
VESKO_POPCNT_TARGET void scanTileSse2Popcnt(const ScanJob& job, size_t tile,
                                            std::vector<uint64_t>& scratch);
void scanTileOrientedSse2(const OrientedScanJob& job, size_t tile,
                          std::vector<uint64_t>& scratch);
VESKO_POPCNT_TARGET void scanTileOrientedSse2Popcnt(const OrientedScanJob& job, size_t tile,
                                                    std::vector<uint64_t>& scratch);
VESKO_POPCNT_TARGET size_t gatherPassingPopcnt(const PairScanFields& f, const Hot& a, size_t j0,
                                               size_t j1, uint32_t* passed);

// match/pair_kernels_avx2.cpp: as the SSE2 kernel with popcnt, and the first
// tests four columns at a time. Its distance is distanceSse2Popcnt.
VESKO_AVX2_TARGET void scanTileAvx2(const ScanJob& job, size_t tile,
                                    std::vector<uint64_t>& scratch);
VESKO_AVX2_TARGET void scanTileOrientedAvx2(const OrientedScanJob& job, size_t tile,
                                            std::vector<uint64_t>& scratch);
VESKO_AVX2_TARGET size_t gatherPassingAvx2(const PairScanFields& f, const Hot& a, size_t j0,
                                           size_t j1, uint32_t* passed);
#endif

// ---------------------------------------------------------------------------
// The building blocks.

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
// PortableIsa is in match/pair_kernels_portable.cpp, Sse2Isa below (the AVX2
// kernel builds on it), Avx2Isa in match/pair_kernels_avx2.cpp.

#if defined(__x86_64__)
// Block agreement 16 blocks at a time. |x - y| of unsigned bytes is the OR
// of the two saturated differences; subtracting the tolerance with
// saturation leaves 0 exactly where the difference is within it. Each
// comparison with 0 gives one mask bit per block; the five 64-block masks
// are then counted.
template <bool kPopcnt>
[[gnu::always_inline]] inline BlockAgreement agreementSse2(const Blocks& a, const Blocks& b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(static_cast<char>(kTightStep));
  const __m128i three = _mm_set1_epi8(static_cast<char>(kLooseStep));
  auto diff = [](const uint8_t* p, const uint8_t* q) {
    const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(q));
    return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
  };
  uint64_t tight = 0, tightLuma = 0, looseLuma = 0, loose = 0, tightChroma = 0;
  for (int g = 0; g < 4; ++g) {
    const int at = 16 * g;
    const __m128i dy = diff(a.y + at, b.y + at);
    const __m128i dcb = diff(a.cb + at, b.cb + at);
    const __m128i dcr = diff(a.cr + at, b.cr + at);
    const __m128i y1 = _mm_subs_epu8(dy, one);
    const __m128i y3 = _mm_subs_epu8(dy, three);
    const __m128i c1 = _mm_or_si128(_mm_subs_epu8(dcb, one), _mm_subs_epu8(dcr, one));
    const __m128i c3 = _mm_or_si128(_mm_subs_epu8(dcb, three), _mm_subs_epu8(dcr, three));
    auto within = [zero, at](__m128i excess) {
      const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(excess, zero));
      return static_cast<uint64_t>(static_cast<uint32_t>(bits)) << at;
    };
    tight |= within(_mm_or_si128(y1, c1));
    tightLuma |= within(y1);
    looseLuma |= within(y3);
    loose |= within(_mm_or_si128(y3, c3));
    tightChroma |= within(c1);
  }
  BlockAgreement n;
  n.tight = bitCount<kPopcnt>(tight);
  n.tightLuma = bitCount<kPopcnt>(tightLuma);
  n.looseLuma = bitCount<kPopcnt>(looseLuma);
  n.loose = bitCount<kPopcnt>(loose);
  n.tightChroma = bitCount<kPopcnt>(tightChroma);
  return n;
}

// The Y counts alone, in the same way.
template <bool kPopcnt>
[[gnu::always_inline]] inline LumaAgreement lumaAgreementSse2(const Blocks& a, const Blocks& b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(static_cast<char>(kTightStep));
  const __m128i three = _mm_set1_epi8(static_cast<char>(kLooseStep));
  uint64_t tight = 0, loose = 0;
  for (int g = 0; g < 4; ++g) {
    const int at = 16 * g;
    const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(a.y + at));
    const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b.y + at));
    const __m128i dy = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    const int t = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(dy, one), zero));
    const int l = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(dy, three), zero));
    tight |= static_cast<uint64_t>(static_cast<uint32_t>(t)) << at;
    loose |= static_cast<uint64_t>(static_cast<uint32_t>(l)) << at;
  }
  return {bitCount<kPopcnt>(tight), bitCount<kPopcnt>(loose)};
}

// The SSE2 instruction set, with bit counts by the popcnt instruction or
// not.
template <bool kPopcntCount>
struct Sse2Isa {
  static constexpr bool kPopcnt = kPopcntCount;
  [[gnu::always_inline]] static size_t gatherPassing(const PairScanFields& f, const Hot& a,
                                                     size_t j0, size_t j1, uint32_t* passed) {
    return gatherPassingScalar<kPopcnt>(f, a, j0, j1, passed, 0);
  }
  [[gnu::always_inline]] static BlockAgreement agreement(const Blocks& a, const Blocks& b) {
    return agreementSse2<kPopcnt>(a, b);
  }
  [[gnu::always_inline]] static LumaAgreement lumaAgreement(const Blocks& a, const Blocks& b) {
    return lumaAgreementSse2<kPopcnt>(a, b);
  }
  [[gnu::always_inline]] static uint32_t looseLuma(const Blocks& a, const Blocks& b) {
    return lumaAgreementSse2<kPopcnt>(a, b).loose;
  }
};
#endif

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

// Stable counting sort of a tile's hits (tagged with their row in the tile
// in the upper 32 bits) by row, into job.tileHits[tile] with their count
// per row in job.rowHits.
inline void storeTileHits(const std::vector<uint64_t>& scratch, size_t i0, size_t i1,
                          std::vector<uint32_t>& rowHits, std::vector<uint32_t>& out) {
  uint32_t start[kTileRows + 1] = {};
  for (uint64_t h : scratch) ++start[(h >> 32) + 1];
  for (size_t r = 0; r < i1 - i0; ++r) {
    rowHits[i0 + r] = start[r + 1];
    start[r + 1] += start[r];
  }
  out.resize(scratch.size());
  for (uint64_t h : scratch) out[start[h >> 32]++] = static_cast<uint32_t>(h);
}

// The end of the rows a tile starting at row i0 scans: the next tile's first
// row, or the end of the scanned rows (rowEnd, n) where that comes first; i0
// itself for a tile wholly past rowEnd.
inline size_t tileRowEnd(size_t i0, size_t tileRows, size_t rowEnd, size_t n) {
  return std::max(i0, std::min({n, rowEnd, i0 + tileRows}));
}

// One tile of the scan: the hits of rows tile * tileRows up to the next tile
// (or the last row), stored in job.tileHits[tile] by (row, column) with
// their count per row in job.rowHits.
template <typename Isa>
[[gnu::always_inline]] inline void scanTileImpl(const ScanJob& job, size_t tile,
                                                std::vector<uint64_t>& scratch) {
  const PairScanFields& f = job.fields;
  const size_t n = f.size();
  const size_t i0 = tile * job.tileRows;
  const size_t i1 = tileRowEnd(i0, job.tileRows, job.rowEnd, n);
  const Cold* cold = f.cold();
  const Blocks* blocks = f.blocks();

  // Chunk outer, row inner: each row's hits still arrive by ascending column,
  // interleaved with the other rows' hits; sorted by row below.
  scratch.clear();
  uint64_t pairs = 0;
  uint32_t passed[kChunkColumns + 4];
  for (size_t c0 = i0 + 1; c0 < n; c0 += kChunkColumns) {
    const size_t c1 = std::min(n, c0 + kChunkColumns);
    for (size_t i = i0; i < i1; ++i) {
      const Hot a = f.hot(i);
      // First the columns that pass the first tests, then the rest of the
      // distance for those alone.
      const size_t j0 = std::max(i + 1, c0);
      pairs += c1 > j0 ? c1 - j0 : 0;
      const size_t count = Isa::gatherPassing(f, a, j0, c1, passed);
      const Cold& ca = cold[i];
      const Blocks& ba = blocks[i];
      const uint64_t rowTag = static_cast<uint64_t>(i - i0) << 32;
      for (size_t k = 0; k < count; ++k) {
        const size_t j = passed[k];
        const Hot b = f.hot(j);
        if (!mayMatch<Isa>(a, ca, ba, b, cold[j], blocks[j])) continue;
        const uint32_t d = distanceAfterFirstTests<Isa>(a, ca, ba, b, cold[j], blocks[j]);
        if (d <= kLargestMatchDistance)
          scratch.push_back(rowTag | (static_cast<uint64_t>(j) << kDistanceBits) | d);
      }
    }
  }

  storeTileHits(scratch, i0, i1, job.rowHits, job.tileHits[tile]);
  if (job.tilePairs) job.tilePairs[tile] = pairs;
}

// The columns j0 <= j < j1 whose aspect values are within the early tests
// gap of (aspectWH, aspectHW), ascending, into `out`; returns their count.
// Without a branch per column.
[[gnu::always_inline]] inline size_t gatherAspectPassing(const int32_t* wh, const int32_t* hw,
                                                         int32_t aspectWH, int32_t aspectHW,
                                                         size_t j0, size_t j1, uint32_t* out) {
  size_t count = 0;
  for (size_t j = j0; j < j1; ++j) {
    const uint64_t dwh = static_cast<uint64_t>(int64_t{aspectWH} - wh[j] + kAspectBias);
    const uint64_t dhw = static_cast<uint64_t>(int64_t{aspectHW} - hw[j] + kAspectBias);
    out[count] = static_cast<uint32_t>(j);
    count += (dwh <= kAspectSpan) & (dhw <= kAspectSpan);
  }
  return count;
}

// Appends column j to `passed` (counted by `count`) when the luma masks x
// and y differ in at most kMostLumaBits bits; without a branch.
template <bool kPopcnt>
[[gnu::always_inline]] inline void keepIfLumaPasses(uint64_t x, uint64_t y, uint32_t j,
                                                    uint32_t* passed, size_t& count) {
  passed[count] = j;
  count += bitCount<kPopcnt>(x ^ y) <= kMostLumaBits;
}

// One tile of the scan in every orientation: for each pair the least of
// its distance as the pictures stand, of every other orientation of the row
// against the column as it stands and of the row against every other
// orientation of the column (orientedDistance), a distance found in another
// orientation counting only up to kLargestTurnedDistance. Each of the
// fifteen comparisons runs the first tests over the chunk and the rest of
// the distance only for the columns that pass, as the plain scan does.
// With job.aspectsFollowTranspose the aspect tests are run once per kind of
// comparison (none transposed, the row transposed, the column transposed):
// a pair whose shapes differ in every orientation is rejected there, and
// each comparison tests the luma bits of the columns its kind kept.
template <typename Isa>
[[gnu::always_inline]] inline void scanTileOrientedImpl(const OrientedScanJob& job, size_t tile,
                                                        std::vector<uint64_t>& scratch) {
  static_assert(kLargestTurnedDistance <= kLargestMatchDistance,
                "mayMatch rules out what lies beyond both bounds");
  constexpr uint8_t kNoMatch = 0xFF;
  static_assert(kLargestMatchDistance < kNoMatch);
  const PairScanFields& own = *job.fields[0];
  const PairScanFields& transposed = *job.fields[kTranspose];
  const size_t n = own.size();
  const size_t i0 = tile * job.tileRows;
  const size_t i1 = tileRowEnd(i0, job.tileRows, job.rowEnd, n);

  scratch.clear();
  uint64_t pairs = 0;
  uint32_t passed[kChunkColumns + 4];
  // Columns that pass the aspect tests: [0] neither side transposed, [1]
  // the row transposed, [2] the column transposed.
  uint32_t shaped[3][kChunkColumns];
  size_t shapedCount[3] = {};
  // Per comparison, the columns that pass the first tests (with the shapes
  // tested once per kind).
  constexpr unsigned kComparisons = 2 * kOrientations - 1;
  uint32_t lumaPassed[kComparisons][kChunkColumns];
  size_t lumaCount[kComparisons] = {};
  uint64_t rowLuma[kOrientations];
  const uint64_t* columnLuma[kOrientations];
  for (unsigned o = 0; o < kOrientations; ++o) columnLuma[o] = job.fields[o]->lumaMask();
  uint8_t best[kChunkColumns];
  for (size_t c0 = i0 + 1; c0 < n; c0 += kChunkColumns) {
    const size_t c1 = std::min(n, c0 + kChunkColumns);
    for (size_t i = i0; i < i1; ++i) {
      const size_t j0 = std::max(i + 1, c0);
      if (j0 >= c1) continue;
      pairs += c1 - j0;
      std::fill(best, best + (c1 - j0), kNoMatch);
      if (job.aspectsFollowTranspose) {
        shapedCount[0] = gatherAspectPassing(own.aspectWH(), own.aspectHW(), own.aspectWH()[i],
                                             own.aspectHW()[i], j0, c1, shaped[0]);
        shapedCount[1] = gatherAspectPassing(own.aspectWH(), own.aspectHW(),
                                             transposed.aspectWH()[i], transposed.aspectHW()[i],
                                             j0, c1, shaped[1]);
        shapedCount[2] = gatherAspectPassing(transposed.aspectWH(), transposed.aspectHW(),
                                             own.aspectWH()[i], own.aspectHW()[i], j0, c1,
                                             shaped[2]);
        // No column keeps its shape in any comparison: the pair fails the
        // first tests fifteen times over.
        if (shapedCount[0] + shapedCount[1] + shapedCount[2] == 0) continue;
        // The luma bits of every comparison, in one walk over the columns of
        // each kind. Comparison m < 8 turns the row by m, m >= 8 the column
        // by m - 7.
        constexpr bool kPopcnt = Isa::kPopcnt;
        for (unsigned o = 0; o < kOrientations; ++o) rowLuma[o] = columnLuma[o][i];
        std::fill(lumaCount, lumaCount + kComparisons, size_t{0});
        for (size_t k = 0; k < shapedCount[0]; ++k) {
          const uint32_t j = shaped[0][k];
          const uint64_t b = columnLuma[0][j];
          for (unsigned o = 0; o < kTranspose; ++o)
            keepIfLumaPasses<kPopcnt>(rowLuma[o], b, j, lumaPassed[o], lumaCount[o]);
          for (unsigned o = 1; o < kTranspose; ++o)
            keepIfLumaPasses<kPopcnt>(rowLuma[0], columnLuma[o][j], j, lumaPassed[o + 7],
                                      lumaCount[o + 7]);
        }
        for (size_t k = 0; k < shapedCount[1]; ++k) {
          const uint32_t j = shaped[1][k];
          const uint64_t b = columnLuma[0][j];
          for (unsigned o = kTranspose; o < kOrientations; ++o)
            keepIfLumaPasses<kPopcnt>(rowLuma[o], b, j, lumaPassed[o], lumaCount[o]);
        }
        for (size_t k = 0; k < shapedCount[2]; ++k) {
          const uint32_t j = shaped[2][k];
          for (unsigned o = kTranspose; o < kOrientations; ++o)
            keepIfLumaPasses<kPopcnt>(rowLuma[0], columnLuma[o][j], j, lumaPassed[o + 7],
                                      lumaCount[o + 7]);
        }
      }
      // Comparison 0 is the pictures as they stand; 1 to 7 turn the row,
      // 8 to 14 the column.
      for (unsigned m = 0; m < 2 * kOrientations - 1; ++m) {
        const unsigned rowTurn = m < kOrientations ? m : 0;
        const unsigned columnTurn = m < kOrientations ? 0 : m - (kOrientations - 1);
        const PairScanFields& rf = *job.fields[rowTurn];
        const PairScanFields& cf = *job.fields[columnTurn];
        const uint32_t bound = m == 0 ? kLargestMatchDistance
                                      : kLargestTurnedDistance;
        const Hot a = rf.hot(i);
        const uint32_t* columns = passed;
        size_t count;
        if (job.aspectsFollowTranspose) {
          columns = lumaPassed[m];
          count = lumaCount[m];
        } else {
          count = Isa::gatherPassing(cf, a, j0, c1, passed);
        }
        const Cold& ca = rf.cold()[i];
        const Blocks& ba = rf.blocks()[i];
        const Cold* cold = cf.cold();
        const Blocks* blocks = cf.blocks();
        for (size_t k = 0; k < count; ++k) {
          const size_t j = columns[k];
          const Hot b = cf.hot(j);
          if (!mayMatch<Isa>(a, ca, ba, b, cold[j], blocks[j])) continue;
          const uint32_t d = distanceAfterFirstTests<Isa>(a, ca, ba, b, cold[j], blocks[j]);
          if (d <= bound && d < best[j - j0]) best[j - j0] = static_cast<uint8_t>(d);
        }
      }
      const uint64_t rowTag = static_cast<uint64_t>(i - i0) << 32;
      for (size_t j = j0; j < c1; ++j)
        if (best[j - j0] != kNoMatch)
          scratch.push_back(rowTag | (static_cast<uint64_t>(j) << kDistanceBits) | best[j - j0]);
    }
  }
  storeTileHits(scratch, i0, i1, job.rowHits, job.tileHits[tile]);
  if (job.tilePairs) job.tilePairs[tile] = pairs;
}

}  // namespace vesko::pair_kernels
