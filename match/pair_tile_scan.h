#pragma once
// The tile scan of the all-pairs pass, over the instruction set of a kernel
// (Isa, see match/pair_distance_steps.h): the plain scan and the scan in
// every orientation, forced inline into each kernel's scanTile functions.
// Internal to match/.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "match/pair_distance_steps.h"
#include "match/pair_kernels.h"
#include "signature/orientations.h"

namespace vesko::pair_kernels {

// Stable counting sort of a tile's hits (tagged with their row in the tile
// in the upper 32 bits) by row, into job.tileHits[tile] with their count
// per row in job.rowHits.
inline void storeTileHits(const std::vector<uint64_t>& scratch, size_t i0, size_t i1,
                          std::vector<uint32_t>& rowHits, std::vector<uint32_t>& out) {
  uint32_t start[kTileRows + 1] = {};
  for (uint64_t h : scratch) ++start[(h >> 32) + 1];
  for (size_t r = 0; r < i1 - i0; ++r) {
    rowHits[i0 + r] = start[r + 1];
    start[r + 1] += start[r];
  }
  out.resize(scratch.size());
  for (uint64_t h : scratch) out[start[h >> 32]++] = static_cast<uint32_t>(h);
}

// The end of the rows a tile starting at row i0 scans: the next tile's first
// row, or the end of the scanned rows (rowEnd, n) where that comes first; i0
// itself for a tile wholly past rowEnd.
inline size_t tileRowEnd(size_t i0, size_t tileRows, size_t rowEnd, size_t n) {
  return std::max(i0, std::min({n, rowEnd, i0 + tileRows}));
}

// The columns that range r of any row of a tile (rows i0 up to i1) reaches:
// from the least begin to the greatest end of the non-empty ranges.
struct TileSpan {
  size_t begin, end;
};
inline TileSpan tileSpan(const ColumnRanges* ranges, unsigned r, size_t i0, size_t i1, size_t n) {
  TileSpan span{SIZE_MAX, 0};
  for (size_t i = i0; i < i1; ++i) {
    const size_t b = rangeBegin(ranges, r, i);
    const size_t e = std::min(n, rangeEnd(ranges, r, i, n));
    if (b >= e) continue;
    span.begin = std::min(span.begin, b);
    span.end = std::max(span.end, e);
  }
  if (span.begin >= span.end) span = {0, 0};
  return span;
}

// One tile of the scan: the hits of rows tile * tileRows up to the next tile
// (or the last row), stored in job.tileHits[tile] by (row, column) with
// their count per row in job.rowHits.
template <typename Isa>
[[gnu::always_inline]] inline void scanTileImpl(const ScanJob& job, size_t tile,
                                                std::vector<uint64_t>& scratch) {
  const PairScanFields& f = job.fields;
  const size_t n = f.size();
  const size_t i0 = tile * job.tileRows;
  const size_t i1 = tileRowEnd(i0, job.tileRows, job.rowEnd, n);
  const Cold* cold = f.cold();
  const Blocks* blocks = f.blocks();

  // Range by range, chunk outer, row inner: each row's hits still arrive by
  // ascending column, interleaved with the other rows' hits; sorted by row
  // below.
  scratch.clear();
  uint64_t pairs = 0;
  uint32_t passed[kChunkColumns + 4];
  for (unsigned r = 0; r < rangeCount(job.ranges); ++r) {
    const TileSpan span = tileSpan(job.ranges, r, i0, i1, n);
    for (size_t c0 = span.begin; c0 < span.end; c0 += kChunkColumns) {
      const size_t c1 = std::min(span.end, c0 + kChunkColumns);
      for (size_t i = i0; i < i1; ++i) {
        // First the columns that pass the first tests, then the rest of the
        // distance for those alone.
        const size_t j0 = std::max(rangeBegin(job.ranges, r, i), c0);
        const size_t rowEnd = std::min(c1, rangeEnd(job.ranges, r, i, n));
        if (j0 >= rowEnd) continue;
        const Hot a = f.hot(i);
        pairs += rowEnd - j0;
        const size_t count = Isa::gatherPassing(f, a, j0, rowEnd, passed);
        const Cold& ca = cold[i];
        const Blocks& ba = blocks[i];
        const uint64_t rowTag = static_cast<uint64_t>(i - i0) << 32;
        for (size_t k = 0; k < count; ++k) {
          const size_t j = passed[k];
          const Hot b = f.hot(j);
          if (!mayMatch<Isa>(a, ca, ba, b, cold[j], blocks[j])) continue;
          const uint32_t d = distanceAfterFirstTests<Isa>(a, ca, ba, b, cold[j], blocks[j]);
          if (d <= kLargestMatchDistance)
            scratch.push_back(rowTag | (static_cast<uint64_t>(j) << kDistanceBits) | d);
        }
      }
    }
  }

  storeTileHits(scratch, i0, i1, job.rowHits, job.tileHits[tile]);
  if (job.tilePairs) job.tilePairs[tile] = pairs;
}

// The columns j0 <= j < j1 whose aspect values are within the early tests
// gap of (aspectWH, aspectHW), ascending, into `out`; returns their count.
// Without a branch per column.
[[gnu::always_inline]] inline size_t gatherAspectPassing(const int32_t* wh, const int32_t* hw,
                                                         int32_t aspectWH, int32_t aspectHW,
                                                         size_t j0, size_t j1, uint32_t* out) {
  size_t count = 0;
  for (size_t j = j0; j < j1; ++j) {
    const uint64_t dwh = static_cast<uint64_t>(int64_t{aspectWH} - wh[j] + kAspectBias);
    const uint64_t dhw = static_cast<uint64_t>(int64_t{aspectHW} - hw[j] + kAspectBias);
    out[count] = static_cast<uint32_t>(j);
    count += (dwh <= kAspectSpan) & (dhw <= kAspectSpan);
  }
  return count;
}

// Appends column j to `passed` (counted by `count`) when the luma masks x
// and y differ in at most kMostLumaBits bits; without a branch.
template <bool kPopcnt>
[[gnu::always_inline]] inline void keepIfLumaPasses(uint64_t x, uint64_t y, uint32_t j,
                                                    uint32_t* passed, size_t& count) {
  passed[count] = j;
  count += bitCount<kPopcnt>(x ^ y) <= kMostLumaBits;
}

// One tile of the scan in every orientation: for each pair the least of
// its distance as the pictures stand, of every other orientation of the row
// against the column as it stands and of the row against every other
// orientation of the column (orientedDistance), a distance found in another
// orientation counting only up to kLargestTurnedDistance. Each of the
// fifteen comparisons runs the first tests over the chunk and the rest of
// the distance only for the columns that pass, as the plain scan does.
// With job.aspectsFollowTranspose the aspect tests are run once per kind of
// comparison (none transposed, the row transposed, the column transposed):
// a pair whose shapes differ in every orientation is rejected there, and
// each comparison tests the luma bits of the columns its kind kept.
template <typename Isa>
[[gnu::always_inline]] inline void scanTileOrientedImpl(const OrientedScanJob& job, size_t tile,
                                                        std::vector<uint64_t>& scratch) {
  static_assert(kLargestTurnedDistance <= kLargestMatchDistance,
                "mayMatch rules out what lies beyond both bounds");
  constexpr uint8_t kNoMatch = 0xFF;
  static_assert(kLargestMatchDistance < kNoMatch);
  const PairScanFields& own = *job.fields[0];
  const PairScanFields& transposed = *job.fields[kTranspose];
  const size_t n = own.size();
  const size_t i0 = tile * job.tileRows;
  const size_t i1 = tileRowEnd(i0, job.tileRows, job.rowEnd, n);

  scratch.clear();
  uint64_t pairs = 0;
  uint32_t passed[kChunkColumns + 4];
  // Columns that pass the aspect tests: [0] neither side transposed, [1]
  // the row transposed, [2] the column transposed.
  uint32_t shaped[3][kChunkColumns];
  size_t shapedCount[3] = {};
  // Per comparison, the columns that pass the first tests (with the shapes
  // tested once per kind).
  constexpr unsigned kComparisons = 2 * kOrientations - 1;
  uint32_t lumaPassed[kComparisons][kChunkColumns];
  size_t lumaCount[kComparisons] = {};
  uint64_t rowLuma[kOrientations];
  const uint64_t* columnLuma[kOrientations];
  for (unsigned o = 0; o < kOrientations; ++o) columnLuma[o] = job.fields[o]->lumaMask();
  uint8_t best[kChunkColumns];
  for (unsigned r = 0; r < rangeCount(job.ranges); ++r) {
    const TileSpan span = tileSpan(job.ranges, r, i0, i1, n);
    for (size_t c0 = span.begin; c0 < span.end; c0 += kChunkColumns) {
      const size_t chunkEnd = std::min(span.end, c0 + kChunkColumns);
      for (size_t i = i0; i < i1; ++i) {
        const size_t j0 = std::max(rangeBegin(job.ranges, r, i), c0);
        const size_t c1 = std::min(chunkEnd, rangeEnd(job.ranges, r, i, n));
        if (j0 >= c1) continue;
        pairs += c1 - j0;
        std::fill(best, best + (c1 - j0), kNoMatch);
        if (job.aspectsFollowTranspose) {
          shapedCount[0] = gatherAspectPassing(own.aspectWH(), own.aspectHW(), own.aspectWH()[i],
                                               own.aspectHW()[i], j0, c1, shaped[0]);
          shapedCount[1] = gatherAspectPassing(own.aspectWH(), own.aspectHW(),
                                               transposed.aspectWH()[i], transposed.aspectHW()[i],
                                               j0, c1, shaped[1]);
          shapedCount[2] = gatherAspectPassing(transposed.aspectWH(), transposed.aspectHW(),
                                               own.aspectWH()[i], own.aspectHW()[i], j0, c1,
                                               shaped[2]);
          // No column keeps its shape in any comparison: the pair fails the
          // first tests fifteen times over.
          if (shapedCount[0] + shapedCount[1] + shapedCount[2] == 0) continue;
          // The luma bits of every comparison, in one walk over the columns of
          // each kind. Comparison m < 8 turns the row by m, m >= 8 the column
          // by m - 7.
          constexpr bool kPopcnt = Isa::kPopcnt;
          for (unsigned o = 0; o < kOrientations; ++o) rowLuma[o] = columnLuma[o][i];
          std::fill(lumaCount, lumaCount + kComparisons, size_t{0});
          for (size_t k = 0; k < shapedCount[0]; ++k) {
            const uint32_t j = shaped[0][k];
            const uint64_t b = columnLuma[0][j];
            for (unsigned o = 0; o < kTranspose; ++o)
              keepIfLumaPasses<kPopcnt>(rowLuma[o], b, j, lumaPassed[o], lumaCount[o]);
            for (unsigned o = 1; o < kTranspose; ++o)
              keepIfLumaPasses<kPopcnt>(rowLuma[0], columnLuma[o][j], j, lumaPassed[o + 7],
                                        lumaCount[o + 7]);
          }
          for (size_t k = 0; k < shapedCount[1]; ++k) {
            const uint32_t j = shaped[1][k];
            const uint64_t b = columnLuma[0][j];
            for (unsigned o = kTranspose; o < kOrientations; ++o)
              keepIfLumaPasses<kPopcnt>(rowLuma[o], b, j, lumaPassed[o], lumaCount[o]);
          }
          for (size_t k = 0; k < shapedCount[2]; ++k) {
            const uint32_t j = shaped[2][k];
            for (unsigned o = kTranspose; o < kOrientations; ++o)
              keepIfLumaPasses<kPopcnt>(rowLuma[0], columnLuma[o][j], j, lumaPassed[o + 7],
                                        lumaCount[o + 7]);
          }
        }
        // Comparison 0 is the pictures as they stand; 1 to 7 turn the row,
        // 8 to 14 the column.
        for (unsigned m = 0; m < 2 * kOrientations - 1; ++m) {
          const unsigned rowTurn = m < kOrientations ? m : 0;
          const unsigned columnTurn = m < kOrientations ? 0 : m - (kOrientations - 1);
          const PairScanFields& rf = *job.fields[rowTurn];
          const PairScanFields& cf = *job.fields[columnTurn];
          const uint32_t bound = m == 0 ? kLargestMatchDistance
                                        : kLargestTurnedDistance;
          const Hot a = rf.hot(i);
          const uint32_t* columns = passed;
          size_t count;
          if (job.aspectsFollowTranspose) {
            columns = lumaPassed[m];
            count = lumaCount[m];
          } else {
            count = Isa::gatherPassing(cf, a, j0, c1, passed);
          }
          const Cold& ca = rf.cold()[i];
          const Blocks& ba = rf.blocks()[i];
          const Cold* cold = cf.cold();
          const Blocks* blocks = cf.blocks();
          for (size_t k = 0; k < count; ++k) {
            const size_t j = columns[k];
            const Hot b = cf.hot(j);
            if (!mayMatch<Isa>(a, ca, ba, b, cold[j], blocks[j])) continue;
            const uint32_t d = distanceAfterFirstTests<Isa>(a, ca, ba, b, cold[j], blocks[j]);
            if (d <= bound && d < best[j - j0]) best[j - j0] = static_cast<uint8_t>(d);
          }
        }
        const uint64_t rowTag = static_cast<uint64_t>(i - i0) << 32;
        for (size_t j = j0; j < c1; ++j)
          if (best[j - j0] != kNoMatch)
            scratch.push_back(rowTag | (static_cast<uint64_t>(j) << kDistanceBits) | best[j - j0]);
      }
    }
  }
  storeTileHits(scratch, i0, i1, job.rowHits, job.tileHits[tile]);
  if (job.tilePairs) job.tilePairs[tile] = pairs;
}

}  // namespace vesko::pair_kernels
