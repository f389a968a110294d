// The all-pairs pass on several threads. Workers scan tiles of rows of the
// pair triangle and keep the hits of each tile in (row, column) order; the
// hits are then turned into every record's map so that each map comes out in
// the order the one-pair-after-the-other pass gives it: ascending distance,
// equal distances by ascending partner position. The distance itself is
// computed from contiguous copies of the records' fields: the first tests
// for every pair without a branch, the rest only for the pairs that pass,
// with the hardware bit count and vector block comparisons where the
// processor has them.
#include "match/pair_matching.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "signature/distance_rules.h"

namespace vesko {

namespace {

using distance_rules::BlockAgreement;
using distance_rules::kLooseStep;
using distance_rules::kMostLumaBits;
using distance_rules::kTightStep;
using Hot = PairScanFields::Hot;
using Cold = PairScanFields::Cold;
using Blocks = PairScanFields::Blocks;
using Kernel = PairScanFields::Kernel;

// On x86 the popcnt instruction is not part of the base instruction set:
// the kernels that use it are compiled for it and chosen at run time. SSE2
// is part of the x86-64 base set and needs no choice.
#if defined(__x86_64__) || defined(__i386__)
#define VESKO_POPCNT_TARGET __attribute__((target("popcnt")))
#else
#define VESKO_POPCNT_TARGET
#endif
#if defined(__x86_64__)
#define VESKO_AVX2_TARGET __attribute__((target("avx2,popcnt")))
constexpr bool kHaveSse2 = true;
#else
constexpr bool kHaveSse2 = false;
#endif

inline uint32_t swarPopcount(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// With kPopcnt the builtin becomes the popcnt instruction once this is
// inlined into a function compiled for that instruction. Without it, x86
// gets an inline bit count instead of the library call the builtin would be;
// elsewhere the builtin is the processor's own count.
template <bool kPopcnt>
[[gnu::always_inline]] inline uint32_t bitCount(uint64_t x) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (!kPopcnt) return swarPopcount(x);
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

#if defined(__x86_64__)
// Column offsets of the set bits of a 4-bit mask, lowest first.
alignas(16) constexpr int32_t kCompress[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
    {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
    {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};

// gatherPassingScalar four columns at a time; `passed` needs room for three
// entries beyond the last column. Aspect differences are taken in 64 bits as
// in the scalar tests, biased by kAspectBias and compared with kAspectSpan;
// flipping the sign bit turns the unsigned compare into the signed one AVX2
// has. The luma bits are counted per byte from a 16-entry table of
// nibble counts and summed per 64-bit lane.
VESKO_AVX2_TARGET size_t gatherPassingAvx2(const PairScanFields& f, const Hot& a, size_t j0,
                                           size_t j1, uint32_t* passed, size_t count) {
  constexpr uint64_t kSign = uint64_t{1} << 63;
  // (b - a + bias) ^ sign == b - ((a - bias) + sign), wrapping.
  const __m256i whBias = _mm256_set1_epi64x(
      static_cast<int64_t>(static_cast<uint64_t>(int64_t{a.aspectWH} - kAspectBias) + kSign));
  const __m256i hwBias = _mm256_set1_epi64x(
      static_cast<int64_t>(static_cast<uint64_t>(int64_t{a.aspectHW} - kAspectBias) + kSign));
  const __m256i aspectLimit = _mm256_set1_epi64x(static_cast<int64_t>(kAspectSpan + kSign));
  const __m256i lumaLimit = _mm256_set1_epi64x(int64_t{kMostLumaBits});
  const __m256i aLuma = _mm256_set1_epi64x(static_cast<int64_t>(a.lumaMask));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i nibbleBits = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                              0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i zero = _mm256_setzero_si256();
  const int32_t* wh = f.aspectWH();
  const int32_t* hw = f.aspectHW();
  const uint64_t* luma = f.lumaMask();
  size_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    const __m256i bWH =
        _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wh + j)));
    const __m256i bHW =
        _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hw + j)));
    const __m256i farWH = _mm256_cmpgt_epi64(_mm256_sub_epi64(bWH, whBias), aspectLimit);
    const __m256i farHW = _mm256_cmpgt_epi64(_mm256_sub_epi64(bHW, hwBias), aspectLimit);
    const __m256i diff =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + j)), aLuma);
    const __m256i low = _mm256_shuffle_epi8(nibbleBits, _mm256_and_si256(diff, nibble));
    const __m256i high =
        _mm256_shuffle_epi8(nibbleBits, _mm256_and_si256(_mm256_srli_epi16(diff, 4), nibble));
    const __m256i bits = _mm256_sad_epu8(_mm256_add_epi8(low, high), zero);
    const __m256i manyBits = _mm256_cmpgt_epi64(bits, lumaLimit);
    const __m256i fail = _mm256_or_si256(_mm256_or_si256(farWH, farHW), manyBits);
    const unsigned failed =
        static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(fail)));
    const unsigned pass = ~failed & 15u;
    const __m128i offsets = _mm_load_si128(reinterpret_cast<const __m128i*>(kCompress[pass]));
    const __m128i columns = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(j)), offsets);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(passed + count), columns);
    count += static_cast<size_t>(__builtin_popcount(pass));
  }
  return gatherPassingScalar<true>(f, a, j, j1, passed, count);
}
#endif

// Block agreement, byte by byte over the planar copies.
inline BlockAgreement agreementPortable(const Blocks& a, const Blocks& b) {
  using distance_rules::absDiff;
  BlockAgreement n;
  for (int k = 0; k < 64; ++k) {
    const uint32_t dy = absDiff(a.y[k], b.y[k]);
    const uint32_t dcb = absDiff(a.cb[k], b.cb[k]);
    const uint32_t dcr = absDiff(a.cr[k], b.cr[k]);
    const bool chromaTight = dcb <= kTightStep && dcr <= kTightStep;
    n.tight += dy <= kTightStep && chromaTight;
    n.tightLuma += dy <= kTightStep;
    n.looseLuma += dy <= kLooseStep;
    n.loose += dy <= kLooseStep && dcb <= kLooseStep && dcr <= kLooseStep;
    n.tightChroma += chromaTight;
  }
  return n;
}

// The Y counts alone: (tightLuma, looseLuma).
struct LumaAgreement {
  uint32_t tight, loose;
};
inline LumaAgreement lumaAgreementPortable(const Blocks& a, const Blocks& b) {
  LumaAgreement n{0, 0};
  for (int k = 0; k < 64; ++k) {
    const uint32_t dy = distance_rules::absDiff(a.y[k], b.y[k]);
    n.tight += dy <= kTightStep;
    n.loose += dy <= kLooseStep;
  }
  return n;
}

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
#endif

// The distance of a pair that passed the first three tests: the remaining
// early tests, the base value and, for base values from 7 to 120, the
// refinement, exactly as distanceTo.
template <bool kPopcnt, bool kSse2>
[[gnu::always_inline]] inline uint32_t distanceAfterFirstTests(const Hot& a, const Cold& ca,
                                                                const Blocks& ba, const Hot& b,
                                                                const Cold& cb,
                                                                const Blocks& bb) {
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
  LumaAgreement luma;
  BlockAgreement n;
#if defined(__x86_64__)
  if constexpr (kSse2) luma = lumaAgreementSse2<kPopcnt>(ba, bb);
  else luma = lumaAgreementPortable(ba, bb);
#else
  static_assert(!kSse2, "SSE2 kernels exist on x86-64 only");
  luma = lumaAgreementPortable(ba, bb);
#endif
  if (distance_rules::refinementKeepsBase(r, flatA, flatB, luma.tight, luma.loose)) return r;
#if defined(__x86_64__)
  if constexpr (kSse2) n = agreementSse2<kPopcnt>(ba, bb);
  else n = agreementPortable(ba, bb);
#else
  n = agreementPortable(ba, bb);
#endif
  return distance_rules::refinedDistance(r, lumaBits, flatA, flatB, n);
}

// Number of blocks whose Y bytes agree loosely.
template <bool kPopcnt>
[[gnu::always_inline]] inline uint32_t looseLumaPortable(const Blocks& a, const Blocks& b) {
  uint64_t loose = 0;
  for (int k = 0; k < 64; ++k)
    loose |= static_cast<uint64_t>(distance_rules::absDiff(a.y[k], b.y[k]) <= kLooseStep) << k;
  return bitCount<kPopcnt>(loose);
}

#if defined(__x86_64__)
template <bool kPopcnt>
[[gnu::always_inline]] inline uint32_t looseLumaSse2(const Blocks& a, const Blocks& b) {
  return lumaAgreementSse2<kPopcnt>(a, b).loose;
}

// The same 32 blocks at a time. Not forced inline: it may only be inlined
// into the AVX2 scan, which the compiler does once mayMatch is part of it.
VESKO_AVX2_TARGET inline uint32_t looseLumaAvx2(const Blocks& a, const Blocks& b) {
  const __m256i three = _mm256_set1_epi8(static_cast<char>(kLooseStep));
  const __m256i zero = _mm256_setzero_si256();
  uint64_t loose = 0;
  for (int g = 0; g < 2; ++g) {
    const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.y + 32 * g));
    const __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.y + 32 * g));
    const __m256i dy = _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
    const int bits = _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_subs_epu8(dy, three), zero));
    loose |= static_cast<uint64_t>(static_cast<uint32_t>(bits)) << (32 * g);
  }
  return static_cast<uint32_t>(__builtin_popcountll(loose));
}
#endif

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
template <bool kPopcnt, bool kSse2, bool kAvx2>
[[gnu::always_inline]] inline bool mayMatch(const Hot& a, const Cold& ca, const Blocks& ba,
                                            const Hot& b, const Cold& cb, const Blocks& bb) {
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
  uint32_t looseLuma;
#if defined(__x86_64__)
  if constexpr (kAvx2) looseLuma = looseLumaAvx2(ba, bb);
  else if constexpr (kSse2) looseLuma = looseLumaSse2<kPopcnt>(ba, bb);
  else looseLuma = looseLumaPortable<kPopcnt>(ba, bb);
#else
  looseLuma = looseLumaPortable<kPopcnt>(ba, bb);
#endif
  return looseLuma >= kLeastLooseLuma;
}

template <bool kPopcnt, bool kSse2>
[[gnu::always_inline]] inline uint32_t distanceImpl(const PairScanFields& f, size_t i, size_t j) {
  const Hot a = f.hot(i);
  const Hot b = f.hot(j);
  if (!passesFirstTests<kPopcnt>(a, b)) return kUnrelatedDistance;
  return distanceAfterFirstTests<kPopcnt, kSse2>(a, f.cold()[i], f.blocks()[i], b, f.cold()[j],
                                                 f.blocks()[j]);
}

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
// Least work (pairs to measure, entries to order) worth a thread of its own.
constexpr size_t kPairsPerWorker = 32768;

struct ScanJob {
  const PairScanFields& fields;
  size_t tileRows;
  std::vector<uint32_t>& rowHits;                // hits per row
  std::vector<std::vector<uint32_t>>& tileHits;  // per tile, packed, in (row, column) order
};

template <bool kPopcnt, bool kSse2, bool kAvx2>
[[gnu::always_inline]] inline void scanTileImpl(const ScanJob& job, size_t tile,
                                                std::vector<uint64_t>& scratch) {
  const PairScanFields& f = job.fields;
  const size_t n = f.size();
  const size_t i0 = tile * job.tileRows;
  const size_t i1 = std::min(n, i0 + job.tileRows);
  const Cold* cold = f.cold();
  const Blocks* blocks = f.blocks();

  // Chunk outer, row inner: each row's hits still arrive by ascending column,
  // interleaved with the other rows' hits; sorted by row below.
  scratch.clear();
  uint32_t passed[kChunkColumns + 4];
  for (size_t c0 = i0 + 1; c0 < n; c0 += kChunkColumns) {
    const size_t c1 = std::min(n, c0 + kChunkColumns);
    for (size_t i = i0; i < i1; ++i) {
      const Hot a = f.hot(i);
      // First the columns that pass the first tests, then the rest of the
      // distance for those alone.
      const size_t j0 = std::max(i + 1, c0);
      size_t count;
#if defined(__x86_64__)
      if constexpr (kAvx2) count = gatherPassingAvx2(f, a, j0, c1, passed, 0);
      else count = gatherPassingScalar<kPopcnt>(f, a, j0, c1, passed, 0);
#else
      count = gatherPassingScalar<kPopcnt>(f, a, j0, c1, passed, 0);
#endif
      const Cold& ca = cold[i];
      const Blocks& ba = blocks[i];
      const uint64_t rowTag = static_cast<uint64_t>(i - i0) << 32;
      for (size_t k = 0; k < count; ++k) {
        const size_t j = passed[k];
        const Hot b = f.hot(j);
        if (!mayMatch<kPopcnt, kSse2, kAvx2>(a, ca, ba, b, cold[j], blocks[j])) continue;
        const uint32_t d =
            distanceAfterFirstTests<kPopcnt, kSse2>(a, ca, ba, b, cold[j], blocks[j]);
        if (d <= kLargestMatchDistance)
          scratch.push_back(rowTag | (static_cast<uint64_t>(j) << kDistanceBits) | d);
      }
    }
  }

  // Stable counting sort by row.
  uint32_t start[kTileRows + 1] = {};
  for (uint64_t h : scratch) ++start[(h >> 32) + 1];
  for (size_t r = 0; r < i1 - i0; ++r) {
    job.rowHits[i0 + r] = start[r + 1];
    start[r + 1] += start[r];
  }
  std::vector<uint32_t>& out = job.tileHits[tile];
  out.resize(scratch.size());
  for (uint64_t h : scratch) out[start[h >> 32]++] = static_cast<uint32_t>(h);
}

// The kernels, each compiled once for the instructions it may use.
VESKO_POPCNT_TARGET uint32_t distanceSse2Popcnt(const PairScanFields& f, size_t i, size_t j) {
  return distanceImpl<true, kHaveSse2>(f, i, j);
}
uint32_t distanceSse2(const PairScanFields& f, size_t i, size_t j) {
  return distanceImpl<false, kHaveSse2>(f, i, j);
}
uint32_t distancePortable(const PairScanFields& f, size_t i, size_t j) {
  return distanceImpl<false, false>(f, i, j);
}

#if defined(__x86_64__)
VESKO_AVX2_TARGET void scanTileAvx2(const ScanJob& job, size_t tile,
                                    std::vector<uint64_t>& scratch) {
  scanTileImpl<true, true, true>(job, tile, scratch);
}
#endif
VESKO_POPCNT_TARGET void scanTileSse2Popcnt(const ScanJob& job, size_t tile,
                                            std::vector<uint64_t>& scratch) {
  scanTileImpl<true, kHaveSse2, false>(job, tile, scratch);
}
void scanTileSse2(const ScanJob& job, size_t tile, std::vector<uint64_t>& scratch) {
  scanTileImpl<false, kHaveSse2, false>(job, tile, scratch);
}
void scanTilePortable(const ScanJob& job, size_t tile, std::vector<uint64_t>& scratch) {
  scanTileImpl<false, false, false>(job, tile, scratch);
}

VESKO_POPCNT_TARGET size_t gatherPassingPopcnt(const PairScanFields& f, const Hot& a, size_t j0,
                                               size_t j1, uint32_t* passed) {
  return gatherPassingScalar<true>(f, a, j0, j1, passed, 0);
}

using ScanTile = void (*)(const ScanJob&, size_t, std::vector<uint64_t>&);
ScanTile scanTileFor(Kernel kernel) {
  switch (kernel) {
#if defined(__x86_64__)
    case Kernel::avx2: return scanTileAvx2;
#else
    case Kernel::avx2: break;
#endif
    case Kernel::sse2Popcnt: return scanTileSse2Popcnt;
    case Kernel::sse2: return scanTileSse2;
    case Kernel::portable: break;
  }
  return scanTilePortable;
}

// Runs work(worker) on up to `workers` threads, worker 0 being the calling
// thread. The work is handed out through shared counters, so threads that
// cannot be started only mean fewer hands. An exception from any worker is
// rethrown here once all have finished, as the one-thread pass would throw it.
template <typename Work>
void runOnWorkers(unsigned workers, Work&& work) {
  std::exception_ptr failure;
  std::mutex failureLock;
  auto guarded = [&work, &failure, &failureLock](unsigned w) {
    try {
      work(w);
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(workers - 1);
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(guarded, w);
  } catch (const std::system_error&) {
    // No more threads to be had: carry on with those that run.
  } catch (const std::bad_alloc&) {
  }
  guarded(0u);
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

inline uint32_t hitColumn(uint32_t h) { return h >> kDistanceBits; }
inline uint32_t hitDistance(uint32_t h) { return h & ((1u << kDistanceBits) - 1); }

// Puts a record's entries, which stand by ascending partner position, into
// map order (stable by distance), counts them by class and hands them to the
// record's map.
void finishRecord(ImageSignature& record, std::vector<MatchEntry>& entries,
                  std::vector<MatchEntry>& scratch) {
  uint32_t perDistance[kLargestMatchDistance + 2] = {};
  bool sorted = true;
  for (size_t k = 0; k < entries.size(); ++k) {
    ++perDistance[entries[k].distance + 1];
    if (k > 0 && entries[k].distance < entries[k - 1].distance) sorted = false;
  }
  for (uint32_t d = 0; d <= kLargestMatchDistance; ++d) record.addClassCount(d, perDistance[d + 1]);
  if (!sorted) {
    for (uint32_t d = 1; d <= kLargestMatchDistance + 1; ++d) perDistance[d] += perDistance[d - 1];
    scratch.resize(entries.size());
    for (const MatchEntry& e : entries) scratch[perDistance[e.distance]++] = e;
    entries.swap(scratch);
    scratch.clear();
  }
  record.matches.assignSorted(std::move(entries));
}

}  // namespace

PairScanFields::PairScanFields(const std::vector<ImageSignature*>& records, unsigned workers)
    : records_(records) {
  const size_t n = records.size();
  aspectWH_.reset(new int32_t[n]);
  aspectHW_.reset(new int32_t[n]);
  lumaMask_.reset(new uint64_t[n]);
  cold_.reset(new Cold[n]);
  blocks_.reset(new Blocks[n]);
  auto fill = [this, &records](size_t k0, size_t k1) {
    for (size_t k = k0; k < k1; ++k) {
      const ImageSignature& r = *records[k];
      aspectWH_[k] = r.aspectWH;
      aspectHW_[k] = r.aspectHW;
      lumaMask_[k] = r.lumaMask;
      Cold& c = cold_[k];
      c.fineMask = r.lumaFineMask;
      c.cellTL = r.cellMaskTL;
      c.cellTR = r.cellMaskTR;
      c.cellBL = r.cellMaskBL;
      c.cellBR = r.cellMaskBR;
      c.cbMask = r.cbMask;
      c.crMask = r.crMask;
      c.meanY8 = r.meanY8;
      c.meanCb8 = r.meanCb8;
      c.meanCr8 = r.meanCr8;
      c.flatChroma = r.flatChroma;
      Blocks& b = blocks_[k];
      for (int block = 0; block < 64; ++block) {
        b.y[block] = r.blockMeans[block][0];
        b.cb[block] = r.blockMeans[block][1];
        b.cr[block] = r.blockMeans[block][2];
      }
    }
  };
  // Slices of records handed out in turn; a thread only for every few
  // thousand records.
  constexpr size_t kRecordsPerSlice = 4096;
  std::atomic<size_t> next{0};
  runOnWorkers(static_cast<unsigned>(std::min<size_t>(std::max(1u, workers),
                                                      1 + n / kRecordsPerSlice)),
               [&](unsigned) {
                 for (size_t k0; (k0 = next.fetch_add(kRecordsPerSlice)) < n;)
                   fill(k0, std::min(n, k0 + kRecordsPerSlice));
               });
}

bool PairScanFields::available(Kernel kernel) {
  switch (kernel) {
    case Kernel::portable: return true;
    case Kernel::sse2: return kHaveSse2;
#if defined(__x86_64__)
    case Kernel::sse2Popcnt: {
      static const bool popcnt = __builtin_cpu_supports("popcnt");
      return popcnt;
    }
    case Kernel::avx2: {
      static const bool avx2 = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx2");
      return avx2;
    }
#else
    case Kernel::sse2Popcnt:
    case Kernel::avx2:
      return false;
#endif
  }
  return false;
}

PairScanFields::Kernel PairScanFields::fastestKernel() {
  for (Kernel k : {Kernel::avx2, Kernel::sse2Popcnt, Kernel::sse2})
    if (available(k)) return k;
  return Kernel::portable;
}

uint32_t PairScanFields::distance(size_t i, size_t j, Kernel kernel) const {
  switch (kernel) {
    case Kernel::avx2:  // differs from sse2Popcnt in the scan loop only
    case Kernel::sse2Popcnt: return distanceSse2Popcnt(*this, i, j);
    case Kernel::sse2: return distanceSse2(*this, i, j);
    case Kernel::portable: break;
  }
  return distancePortable(*this, i, j);
}

std::vector<uint32_t> PairScanFields::columnsPassingFirstTests(size_t i, size_t j0, size_t j1,
                                                              Kernel kernel) const {
  std::vector<uint32_t> passed(j1 > j0 ? j1 - j0 + 4 : 4);
  size_t count = 0;
  if (j1 > j0) {
    switch (kernel) {
      case Kernel::avx2:
#if defined(__x86_64__)
        count = gatherPassingAvx2(*this, hot(i), j0, j1, passed.data(), 0);
#else
        count = gatherPassingPopcnt(*this, hot(i), j0, j1, passed.data());  // not available here
#endif
        break;
      case Kernel::sse2Popcnt:
        count = gatherPassingPopcnt(*this, hot(i), j0, j1, passed.data());
        break;
      case Kernel::sse2:
      case Kernel::portable:
        count = gatherPassingScalar<false>(*this, hot(i), j0, j1, passed.data(), 0);
        break;
    }
  }
  passed.resize(count);
  return passed;
}

unsigned matchingWorkers(unsigned workers) {
  if (workers == 0) workers = std::thread::hardware_concurrency();
  return std::max(1u, workers);
}

void matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers) {
  matchAllPairsParallel(v, workers, PairScanFields::fastestKernel());
}

void matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers,
                           PairScanFields::Kernel kernel) {
  const size_t n = v.size();
  if (n < 2) return;
  if (n >= kMaxPackedRecords) {
    // Beyond what a packed hit can name; such a pass could not end anyway.
    matchAllPairsWith(v, [](const ImageSignature& a, const ImageSignature& b) {
      return a.distanceTo(b);
    });
    return;
  }
  workers = matchingWorkers(workers);

  // 1. Scan: tiles of rows handed out in ascending order (the long rows
  // first). Enough tiles that every worker gets several. The copies of the
  // fields are given back as soon as the scan is over.
  size_t tileRows = kTileRows;
  while (tileRows > 1 && (n + tileRows - 1) / tileRows < size_t{8} * workers) tileRows /= 2;
  const size_t tiles = (n + tileRows - 1) / tileRows;
  std::vector<uint32_t> rowHits(n, 0);
  std::vector<std::vector<uint32_t>> tileHits(tiles);
  {
    const PairScanFields fields(v, workers);
    const ScanJob job{fields, tileRows, rowHits, tileHits};
    const ScanTile scanTile = scanTileFor(kernel);
    // A thread costs far more to start than a few thousand pairs to measure.
    const size_t pairs = n * (n - 1) / 2;
    const unsigned scanWorkers = static_cast<unsigned>(
        std::min<size_t>({workers, tiles, 1 + pairs / kPairsPerWorker}));
    std::atomic<size_t> nextTile{0};
    runOnWorkers(scanWorkers, [&](unsigned) {
      std::vector<uint64_t> scratch;
      for (size_t t; (t = nextTile.fetch_add(1, std::memory_order_relaxed)) < tiles;)
        scanTile(job, t, scratch);
    });
  }

  // Walks the hits in (row, column) order: the order in which the one-pair
  // pass meets them.
  auto forEachHit = [&](auto&& visit, bool releaseTiles) {
    for (size_t t = 0; t < tiles; ++t) {
      const uint32_t* h = tileHits[t].data();
      const size_t i1 = std::min(n, (t + 1) * tileRows);
      for (size_t i = t * tileRows; i < i1; ++i)
        for (const uint32_t* end = h + rowHits[i]; h != end; ++h)
          visit(i, size_t{hitColumn(*h)}, hitDistance(*h));
      if (releaseTiles) std::vector<uint32_t>().swap(tileHits[t]);
    }
  };

  // A second pass over the same records adds to what they hold already:
  // record match by match exactly as the one-pair pass would.
  const bool fresh = std::all_of(v.begin(), v.end(), [](const ImageSignature* r) {
    return r->matches.empty();
  });
  if (!fresh) {
    forEachHit([&v](size_t i, size_t j, uint32_t d) {
      v[i]->recordMatch(d, v[j]);
      v[j]->recordMatch(d, v[i]);
    }, true);
    return;
  }

  // 2. Every record's entries by ascending partner position: first the
  // partners before it (it is their column), then those after it (its row).
  // Walking the hits in row order appends them in exactly that order. The
  // storage is reserved, not filled, so memory is taken as entries arrive
  // while the tiles of hits already walked are given back.
  std::vector<uint32_t> columnHits(n, 0);
  forEachHit([&columnHits](size_t, size_t j, uint32_t) { ++columnHits[j]; }, false);
  std::vector<std::vector<MatchEntry>> entries(n);
  for (size_t k = 0; k < n; ++k) entries[k].reserve(size_t{columnHits[k]} + rowHits[k]);
  std::vector<uint32_t>().swap(columnHits);
  forEachHit([&](size_t i, size_t j, uint32_t d) {
    entries[i].push_back({d, v[j]});
    entries[j].push_back({d, v[i]});
  }, true);

  // 3. Map order and counters, record by record.
  std::atomic<size_t> nextRecord{0};
  constexpr size_t kRecordsPerStep = 256;
  size_t entryCount = 0;
  for (const std::vector<MatchEntry>& e : entries) entryCount += e.size();
  const unsigned finishWorkers = static_cast<unsigned>(
      std::min<size_t>(workers, 1 + entryCount / kPairsPerWorker));
  runOnWorkers(finishWorkers, [&](unsigned) {
    std::vector<MatchEntry> scratch;
    for (size_t k0; (k0 = nextRecord.fetch_add(kRecordsPerStep, std::memory_order_relaxed)) < n;) {
      const size_t k1 = std::min(n, k0 + kRecordsPerStep);
      for (size_t k = k0; k < k1; ++k) finishRecord(*v[k], entries[k], scratch);
    }
  });
}

}  // namespace vesko
