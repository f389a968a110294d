#pragma once
// The SSE2 building blocks, shared by the SSE2 and AVX2 kernels alone:
// block agreement 16 blocks at a time and the SSE2 instruction set (Isa, see
// match/pair_distance_steps.h). x86-64 only; internal to match/.
#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "match/pair_distance_steps.h"
#include "match/pair_kernels.h"

namespace vesko::pair_kernels {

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
struct Sse2Isa : ScalarFirstTests<kPopcntCount> {
  [[gnu::always_inline]] static BlockAgreement agreement(const Blocks& a, const Blocks& b) {
    return agreementSse2<kPopcntCount>(a, b);
  }
  [[gnu::always_inline]] static LumaAgreement lumaAgreement(const Blocks& a, const Blocks& b) {
    return lumaAgreementSse2<kPopcntCount>(a, b);
  }
  [[gnu::always_inline]] static uint32_t looseLuma(const Blocks& a, const Blocks& b) {
    return lumaAgreementSse2<kPopcntCount>(a, b).loose;
  }
};

// The distance of the SSE2 kernel with popcnt, which is the AVX2 kernel's
// too (match/pair_kernels_sse2.cpp).
VESKO_POPCNT_TARGET uint32_t distanceSse2Popcnt(const PairScanFields& f, size_t i, size_t j);

}  // namespace vesko::pair_kernels

#endif
