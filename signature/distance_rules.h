#pragma once
// The decision rules of the signature distance, apart from how the bit counts
// and block agreements are obtained: ImageSignature::distanceTo reads them
// from the records, the all-pairs kernel from its own contiguous copies with
// hardware bit counts and vector block comparisons. Both go through these
// functions, so the rules exist once.
#include <cstdint>

namespace vesko::distance_rules {

inline uint32_t absDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// What the base table reads. chromaBits, dCb and dCr are the values after the
// flat-chroma replacement.
struct PairCounts {
  uint32_t lumaBits;
  uint32_t chromaBits;
  uint32_t fineBits;
  uint32_t cellBits;
  uint32_t dY, dCb, dCr;
  bool eitherFlat;
};

// The counts of a pair from its bit counts (taken over the blocks whose luma
// class agrees, lumaBits aside), its mean colours and its two flags.
inline PairCounts pairCounts(uint32_t lumaBits, uint32_t chromaBits, uint32_t fineBits,
                             uint32_t cellBits, uint32_t yA, uint32_t yB, uint32_t cbA,
                             uint32_t cbB, uint32_t crA, uint32_t crB, bool flatA, bool flatB) {
  PairCounts k{lumaBits, chromaBits, fineBits, cellBits,
               absDiff(yA, yB), absDiff(cbA, cbB), absDiff(crA, crB), flatA || flatB};
  // Two pictures without chroma structure: their chroma masks and means say
  // nothing, so luma stands in for them.
  if (flatA && flatB) {
    k.chromaBits = k.lumaBits;
    k.dCb = k.dCr = k.dY / 4;
  }
  return k;
}

// The base value: the first row of the decision table whose condition holds.
// Every divided term is truncated on its own.
inline uint32_t baseDistance(const PairCounts& k) {
  const uint32_t L = k.lumaBits, C = k.chromaBits, F = k.fineBits, E = k.cellBits;
  const uint32_t dSum = k.dY + k.dCb + k.dCr;
  if (L > 10) return L + C + 2 * F / 3 + 2 * E / 3 + 2 * dSum / 3;

  const bool calm = k.dCb <= 4 && k.dCr <= 4;
  if (k.dCb <= 10 && k.dCr <= 10) {
    if (C > 10) {
      if (k.dY > 4) return L + C + F / 2 + E / 2 + dSum / 2;
      if ((calm && F <= 10) || E <= 10) return L + C / 3 + F / 3 + E / 3 + dSum / 8;
      return L / 2 + C + F / 2 + E / 2 + dSum / 3;
    }
    if (calm && C <= 4 && k.dY <= 4) return (L + C) / 2 + F / 4 + E / 4 + dSum / 24;
    if (F > 10 || E > 10) return L + C + F / 4 + E / 4 + dSum / 8;
    return L + C + F / 4 + E / 4 + dSum / 12;
  }

  if (C > 10 || F > 10 || E > 10) {
    if (!k.eitherFlat) return L + C + F / 2 + E / 2 + dSum / 2;
    if (k.dY > 4) return 2 * L + F / 2 + E / 2 + k.dY / 8;
    return 4 * L / 3 + F / 4 + E / 4;
  }
  if (C <= 4 && F <= 4 && E <= 4) return L + C + F / 4 + E / 4 + dSum / 3;
  return L + C + F / 2 + E / 2 + dSum / 3;
}

// Base values in this range are refined from the block colours; all others
// are the distance itself.
inline bool needsRefinement(uint32_t base) { return base >= 7 && base <= 120; }

// How many of the 64 blocks agree in colour, by channel and tolerance.
struct BlockAgreement {
  uint32_t tight = 0;        // Y, Cb and Cr each within 1
  uint32_t tightLuma = 0;    // Y within 1
  uint32_t looseLuma = 0;    // Y within 3
  uint32_t loose = 0;        // Y, Cb and Cr each within 3
  uint32_t tightChroma = 0;  // Cb and Cr each within 1
};

// The refinement of a base value r from 7 to 120: may pull the pair into the
// same class (6), hold it at the top of the near class (cap) or push it out
// to the weak class (raise). lumaBits is the count before the flat-chroma
// replacement.
inline uint32_t refinedDistance(uint32_t r, uint32_t lumaBits, bool flatA, bool flatB,
                                const BlockAgreement& n) {
  const uint32_t raised = r > 21 ? r : 21;
  const uint32_t capped = r < 20 ? r : 20;
  if (flatA == flatB) {
    if (n.tight < 14) return (lumaBits > 10 || n.tightChroma < 36) ? raised : r;
    if (n.tight >= 43 || (r <= 20 && n.tight >= 32)) return 6;
    if (n.loose < 21) return r;
    return capped;
  }
  if (n.looseLuma < 32) return n.tightLuma < 14 ? raised : r;
  if (n.tightLuma >= 43) return 6;
  return capped;
}

// A base value r of 25 to 120 comes out of the refinement below 25 only as
// 6 or as the cap, and both need many blocks whose Y bytes agree: with equal
// flags 14 blocks tight and 21 loose on all three channels (so on Y at
// least), with differing flags 32 blocks loose on Y. When the Y counts alone
// fall short, every other branch returns r or max(r, 21), which is r: the
// distance is r itself, known without the chroma bytes.
inline bool refinementKeepsBase(uint32_t r, bool flatA, bool flatB, uint32_t tightLuma,
                                uint32_t looseLuma) {
  if (r < 25) return false;
  return flatA == flatB ? (tightLuma < 14 || looseLuma < 21) : looseLuma < 32;
}

}  // namespace vesko::distance_rules
