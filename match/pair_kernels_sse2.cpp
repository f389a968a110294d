// The SSE2 kernels: block comparisons with SSE2 vectors, part of the x86-64
// base set, and bit counts without or, compiled for it, with the popcnt
// instruction. Compiled to nothing off x86-64.
#include "match/pair_kernels.h"

#if defined(__x86_64__)

namespace vesko::pair_kernels {

uint32_t distanceSse2(const PairScanFields& f, size_t i, size_t j) {
  return distanceImpl<Sse2Isa<false>>(f, i, j);
}

VESKO_POPCNT_TARGET uint32_t distanceSse2Popcnt(const PairScanFields& f, size_t i, size_t j) {
  return distanceImpl<Sse2Isa<true>>(f, i, j);
}

void scanTileSse2(const ScanJob& job, size_t tile, std::vector<uint64_t>& scratch) {
  scanTileImpl<Sse2Isa<false>>(job, tile, scratch);
}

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

VESKO_POPCNT_TARGET size_t gatherPassingPopcnt(const PairScanFields& f, const Hot& a, size_t j0,
                                               size_t j1, uint32_t* passed) {
  return gatherPassingScalar<true>(f, a, j0, j1, passed, 0);
}

}  // namespace vesko::pair_kernels

#endif
