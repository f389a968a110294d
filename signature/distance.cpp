// The signature distance: early tests on aspect and mask bit counts, a base
// value from a decision table over bit counts and mean-colour differences,
// and for middling base values a refinement over the 64 block colours.
#include "signature/image_signature.h"

namespace vesko {

namespace {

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

// The base value: the first row of the decision table whose condition holds.
// Every divided term is truncated on its own.
uint32_t baseDistance(const PairCounts& k) {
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

struct BlockAgreement {
  uint32_t tight = 0;        // Y, Cb and Cr each within 1
  uint32_t tightLuma = 0;    // Y within 1
  uint32_t looseLuma = 0;    // Y within 3
  uint32_t loose = 0;        // Y, Cb and Cr each within 3
  uint32_t tightChroma = 0;  // Cb and Cr each within 1
};

BlockAgreement compareBlocks(const uint8_t (&a)[64][3], const uint8_t (&b)[64][3]) {
  BlockAgreement n;
  for (int k = 0; k < 64; ++k) {
    const uint32_t dy = absDiff(a[k][0], b[k][0]);
    const uint32_t dcb = absDiff(a[k][1], b[k][1]);
    const uint32_t dcr = absDiff(a[k][2], b[k][2]);
    const bool chromaTight = dcb <= 1 && dcr <= 1;
    n.tight += dy <= 1 && chromaTight;
    n.tightLuma += dy <= 1;
    n.looseLuma += dy <= 3;
    n.loose += dy <= 3 && dcb <= 3 && dcr <= 3;
    n.tightChroma += chromaTight;
  }
  return n;
}

inline uint32_t raise(uint32_t r) { return r > 21 ? r : 21; }
inline uint32_t cap(uint32_t r) { return r < 20 ? r : 20; }

}  // namespace

uint32_t ImageSignature::distanceTo(const ImageSignature& other) const {
  const ImageSignature& b = other;
  const uint64_t lumaDiff = lumaMask ^ b.lumaMask;
  const uint64_t fineDiff = lumaFineMask ^ b.lumaFineMask;
  const uint64_t cellDiff = (cellMaskTL ^ b.cellMaskTL) | (cellMaskTR ^ b.cellMaskTR) |
                            (cellMaskBL ^ b.cellMaskBL) | (cellMaskBR ^ b.cellMaskBR);
  if (isUnrelatedPair(aspectWH, b.aspectWH, aspectHW, b.aspectHW, lumaDiff, fineDiff, cellDiff))
    return kUnrelatedDistance;

  // Blocks whose luma class differs are counted in lumaBits only.
  const uint64_t keep = ~lumaDiff;
  PairCounts k;
  k.lumaBits = popCount64(lumaDiff);
  k.chromaBits = popCount64(((cbMask ^ b.cbMask) | (crMask ^ b.crMask)) & keep);
  k.fineBits = popCount64(fineDiff & keep);
  k.cellBits = popCount64(cellDiff & keep);
  k.dY = absDiff(meanY8, b.meanY8);
  k.dCb = absDiff(meanCb8, b.meanCb8);
  k.dCr = absDiff(meanCr8, b.meanCr8);

  // Two pictures without chroma structure: their chroma masks and means say
  // nothing, so luma stands in for them.
  const bool flatA = flatChroma != 0;
  const bool flatB = b.flatChroma != 0;
  if (flatA && flatB) {
    k.chromaBits = k.lumaBits;
    k.dCb = k.dCr = k.dY / 4;
  }
  k.eitherFlat = flatA || flatB;

  const uint32_t r = baseDistance(k);
  if (r < 7 || r > 120) return r;

  // Refinement from the block colours: may pull the pair into the same class
  // (6), hold it at the top of the near class (cap) or push it out to the
  // weak class (raise).
  const BlockAgreement n = compareBlocks(blockMeans, b.blockMeans);
  if (flatA == flatB) {
    if (n.tight < 14) return (k.lumaBits > 10 || n.tightChroma < 36) ? raise(r) : r;
    if (n.tight >= 43 || (r <= 20 && n.tight >= 32)) return 6;
    if (n.loose < 21) return r;
    return cap(r);
  }
  if (n.looseLuma < 32) return n.tightLuma < 14 ? raise(r) : r;
  if (n.tightLuma >= 43) return 6;
  return cap(r);
}

}  // namespace vesko
