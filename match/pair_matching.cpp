// The all-pairs pass on several threads. Workers scan tiles of rows of the
// pair triangle and keep the hits of each tile in (row, column) order; the
// hits are then turned into every record's map so that each map comes out in
// the order the one-pair-after-the-other pass gives it: ascending distance,
// equal distances by ascending partner position. The scan itself is one of
// the kernels of match/pair_kernels.h, chosen for the processor. Without
// reference files it walks the records by a shape key and ends each row
// where the key rules out every further column (match/scan_pruning.h); its
// hits are put back into the given order first, so the maps do not depend
// on the scan order.
#include "match/pair_matching.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "match/pair_kernels.h"
#include "match/scan_pruning.h"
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
using pair_kernels::ScanJob;

// Least work (pairs to measure, entries to order) worth a thread of its own.
constexpr size_t kPairsPerWorker = 32768;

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

// The pairs a scan of n records meets when only the first `rows` of them are
// rows: each row i against the columns after it.
uint64_t pairsOfRows(uint64_t n, uint64_t rows) { return rows * (n - 1) - rows * (rows - 1) / 2; }

// Runs scanOne(tile, scratch) for every tile, handed out in ascending order
// (the long rows first), on as many of `workers` as the work is worth;
// `comparisonsPerPair` is how many distances each of the `pairsToScan`
// pairs costs.
template <typename ScanOne>
void scanAllTiles(uint64_t pairsToScan, size_t tiles, unsigned workers, size_t comparisonsPerPair,
                  ScanOne&& scanOne) {
  // A thread costs far more to start than a few thousand pairs to measure.
  const uint64_t pairs = pairsToScan * comparisonsPerPair;
  const unsigned scanWorkers = static_cast<unsigned>(
      std::min<uint64_t>({workers, tiles, 1 + pairs / kPairsPerWorker}));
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
      // A record without a match keeps its empty map and zero counters
      // untouched: with a large set of reference files most records are
      // such, and touching each would cost more than the scan.
      for (size_t k = k0; k < k1; ++k)
        if (!entries[k].empty()) finishRecord(*v[k], entries[k], scratch);
    }
  });
}

// The order the scan walks: the records as given or, when some of them are
// reference files, the other files first and the reference files after
// them (each part in the order given). Only the other files are rows, so
// the scan never meets a pair of two reference files.
struct ScanOrder {
  std::vector<ImageSignature*> permuted;  // empty when the records keep their order
  std::vector<uint32_t> position;         // position in the given order, per permuted record
  size_t rows = 0;                        // the records scanned as rows: the first `rows`
  // When not empty, per permuted record the end of the columns its row
  // scans (ScanJob::columnEnd).
  std::vector<uint32_t> columnEnd;

  const std::vector<ImageSignature*>& records(const std::vector<ImageSignature*>& given) const {
    return permuted.empty() ? given : permuted;
  }
};

// With shape keys (one per record, as match/scan_pruning.h defines them) and
// no reference file, the records by ascending key instead, each row scanned
// only up to the first column whose key is kShapeKeyGap or more above its
// own: every pair it leaves out fails the aspect test, so the hits are
// those of the whole triangle. The hits go back into the given order before
// they reach the maps, so the scan order changes nothing the pass gives.
ScanOrder scanOrderOf(const std::vector<ImageSignature*>& v, const std::vector<int32_t>& keys) {
  ScanOrder order;
  size_t references = 0;
  for (const ImageSignature* r : v) references += r->isReference != 0;
  order.rows = v.size() - references;
  if (!keys.empty() && references == 0) {
    order.position = orderByKey(keys);
    order.permuted.reserve(v.size());
    std::vector<int32_t> sortedKeys;
    sortedKeys.reserve(v.size());
    for (const uint32_t k : order.position) {
      order.permuted.push_back(v[k]);
      sortedKeys.push_back(keys[k]);
    }
    order.columnEnd = columnEndsWithin(sortedKeys, kShapeKeyGap);
    return order;
  }
  if (references == 0) return order;
  order.permuted.reserve(v.size());
  order.position.reserve(v.size());
  for (const bool referencePart : {false, true})
    for (size_t k = 0; k < v.size(); ++k)
      if ((v[k]->isReference != 0) == referencePart) {
        order.permuted.push_back(v[k]);
        order.position.push_back(static_cast<uint32_t>(k));
      }
  return order;
}

// The hits of a scan over a permuted order (tiles of `scanTileRows` rows),
// put back into the given order: every pair as (lower position, higher
// position), in (row, column) order of those positions, in tiles of
// `tileRows` rows, as a scan over the given order would have stored them.
void hitsToGivenOrder(const std::vector<uint32_t>& position, size_t scanTileRows, size_t rows,
                      size_t tileRows, std::vector<uint32_t>& rowHits,
                      std::vector<std::vector<uint32_t>>& tileHits) {
  const size_t n = rowHits.size();
  std::vector<uint64_t> hits;  // row << 32 | packed hit
  for (size_t t = 0; t < tileHits.size(); ++t) {
    const uint32_t* h = tileHits[t].data();
    const size_t i1 = std::min(rows, (t + 1) * scanTileRows);
    for (size_t i = t * scanTileRows; i < i1; ++i)
      for (const uint32_t* end = h + rowHits[i]; h != end; ++h) {
        const uint32_t a = position[i];
        const uint32_t b = position[hitColumn(*h)];
        const uint32_t row = std::min(a, b);
        const uint32_t column = std::max(a, b);
        hits.push_back(uint64_t{row} << 32 | column << kDistanceBits | hitDistance(*h));
      }
    std::vector<uint32_t>().swap(tileHits[t]);
  }
  std::sort(hits.begin(), hits.end());
  std::fill(rowHits.begin(), rowHits.end(), 0u);
  tileHits.assign((n + tileRows - 1) / tileRows, {});
  for (const uint64_t h : hits) {
    const size_t row = static_cast<size_t>(h >> 32);
    ++rowHits[row];
    tileHits[row / tileRows].push_back(static_cast<uint32_t>(h));
  }
}

// The whole pass: where a packed hit could not name the records, the plain
// pass over `distance`; otherwise `scanTiles(records, rows, workers,
// tileRows, rowHits, tileHits, tilePairs, columnEnd)` scans every tile of
// the first `rows` records of `records` (its copies of the fields are given
// back when it returns; columnEnd null or as ScanJob's), and the hits go
// into every record's map. `keyOf(record)` gives the shape key of the scan
// order (scanOrderOf), or null keys for none. Returns the pairs measured.
template <typename KeyOf, typename Distance, typename ScanTiles>
uint64_t matchAllPairsTiled(const std::vector<ImageSignature*>& v, unsigned workers,
                            KeyOf&& keyOf, Distance&& distance, ScanTiles&& scanTiles) {
  const size_t n = v.size();
  if (n < 2) return 0;
  if (n >= kMaxPackedRecords) {
    // Beyond what a packed hit can name; such a pass could not end anyway.
    return matchAllPairsWith(v, distance);
  }
  workers = workerCount(workers);
  const ScanOrder order = scanOrderOf(v, keyOf(v));
  const size_t tileRows = tileRowsFor(order.rows, workers);
  const size_t tiles = (order.rows + tileRows - 1) / tileRows;
  std::vector<uint32_t> rowHits(n, 0);
  std::vector<std::vector<uint32_t>> tileHits(tiles);
  std::vector<uint64_t> tilePairs(tiles, 0);
  // Reference files alone: no pair to measure.
  if (tiles > 0)
    scanTiles(order.records(v), order.rows, workers, tileRows, rowHits, tileHits, tilePairs.data(),
              order.columnEnd.empty() ? nullptr : order.columnEnd.data());
  size_t spreadTileRows = tileRows;
  if (!order.permuted.empty()) {
    spreadTileRows = kTileRows;
    hitsToGivenOrder(order.position, tileRows, order.rows, spreadTileRows, rowHits, tileHits);
  }
  spreadHits(v, workers, spreadTileRows, rowHits, tileHits);
  uint64_t measured = 0;
  for (const uint64_t p : tilePairs) measured += p;
  return measured;
}

}  // namespace

uint64_t matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers) {
  return matchAllPairsParallel(v, workers, PairScanFields::fastestKernel());
}

uint64_t matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers,
                               PairScanFields::Kernel kernel, bool pruned) {
  return matchAllPairsTiled(
      v, workers,
      [pruned](const std::vector<ImageSignature*>& records) {
        std::vector<int32_t> keys;
        if (!pruned) return keys;
        keys.reserve(records.size());
        for (const ImageSignature* r : records) keys.push_back(shapeKey(*r));
        return keys;
      },
      [](const ImageSignature& a, const ImageSignature& b) { return a.distanceTo(b); },
      [&](const std::vector<ImageSignature*>& records, size_t rows, unsigned scanWorkers,
          size_t tileRows, std::vector<uint32_t>& rowHits,
          std::vector<std::vector<uint32_t>>& tileHits, uint64_t* tilePairs,
          const uint32_t* columnEnd) {
        const PairScanFields fields(records, scanWorkers);
        const ScanJob job{fields, tileRows, rowHits, tileHits, rows, tilePairs, columnEnd};
        const auto scanTile = pair_kernels::kernelSet(kernel).scanTile;
        scanAllTiles(pairsOfRows(records.size(), rows), tileHits.size(), scanWorkers, 1,
                     [&](size_t t, std::vector<uint64_t>& scratch) { scanTile(job, t, scratch); });
      });
}

uint64_t matchAllPairsOrientedParallel(const std::vector<ImageSignature*>& v, unsigned workers) {
  return matchAllPairsOrientedParallel(v, workers, PairScanFields::fastestKernel());
}

uint64_t matchAllPairsOrientedParallel(const std::vector<ImageSignature*>& v, unsigned workers,
                                       PairScanFields::Kernel kernel, bool pruned) {
  return matchAllPairsTiled(
      v, workers,
      // The key of every orientation, where each record's orientations
      // share it; otherwise none, and the whole triangle is scanned.
      [pruned](const std::vector<ImageSignature*>& records) {
        std::vector<int32_t> keys;
        if (!pruned) return keys;
        for (const ImageSignature* r : records)
          if (!turnedShapeKeyHolds(*r)) return keys;
        keys.reserve(records.size());
        for (const ImageSignature* r : records) keys.push_back(turnedShapeKey(*r));
        return keys;
      },
      [](const ImageSignature& a, const ImageSignature& b) {
        return orientedDistance(a, b, kLargestTurnedDistance);
      },
      [&](const std::vector<ImageSignature*>& records, size_t rows, unsigned scanWorkers,
          size_t tileRows, std::vector<uint32_t>& rowHits,
          std::vector<std::vector<uint32_t>>& tileHits, uint64_t* tilePairs,
          const uint32_t* columnEnd) {
        std::vector<std::unique_ptr<PairScanFields>> fields;
        for (unsigned o = 0; o < kOrientations; ++o)
          fields.push_back(std::make_unique<PairScanFields>(records, o, scanWorkers));
        OrientedScanJob job{{}, tileRows, rowHits, tileHits, rows, tilePairs};
        job.columnEnd = columnEnd;
        for (unsigned o = 0; o < kOrientations; ++o) job.fields[o] = fields[o].get();
        job.aspectsFollowTranspose = pair_kernels::aspectsFollowTranspose(job.fields);
        // The scan reads the copies alone: the records' own copies of their
        // other orientations are not needed any more.
        for (ImageSignature* record : v) std::vector<DistanceFields>().swap(record->turned);
        const auto scanTile = pair_kernels::kernelSet(kernel).scanTileOriented;
        scanAllTiles(pairsOfRows(records.size(), rows), tileHits.size(), scanWorkers,
                     2 * kOrientations - 1,
                     [&](size_t t, std::vector<uint64_t>& scratch) { scanTile(job, t, scratch); });
      });
}

// Known pairs take the one-pair-after-the-other pass for now: its maps are
// the ones every pass must give.
uint64_t matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers,
                               PairScanFields::Kernel kernel, bool pruned,
                               const KnownPairs* known) {
  if (!known || known->empty()) return matchAllPairsParallel(v, workers, kernel, pruned);
  return matchAllPairsKnownWith(
      v, *known, [](const ImageSignature& a, const ImageSignature& b) { return a.distanceTo(b); });
}

uint64_t matchAllPairsOrientedParallel(const std::vector<ImageSignature*>& v, unsigned workers,
                                       PairScanFields::Kernel kernel, bool pruned,
                                       const KnownPairs* known) {
  if (!known || known->empty()) return matchAllPairsOrientedParallel(v, workers, kernel, pruned);
  const uint64_t measured = matchAllPairsKnownWith(v, *known, [](const ImageSignature& a, const ImageSignature& b) {
    return orientedDistance(a, b, kLargestTurnedDistance);
  });
  // As the scan does: the other orientations are read once and then dropped.
  for (ImageSignature* record : v) std::vector<DistanceFields>().swap(record->turned);
  return measured;
}

}  // namespace vesko
