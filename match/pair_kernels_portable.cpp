// The portable kernel: bit counts and block comparisons in plain C++, for
// every processor.
#include "match/pair_distance_steps.h"
#include "match/pair_kernels.h"
#include "match/pair_tile_scan.h"

namespace vesko::pair_kernels {

namespace {

// Block agreement, byte by byte over the planar copies.
inline BlockAgreement agreementPortable(const Blocks& a, const Blocks& b) {
  using distance_rules::absDiff;
  BlockAgreement n;
  // The three differences of a block go in together because a block's tight and loose agreement
  // depends on Y, Cb and Cr at once; agreementSse2 has to reach the same five counts.
  for (int k = 0; k < 64; ++k)
    distance_rules::tallyBlock(n, absDiff(a.y[k], b.y[k]), absDiff(a.cb[k], b.cb[k]), absDiff(a.cr[k], b.cr[k]));
  return n;
}

// The Y counts alone.
inline LumaAgreement lumaAgreementPortable(const Blocks& a, const Blocks& b) {
  LumaAgreement n{0, 0};
  for (int k = 0; k < 64; ++k) {
    const uint32_t dy = distance_rules::absDiff(a.y[k], b.y[k]);
    // Each comparison adds 0 or 1, so the data causes no branch; a difference equal to the step
    // still counts, as with the saturating subtraction in lumaAgreementSse2.
    n.tight += dy <= kTightStep;
    n.loose += dy <= kLooseStep;
  }
  return n;
}

// Number of blocks whose Y bytes agree loosely.
template <bool kPopcnt>
[[gnu::always_inline]] inline uint32_t looseLumaPortable(const Blocks& a, const Blocks& b) {
  uint64_t loose = 0;
  // Bit k stands for block k. The cast comes before the shift because block 40, say, needs bit 40,
  // which a shift of a 32-bit int cannot reach.
  for (int k = 0; k < 64; ++k)
    loose |= static_cast<uint64_t>(distance_rules::absDiff(a.y[k], b.y[k]) <= kLooseStep) << k;
  return bitCount<kPopcnt>(loose);
}

// Takes gatherPassing from its base; the false argument keeps the popcnt instruction out of the
// bit counts.
struct PortableIsa : ScalarFirstTests<false> {
  [[gnu::always_inline]] static BlockAgreement agreement(const Blocks& a, const Blocks& b) {
    return agreementPortable(a, b);
  }
  [[gnu::always_inline]] static LumaAgreement lumaAgreement(const Blocks& a, const Blocks& b) {
    return lumaAgreementPortable(a, b);
  }
  [[gnu::always_inline]] static uint32_t looseLuma(const Blocks& a, const Blocks& b) {
    return looseLumaPortable<kPopcnt>(a, b);
  }
};

uint32_t distancePortable(const PairScanFields& f, size_t i, size_t j) {
  return distanceImpl<PortableIsa>(f, i, j);
}

size_t gatherPassingPortable(const PairScanFields& f, const Hot& a, size_t j0, size_t j1,
                             uint32_t* passed) {
  return PortableIsa::gatherPassing(f, a, j0, j1, passed);
}

// Called through the kernel table once per tile, so the cost of the indirect call is not paid per
// pair.
void scanTilePortable(const ScanJob& job, size_t tile, std::vector<uint64_t>& scratch) {
  scanTileImpl<PortableIsa>(job, tile, scratch);
}

void scanTileOrientedPortable(const OrientedScanJob& job, size_t tile,
                              std::vector<uint64_t>& scratch) {
  scanTileOrientedImpl<PortableIsa>(job, tile, scratch);
}

}  // namespace

// The entries are positional and must follow the field order of KernelSet.
const KernelSet kPortableKernel = {"portable", distancePortable, gatherPassingPortable, scanTilePortable,
                                   scanTileOrientedPortable};

}  // namespace vesko::pair_kernels
