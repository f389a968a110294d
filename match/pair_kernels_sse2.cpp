// The SSE2 kernels: block comparisons with SSE2 vectors, part of the x86-64
// base set, and bit counts without or, compiled for it, with the popcnt
// instruction. Compiled to nothing off x86-64.
#include "match/pair_kernels_sse2.h"

#include "match/pair_kernels.h"
#include "match/pair_tile_scan.h"

#if defined(__x86_64__)

namespace vesko::pair_kernels {

// Stands outside the unnamed namespace because the table in match/pair_kernels_avx2.cpp points to
// it as well. Calling it on a processor without popcnt would fault.
VESKO_POPCNT_TARGET uint32_t distanceSse2Popcnt(const PairScanFields& f, size_t i, size_t j) {
  return distanceImpl<Sse2Isa<true>>(f, i, j);
}

namespace {

// Carries no target attribute, since SSE2 is in the x86-64 base set and the false argument asks
// for no popcnt.
uint32_t distanceSse2(const PairScanFields& f, size_t i, size_t j) {
  return distanceImpl<Sse2Isa<false>>(f, i, j);
}

size_t gatherPassingSse2(const PairScanFields& f, const Hot& a, size_t j0, size_t j1,
                         uint32_t* passed) {
  return Sse2Isa<false>::gatherPassing(f, a, j0, j1, passed);
}

// The attribute belongs on this outer function: the forced-inline steps become part of its body
// and are compiled for its instruction set.
VESKO_POPCNT_TARGET size_t gatherPassingSse2Popcnt(const PairScanFields& f, const Hot& a,
                                                   size_t j0, size_t j1, uint32_t* passed) {
  return Sse2Isa<true>::gatherPassing(f, a, j0, j1, passed);
}

void scanTileSse2(const ScanJob& job, size_t tile, std::vector<uint64_t>& scratch) {
  scanTileImpl<Sse2Isa<false>>(job, tile, scratch);
}

// The target attribute and the true argument go together; one without the other would lose the
// instruction or fail to match the steps inlined here.
VESKO_POPCNT_TARGET void scanTileSse2Popcnt(const ScanJob& job, size_t tile,
                                            std::vector<uint64_t>& scratch) {
  scanTileImpl<Sse2Isa<true>>(job, tile, scratch);
}

void scanTileOrientedSse2(const OrientedScanJob& job, size_t tile,
                          std::vector<uint64_t>& scratch) {
  scanTileOrientedImpl<Sse2Isa<false>>(job, tile, scratch);
}

VESKO_POPCNT_TARGET void scanTileOrientedSse2Popcnt(const OrientedScanJob& job, size_t tile,
                                                    std::vector<uint64_t>& scratch) {
  scanTileOrientedImpl<Sse2Isa<true>>(job, tile, scratch);
}

}  // namespace

const KernelSet kSse2Kernel = {"sse2", distanceSse2, gatherPassingSse2, scanTileSse2,
                               scanTileOrientedSse2};
// Holds the popcnt variants throughout, while the table above must hold none, as it may be chosen
// where that instruction is absent.
const KernelSet kSse2PopcntKernel = {"sse2Popcnt", distanceSse2Popcnt, gatherPassingSse2Popcnt,
                                     scanTileSse2Popcnt, scanTileOrientedSse2Popcnt};

}  // namespace vesko::pair_kernels

#endif
