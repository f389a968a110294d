// The AVX2 kernel: the SSE2 kernel with popcnt, with the first tests four
// columns at a time and the loose Y count of mayMatch 32 blocks at a time.
// Compiled to nothing off x86-64.
#include "match/pair_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "match/pair_kernels_sse2.h"
#include "match/pair_tile_scan.h"

namespace vesko::pair_kernels {

namespace {

// Column offsets of the set bits of a 4-bit mask, lowest first.
alignas(16) constexpr int32_t kCompress[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
    {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
    {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};

// gatherPassingScalar four columns at a time. Aspect differences are taken
// in 64 bits as in the scalar tests, biased by kAspectBias and compared with
// kAspectSpan; flipping the sign bit turns the unsigned compare into the
// signed one AVX2 has. The luma bits are counted per byte from a 16-entry
// table of nibble counts and summed per 64-bit lane.
VESKO_AVX2_TARGET size_t gatherPassingAvx2(const PairScanFields& f, const Hot& a, size_t j0,
                                           size_t j1, uint32_t* passed) {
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
  size_t count = 0;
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

// The number of blocks whose Y bytes agree loosely, 32 blocks at a time. Not
// forced inline: it may only be inlined into the AVX2 scan, which the
// compiler does once mayMatch is part of it.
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

// The SSE2 instruction set with popcnt, but the first tests and the loose Y
// count with AVX2.
struct Avx2Isa : Sse2Isa<true> {
  [[gnu::always_inline]] static size_t gatherPassing(const PairScanFields& f, const Hot& a,
                                                     size_t j0, size_t j1, uint32_t* passed) {
    return gatherPassingAvx2(f, a, j0, j1, passed);
  }
  [[gnu::always_inline]] static uint32_t looseLuma(const Blocks& a, const Blocks& b) {
    return looseLumaAvx2(a, b);
  }
};

VESKO_AVX2_TARGET void scanTileAvx2(const ScanJob& job, size_t tile,
                                    std::vector<uint64_t>& scratch) {
  scanTileImpl<Avx2Isa>(job, tile, scratch);
}

VESKO_AVX2_TARGET void scanTileOrientedAvx2(const OrientedScanJob& job, size_t tile,
                                            std::vector<uint64_t>& scratch) {
  scanTileOrientedImpl<Avx2Isa>(job, tile, scratch);
}

}  // namespace

// Its distance is that of the SSE2 kernel with popcnt: the two differ in the
// scan only.
const KernelSet kAvx2Kernel = {"avx2", distanceSse2Popcnt, gatherPassingAvx2, scanTileAvx2,
                               scanTileOrientedAvx2};

}  // namespace vesko::pair_kernels

#endif
