#pragma once
// The distance kernels of the all-pairs pass: what the pass hands a kernel
// (ScanJob, OrientedScanJob) and what each kernel offers (KernelSet);
// internal to match/. The kernels are built from the templates of
// match/pair_distance_steps.h and match/pair_tile_scan.h, forced inline,
// over the instruction set of a kernel; match/pair_kernels_portable.cpp,
// match/pair_kernels_sse2.cpp and match/pair_kernels_avx2.cpp each
// instantiate them into the kernel of their instruction set, compiled under
// that set's target attribute, so that every step becomes code for those
// instructions. The SSE2 and AVX2 files are empty off x86-64. The pass
// chooses the kernel at run time.
//
// The distance is computed from contiguous copies of the records' fields
// (PairScanFields): the first tests for every pair without a branch, the
// rest only for the pairs that pass, with the hardware bit count and vector
// block comparisons where the processor has them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "match/pair_scan_fields.h"
#include "signature/distance_rules.h"
#include "signature/orientations.h"

// On x86-64 the popcnt instruction and AVX2 are not part of the base
// instruction set: the kernels that use them are compiled for them and
// chosen at run time. SSE2 is part of the base set and needs no choice.
#if defined(__x86_64__)
#define VESKO_POPCNT_TARGET __attribute__((target("popcnt")))
#define VESKO_AVX2_TARGET __attribute__((target("avx2,popcnt")))
#endif

namespace vesko::pair_kernels {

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

// The columns each row of a scan meets, when not every column after it:
// row i meets, for r < count, the columns from begin[r * stride + i] up to
// end[r * stride + i], each range after i and after the range before it
// (an empty range has begin == end). A row's pairs are then measured in
// ascending column order.
struct ColumnRanges {
  unsigned count = 0;
  size_t stride = 0;
  const uint32_t* begin = nullptr;
  const uint32_t* end = nullptr;
};

// Range r of row i of a scan over n records: the ranges given, or with
// none every column after the row, as one range.
inline size_t rangeCount(const ColumnRanges* ranges) { return ranges ? ranges->count : 1; }
inline size_t rangeBegin(const ColumnRanges* ranges, unsigned r, size_t i) {
  return ranges ? ranges->begin[r * ranges->stride + i] : i + 1;
}
inline size_t rangeEnd(const ColumnRanges* ranges, unsigned r, size_t i, size_t n) {
  return ranges ? ranges->end[r * ranges->stride + i] : n;
}

// What every tile of one scan shares.
struct ScanJob {
  const PairScanFields& fields;
  size_t tileRows;
  std::vector<uint32_t>& rowHits;                // hits per row
  std::vector<std::vector<uint32_t>>& tileHits;  // per tile, packed, in (row, column) order
  // Rows from this one on are not scanned: their records are met only as
  // columns of the rows before (reference files, never compared with one
  // another, stand there).
  size_t rowEnd = SIZE_MAX;
  // When set, the pairs each tile measured, at [tile].
  uint64_t* tilePairs = nullptr;
  // When set, the columns each row is scanned against (the others cannot
  // match it or need no measuring); otherwise every column after the row.
  const ColumnRanges* ranges = nullptr;
};

// What every tile of one scan in every orientation shares: the copies of
// the fields of each orientation (signature/orientations.h), [0] the
// records' own.
struct OrientedScanJob {
  const PairScanFields* fields[kOrientations];
  size_t tileRows;
  std::vector<uint32_t>& rowHits;
  std::vector<std::vector<uint32_t>>& tileHits;
  size_t rowEnd = SIZE_MAX;        // as in ScanJob
  uint64_t* tilePairs = nullptr;   // as in ScanJob
  // Every record's aspect values in an orientation are those of its own
  // orientation, or of orientation kTranspose for the orientations that
  // transpose (as a turned picture's are: its sides are the picture's,
  // swapped or not). The scan then runs the aspect tests of a pair once for
  // each of the three kinds of comparison instead of once per comparison.
  bool aspectsFollowTranspose = false;
  const ColumnRanges* ranges = nullptr;  // as in ScanJob
};

// Whether every record's aspect values in every orientation are those of
// orientation 0 or kTranspose, as OrientedScanJob::aspectsFollowTranspose
// asks.
bool aspectsFollowTranspose(const PairScanFields* const fields[kOrientations]);

// The entry points of one kernel. The pass calls the scans; the tests
// check each kernel's distance and first tests pair by pair against the
// plain distance.
struct KernelSet {
  const char* name;  // as the Kernel value is spelt
  // records()[i]->distanceTo(*records()[j]) from the copies.
  uint32_t (*distance)(const PairScanFields& f, size_t i, size_t j);
  // The columns j0 <= j < j1 whose pair with row `a` passes the first tests,
  // ascending, into `passed` (room for three entries beyond the range);
  // returns their count.
  size_t (*gatherPassing)(const PairScanFields& f, const PairScanFields::Hot& a, size_t j0,
                          size_t j1, uint32_t* passed);
  // One tile of the scan (scanTileImpl, match/pair_tile_scan.h).
  void (*scanTile)(const ScanJob& job, size_t tile, std::vector<uint64_t>& scratch);
  // One tile of the scan in every orientation (scanTileOrientedImpl).
  void (*scanTileOriented)(const OrientedScanJob& job, size_t tile,
                           std::vector<uint64_t>& scratch);
};

// match/pair_kernels_portable.cpp: bit counts and block comparisons in
// plain C++.
extern const KernelSet kPortableKernel;
#if defined(__x86_64__)
// match/pair_kernels_sse2.cpp: block comparisons with SSE2 vectors, bit
// counts without or with the popcnt instruction.
extern const KernelSet kSse2Kernel;
extern const KernelSet kSse2PopcntKernel;
// match/pair_kernels_avx2.cpp: as the SSE2 kernel with popcnt, and the first
// tests four columns at a time.
extern const KernelSet kAvx2Kernel;
#endif

// The entry points of `kernel` (which must be available()); off x86-64 those
// of the portable kernel, the only one there. One table, in the order of
// PairScanFields::Kernel.
const KernelSet& kernelSet(PairScanFields::Kernel kernel);

}  // namespace vesko::pair_kernels
