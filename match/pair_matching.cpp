// The all-pairs pass on several threads. Workers scan tiles of rows of the
// pair triangle and keep the hits of each tile in (row, column) order; the
// hits are then turned into every record's map so that each map comes out in
// the order the one-pair-after-the-other pass gives it: ascending distance,
// equal distances by ascending partner position. The scan itself is one of
// the kernels of match/pair_kernels.h, chosen for the processor.
#include "match/pair_matching.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "match/pair_kernels.h"
#include "signature/orientations.h"

namespace vesko {

namespace pair_kernels {

bool aspectsFollowTranspose(const PairScanFields* const fields[kOrientations]) {
  const size_t n = fields[0]->size();
  for (unsigned o = 1; o < kOrientations; ++o) {
    const PairScanFields& f = *fields[o];
    const PairScanFields& like = *fields[(o & kTranspose) ? kTranspose : 0];
    for (size_t k = 0; k < n; ++k)
      if (f.aspectWH()[k] != like.aspectWH()[k] || f.aspectHW()[k] != like.aspectHW()[k])
        return false;
  }
  return true;
}

}  // namespace pair_kernels

namespace {

using pair_kernels::kDistanceBits;
using pair_kernels::kMaxPackedRecords;
using pair_kernels::kTileRows;
using pair_kernels::OrientedScanJob;
using pair_kernels::OrientedScanTile;
using pair_kernels::ScanJob;
using pair_kernels::ScanTile;
using Kernel = PairScanFields::Kernel;

// Least work (pairs to measure, entries to order) worth a thread of its own.
constexpr size_t kPairsPerWorker = 32768;

ScanTile scanTileFor(Kernel kernel) {
#if defined(__x86_64__)
  switch (kernel) {
    case Kernel::avx2: return pair_kernels::scanTileAvx2;
    case Kernel::sse2Popcnt: return pair_kernels::scanTileSse2Popcnt;
    case Kernel::sse2: return pair_kernels::scanTileSse2;
    case Kernel::portable: break;
  }
#else
  (void)kernel;  // the portable kernel is the only one here
#endif
  return pair_kernels::scanTilePortable;
}

OrientedScanTile orientedScanTileFor(Kernel kernel) {
#if defined(__x86_64__)
  switch (kernel) {
    case Kernel::avx2: return pair_kernels::scanTileOrientedAvx2;
    case Kernel::sse2Popcnt: return pair_kernels::scanTileOrientedSse2Popcnt;
    case Kernel::sse2: return pair_kernels::scanTileOrientedSse2;
    case Kernel::portable: break;
  }
#else
  (void)kernel;  // the portable kernel is the only one here
#endif
  return pair_kernels::scanTileOrientedPortable;
}

inline uint32_t hitColumn(uint32_t h) { return h >> kDistanceBits; }
inline uint32_t hitDistance(uint32_t h) { return h & ((1u << kDistanceBits) - 1); }

// Puts a record's entries, which stand by ascending partner position, into
// map order (stable by distance), counts them by class and hands them to the
// record's map.
void finishRecord(ImageSignature& record, std::vector<MatchEntry>& entries,
                  std::vector<MatchEntry>& scratch) {
  uint32_t perDistance[kLargestMatchDistance + 2] = {};
  bool sorted = true;
  for (size_t k = 0; k < entries.size(); ++k) {
    ++perDistance[entries[k].distance + 1];
    if (k > 0 && entries[k].distance < entries[k - 1].distance) sorted = false;
  }
  for (uint32_t d = 0; d <= kLargestMatchDistance; ++d) record.addClassCount(d, perDistance[d + 1]);
  if (!sorted) {
    for (uint32_t d = 1; d <= kLargestMatchDistance + 1; ++d) perDistance[d] += perDistance[d - 1];
    scratch.resize(entries.size());
    for (const MatchEntry& e : entries) scratch[perDistance[e.distance]++] = e;
    entries.swap(scratch);
    scratch.clear();
  }
  record.matches.assignSorted(std::move(entries));
}

// Rows per tile: enough tiles that every worker gets several.
size_t tileRowsFor(size_t n, unsigned workers) {
  size_t tileRows = kTileRows;
  while (tileRows > 1 && (n + tileRows - 1) / tileRows < size_t{8} * workers) tileRows /= 2;
  return tileRows;
}

// Runs scanOne(tile, scratch) for every tile, handed out in ascending order
// (the long rows first), on as many of `workers` as the work is worth;
// `comparisonsPerPair` is how many distances each pair costs.
template <typename ScanOne>
void scanAllTiles(size_t n, size_t tiles, unsigned workers, size_t comparisonsPerPair,
                  ScanOne&& scanOne) {
  // A thread costs far more to start than a few thousand pairs to measure.
  const size_t pairs = n * (n - 1) / 2 * comparisonsPerPair;
  const unsigned scanWorkers = static_cast<unsigned>(
      std::min<size_t>({workers, tiles, 1 + pairs / kPairsPerWorker}));
  std::atomic<size_t> nextTile{0};
  runOnWorkers(scanWorkers, [&](unsigned) {
    std::vector<uint64_t> scratch;
    for (size_t t; (t = nextTile.fetch_add(1, std::memory_order_relaxed)) < tiles;)
      scanOne(t, scratch);
  });
}

// Steps 2 and 3 of the pass: the hits of every tile, found by the scan,
// into every record's map and counters.
void spreadHits(const std::vector<ImageSignature*>& v, unsigned workers, size_t tileRows,
                std::vector<uint32_t>& rowHits, std::vector<std::vector<uint32_t>>& tileHits) {
  const size_t n = v.size();
  const size_t tiles = tileHits.size();

  // Walks the hits in (row, column) order: the order in which the one-pair
  // pass meets them.
  auto forEachHit = [&](auto&& visit, bool releaseTiles) {
    for (size_t t = 0; t < tiles; ++t) {
      const uint32_t* h = tileHits[t].data();
      const size_t i1 = std::min(n, (t + 1) * tileRows);
      for (size_t i = t * tileRows; i < i1; ++i)
        for (const uint32_t* end = h + rowHits[i]; h != end; ++h)
          visit(i, size_t{hitColumn(*h)}, hitDistance(*h));
      if (releaseTiles) std::vector<uint32_t>().swap(tileHits[t]);
    }
  };

  // 2. Every record's entries by ascending partner position: first the
  // partners before it (it is their column), then those after it (its row).
  // Walking the hits in row order appends them in exactly that order. The
  // storage is reserved, not filled, so memory is taken as entries arrive
  // while the tiles of hits already walked are given back.
  std::vector<uint32_t> columnHits(n, 0);
  forEachHit([&columnHits](size_t, size_t j, uint32_t) { ++columnHits[j]; }, false);
  std::vector<std::vector<MatchEntry>> entries(n);
  for (size_t k = 0; k < n; ++k) entries[k].reserve(size_t{columnHits[k]} + rowHits[k]);
  std::vector<uint32_t>().swap(columnHits);
  forEachHit([&](size_t i, size_t j, uint32_t d) {
    entries[i].push_back({d, v[j]});
    entries[j].push_back({d, v[i]});
  }, true);

  // 3. Map order and counters, record by record.
  std::atomic<size_t> nextRecord{0};
  constexpr size_t kRecordsPerStep = 256;
  size_t entryCount = 0;
  for (const std::vector<MatchEntry>& e : entries) entryCount += e.size();
  const unsigned finishWorkers = static_cast<unsigned>(
      std::min<size_t>(workers, 1 + entryCount / kPairsPerWorker));
  runOnWorkers(finishWorkers, [&](unsigned) {
    std::vector<MatchEntry> scratch;
    for (size_t k0; (k0 = nextRecord.fetch_add(kRecordsPerStep, std::memory_order_relaxed)) < n;) {
      const size_t k1 = std::min(n, k0 + kRecordsPerStep);
      for (size_t k = k0; k < k1; ++k) finishRecord(*v[k], entries[k], scratch);
    }
  });
}

// The whole pass: where a packed hit could not name the records, the plain
// pass over `distance`; otherwise `scanTiles(workers, tileRows, rowHits,
// tileHits)` scans every tile (its copies of the fields are given back when
// it returns), and the hits go into every record's map.
template <typename Distance, typename ScanTiles>
void matchAllPairsTiled(const std::vector<ImageSignature*>& v, unsigned workers, Distance&& distance,
                        ScanTiles&& scanTiles) {
  const size_t n = v.size();
  if (n < 2) return;
  if (n >= kMaxPackedRecords) {
    // Beyond what a packed hit can name; such a pass could not end anyway.
    matchAllPairsWith(v, distance);
    return;
  }
  workers = workerCount(workers);
  const size_t tileRows = tileRowsFor(n, workers);
  const size_t tiles = (n + tileRows - 1) / tileRows;
  std::vector<uint32_t> rowHits(n, 0);
  std::vector<std::vector<uint32_t>> tileHits(tiles);
  scanTiles(workers, tileRows, rowHits, tileHits);
  spreadHits(v, workers, tileRows, rowHits, tileHits);
}

}  // namespace

void matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers) {
  matchAllPairsParallel(v, workers, PairScanFields::fastestKernel());
}

void matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers,
                           PairScanFields::Kernel kernel) {
  matchAllPairsTiled(
      v, workers, [](const ImageSignature& a, const ImageSignature& b) { return a.distanceTo(b); },
      [&](unsigned scanWorkers, size_t tileRows, std::vector<uint32_t>& rowHits,
          std::vector<std::vector<uint32_t>>& tileHits) {
        const PairScanFields fields(v, scanWorkers);
        const ScanJob job{fields, tileRows, rowHits, tileHits};
        const ScanTile scanTile = scanTileFor(kernel);
        scanAllTiles(v.size(), tileHits.size(), scanWorkers, 1,
                     [&](size_t t, std::vector<uint64_t>& scratch) { scanTile(job, t, scratch); });
      });
}

void matchAllPairsOrientedParallel(const std::vector<ImageSignature*>& v, unsigned workers) {
  matchAllPairsOrientedParallel(v, workers, PairScanFields::fastestKernel());
}

void matchAllPairsOrientedParallel(const std::vector<ImageSignature*>& v, unsigned workers,
                                   PairScanFields::Kernel kernel) {
  matchAllPairsTiled(
      v, workers,
      [](const ImageSignature& a, const ImageSignature& b) {
        return orientedDistance(a, b, kLargestTurnedDistance);
      },
      [&](unsigned scanWorkers, size_t tileRows, std::vector<uint32_t>& rowHits,
          std::vector<std::vector<uint32_t>>& tileHits) {
        std::vector<std::unique_ptr<PairScanFields>> fields;
        for (unsigned o = 0; o < kOrientations; ++o)
          fields.push_back(std::make_unique<PairScanFields>(v, o, scanWorkers));
        OrientedScanJob job{{}, tileRows, rowHits, tileHits};
        for (unsigned o = 0; o < kOrientations; ++o) job.fields[o] = fields[o].get();
        job.aspectsFollowTranspose = pair_kernels::aspectsFollowTranspose(job.fields);
        // The scan reads the copies alone: the records' own copies of their
        // other orientations are not needed any more.
        for (ImageSignature* record : v) std::vector<OrientedFields>().swap(record->turned);
        const OrientedScanTile scanTile = orientedScanTileFor(kernel);
        scanAllTiles(v.size(), tileHits.size(), scanWorkers, 2 * kOrientations - 1,
                     [&](size_t t, std::vector<uint64_t>& scratch) { scanTile(job, t, scratch); });
      });
}

}  // namespace vesko
