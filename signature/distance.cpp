// The signature distance: early tests on aspect and mask bit counts, a base
// value from a decision table over bit counts and mean-colour differences,
// and for middling base values a refinement over the 64 block colours.
// This is the plain form over two records; the all-pairs pass has a faster
// form over contiguous copies that must give the same value for every pair.
#include "signature/distance_rules.h"
#include "signature/image_signature.h"

namespace vesko {

namespace {

using distance_rules::absDiff;
using distance_rules::BlockAgreement;
using distance_rules::kLooseStep;
using distance_rules::kTightStep;

BlockAgreement compareBlocks(const uint8_t (&a)[64][3], const uint8_t (&b)[64][3]) {
  BlockAgreement n;
  for (int k = 0; k < 64; ++k) {
    const uint32_t dy = absDiff(a[k][0], b[k][0]);
    const uint32_t dcb = absDiff(a[k][1], b[k][1]);
    const uint32_t dcr = absDiff(a[k][2], b[k][2]);
    const bool chromaTight = dcb <= kTightStep && dcr <= kTightStep;
    n.tight += dy <= kTightStep && chromaTight;
    n.tightLuma += dy <= kTightStep;
    n.looseLuma += dy <= kLooseStep;
    n.loose += dy <= kLooseStep && dcb <= kLooseStep && dcr <= kLooseStep;
    n.tightChroma += chromaTight;
  }
  return n;
}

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
  const uint32_t lumaBits = popCount64(lumaDiff);
  const bool flatA = flatChroma != 0;
  const bool flatB = b.flatChroma != 0;
  const distance_rules::PairCounts k = distance_rules::pairCounts(
      lumaBits, popCount64(((cbMask ^ b.cbMask) | (crMask ^ b.crMask)) & keep),
      popCount64(fineDiff & keep), popCount64(cellDiff & keep), meanY8, b.meanY8, meanCb8,
      b.meanCb8, meanCr8, b.meanCr8, flatA, flatB);

  const uint32_t r = distance_rules::baseDistance(k);
  if (!distance_rules::needsRefinement(r)) return r;
  return distance_rules::refinedDistance(r, lumaBits, flatA, flatB,
                                         compareBlocks(blockMeans, b.blockMeans));
}

}  // namespace vesko
