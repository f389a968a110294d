#pragma once
// The signature distance over any two holders of the distance fields (the
// record itself, or one of its other orientations): early tests on aspect
// and mask bit counts, a base value from a decision table over bit counts
// and mean-colour differences, and for middling base values a refinement
// over the 64 block colours. This is the plain form; the all-pairs pass has
// a faster form over contiguous copies that must give the same value for
// every pair.
#include <cstdint>

#include "signature/distance_fields.h"
#include "signature/distance_rules.h"
#include "signature/image_signature.h"

namespace vesko {

inline distance_rules::BlockAgreement compareBlocks(const uint8_t (&a)[64][3],
                                                    const uint8_t (&b)[64][3]) {
  using distance_rules::absDiff;
  distance_rules::BlockAgreement n;
  for (int k = 0; k < 64; ++k)
    distance_rules::tallyBlock(n, absDiff(a[k][0], b[k][0]), absDiff(a[k][1], b[k][1]), absDiff(a[k][2], b[k][2]));
  return n;
}

// The signature distance of two pictures, each given by its distance fields
// (ImageSignature::distanceTo is this over two records).
inline uint32_t fieldDistance(const DistanceFields& a, const DistanceFields& b) {
  const uint64_t lumaDiff = a.lumaMask ^ b.lumaMask;
  const uint64_t fineDiff = a.lumaFineMask ^ b.lumaFineMask;
  const uint64_t cellDiff = (a.cellMaskTL ^ b.cellMaskTL) | (a.cellMaskTR ^ b.cellMaskTR) |
                            (a.cellMaskBL ^ b.cellMaskBL) | (a.cellMaskBR ^ b.cellMaskBR);
  if (isUnrelatedPair(a.aspectWH, b.aspectWH, a.aspectHW, b.aspectHW, lumaDiff, fineDiff,
                      cellDiff))
    return kUnrelatedDistance;

  // Blocks whose luma class differs are counted in lumaBits only.
  const uint64_t keep = ~lumaDiff;
  const uint32_t lumaBits = popCount64(lumaDiff);
  const bool flatA = a.flatChroma != 0;
  const bool flatB = b.flatChroma != 0;
  const distance_rules::PairCounts k = distance_rules::pairCounts(
      lumaBits, popCount64(((a.cbMask ^ b.cbMask) | (a.crMask ^ b.crMask)) & keep),
      popCount64(fineDiff & keep), popCount64(cellDiff & keep), a.meanY8, b.meanY8, a.meanCb8,
      b.meanCb8, a.meanCr8, b.meanCr8, flatA, flatB);

  const uint32_t r = distance_rules::baseDistance(k);
  if (!distance_rules::needsRefinement(r)) return r;
  return distance_rules::refinedDistance(r, lumaBits, flatA, flatB,
                                         compareBlocks(a.blockMeans, b.blockMeans));
}

}  // namespace vesko
