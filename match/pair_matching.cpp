// The all-pairs pass on several threads. Workers scan tiles of rows of the
// pair triangle and keep the hits of each tile in (row, column) order; the
// hits are then turned into every record's map so that each map comes out in
// the order the one-pair-after-the-other pass gives it: ascending distance,
// equal distances by ascending partner position. The scan itself is one of
// the kernels of match/pair_kernels.h, chosen for the processor. It walks
// the records by part (the other files, then reference files; settled
// records after the others of their kind) and within each part by a shape
// key, and gives each row only the ranges of columns that it needs
// measuring against and that the key does not rule out
// (match/scan_pruning.h); its hits, with the known ones, are put back into
// the given order first, so the maps do not depend on the scan order.
#include "match/pair_matching.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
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

// The order the scan walks and the columns each row meets. Without keys,
// reference files or settled records, the records as given, every row
// against every column after it. Otherwise the records in the parts and key
// order of match/scan_pruning.h: the other files are the rows, each row
// meets only the columns of the parts it needs measuring against and,
// with keys, of those only the columns whose key lies within kShapeKeyGap
// of its own (or of its second value, ScanKeys). Every pair left out fails
// the aspect test, is a pair of two reference files or is known; so the
// hits, put back into the given order before they reach the maps, are
// those of the whole triangle.
struct ScanOrder {
  std::vector<ImageSignature*> permuted;  // empty when the records keep their order
  PairScanPlan plan;                      // the scan positions and ranges, when permuted
  size_t rows = 0;                        // the records scanned as rows: the first `rows`
  uint64_t pairs = 0;                     // the pairs the rows meet
  pair_kernels::ColumnRanges ranges;      // over plan's ranges, when permuted

  const std::vector<ImageSignature*>& records(const std::vector<ImageSignature*>& given) const {
    return permuted.empty() ? given : permuted;
  }
  const pair_kernels::ColumnRanges* columnRanges() const {
    return permuted.empty() ? nullptr : &ranges;
  }
};

// The pairs a scan of n records meets when only the first `rows` of them are
// rows: each row i against the columns after it.
uint64_t pairsOfRows(uint64_t n, uint64_t rows) { return rows * (n - 1) - rows * (rows - 1) / 2; }

// The keys of a scan order (match/scan_pruning.h): none, one per record,
// or one per record with a second value each row is also near.
struct ScanKeys {
  std::vector<int32_t> keys;
  std::vector<int32_t> alsoNear;
};

ScanOrder scanOrderOf(const std::vector<ImageSignature*>& v, const ScanKeys& scanKeys,
                      const KnownPairs* known) {
  const std::vector<int32_t>& keys = scanKeys.keys;
  const size_t n = v.size();
  ScanOrder order;
  std::vector<uint8_t> parts(n, 0);
  bool partsGiven = false;
  for (size_t k = 0; k < n; ++k) {
    parts[k] = static_cast<uint8_t>((v[k]->isReference ? kReferencePart : 0) |
                                    (known && known->isSettled(k) ? kSettledPart : 0));
    partsGiven |= parts[k] != 0;
  }
  if (keys.empty() && !partsGiven) {
    order.rows = n;
    order.pairs = pairsOfRows(n, n);
    return order;
  }
  order.plan = planPairScan(parts, keys, kShapeKeyGap, scanKeys.alsoNear);
  std::vector<uint8_t>().swap(parts);
  order.permuted.reserve(n);
  for (const uint32_t k : order.plan.position) order.permuted.push_back(v[k]);
  order.rows = order.plan.rows;
  for (size_t r = 0; r < order.plan.begin.size(); ++r)
    order.pairs += order.plan.end[r] - order.plan.begin[r];
  order.ranges = {order.plan.rangeCount, order.plan.rows, order.plan.begin.data(),
                  order.plan.end.data()};
  return order;
}

// The known hits the scan does not measure (those of two settled records
// but for two reference files), as hitsToGivenOrder takes them.
std::vector<uint64_t> knownHitsOf(const std::vector<ImageSignature*>& v, const KnownPairs* known) {
  std::vector<uint64_t> hits;
  if (!known) return hits;
  for (const KnownPairs::Hit& h : known->hits) {
    if (h.first >= h.second || h.second >= v.size() || h.distance > kLargestMatchDistance)
      continue;
    if (!known->isSettled(h.first) || !known->isSettled(h.second)) continue;
    if (v[h.first]->isReference && v[h.second]->isReference) continue;
    hits.push_back(uint64_t{h.first} << 32 | h.second << kDistanceBits | h.distance);
  }
  // Given in order, as KnownPairs holds them; one pass to be sure.
  if (!std::is_sorted(hits.begin(), hits.end())) std::sort(hits.begin(), hits.end());
  return hits;
}

// The hits of a scan over a permuted order (tiles of `scanTileRows` rows),
// put back into the given order: every pair as (lower position, higher
// position), in (row, column) order of those positions, in tiles of
// `tileRows` rows, as a scan over the given order would have stored them.
// `hits` holds the known hits (row << 32 | packed hit, in the given order)
// that join them, ascending.
void hitsToGivenOrder(const std::vector<uint32_t>& position, size_t scanTileRows, size_t rows,
                      size_t tileRows, std::vector<uint32_t>& rowHits,
                      std::vector<std::vector<uint32_t>>& tileHits, std::vector<uint64_t> hits) {
  const size_t n = rowHits.size();
  size_t scanned = 0;
  for (size_t t = 0; t < tileHits.size(); ++t) scanned += tileHits[t].size();
  hits.reserve(hits.size() + scanned);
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
  // Only the scanned hits need sorting: the known ones are in order
  // already, and a re-run has far more of them.
  const auto scannedBegin = hits.end() - static_cast<ptrdiff_t>(scanned);
  std::sort(scannedBegin, hits.end());
  std::inplace_merge(hits.begin(), scannedBegin, hits.end());
  std::fill(rowHits.begin(), rowHits.end(), 0u);
  tileHits.assign((n + tileRows - 1) / tileRows, {});
  for (const uint64_t h : hits) {
    const size_t row = static_cast<size_t>(h >> 32);
    ++rowHits[row];
    tileHits[row / tileRows].push_back(static_cast<uint32_t>(h));
  }
}

// Whether the environment asks every pass of this run to scan every pair
// its parts call for, with no key pruning (VESKO_SCAN_WHOLE=1): a switch for
// benches, so that they compare one binary with and without the pruning.
bool scanWholeRequested() {
  static const bool whole = [] {
    const char* value = std::getenv("VESKO_SCAN_WHOLE");
    return value && std::strcmp(value, "1") == 0;
  }();
  return whole;
}

// The whole pass: where a packed hit could not name the records, the plain
// pass over `distance`; otherwise `scanTiles(records, rows, workers,
// tileRows, rowHits, tileHits, tilePairs, ranges, pairs)` scans every tile
// of the first `rows` records of `records` (its copies of the fields are
// given back when it returns; ranges null or as ScanJob's, `pairs` the
// pairs they hold), and the hits, with the known ones, go into every
// record's map. `keyOf(records)` gives the ScanKeys of the scan order
// (scanOrderOf), or no keys for none. Returns the pairs measured.
template <typename KeyOf, typename Distance, typename ScanTiles>
uint64_t matchAllPairsTiled(const std::vector<ImageSignature*>& v, unsigned workers,
                            const KnownPairs* known, KeyOf&& keyOf, Distance&& distance,
                            ScanTiles&& scanTiles) {
  const size_t n = v.size();
  if (known && known->empty()) known = nullptr;
  if (n < 2) return 0;
  if (n >= kMaxPackedRecords) {
    // Beyond what a packed hit can name; such a pass could not end anyway.
    return known ? matchAllPairsKnownWith(v, *known, distance) : matchAllPairsWith(v, distance);
  }
  workers = workerCount(workers);
  const ScanOrder order = scanOrderOf(v, scanWholeRequested() ? ScanKeys() : keyOf(v), known);
  const size_t tileRows = tileRowsFor(order.rows, workers);
  const size_t tiles = (order.rows + tileRows - 1) / tileRows;
  std::vector<uint32_t> rowHits(n, 0);
  std::vector<std::vector<uint32_t>> tileHits(tiles);
  std::vector<uint64_t> tilePairs(tiles, 0);
  // Reference files alone, or every pair known: no pair to measure, and no
  // copy of the fields to make for the scan.
  if (tiles > 0 && order.pairs > 0)
    scanTiles(order.records(v), order.rows, workers, tileRows, rowHits, tileHits, tilePairs.data(),
              order.columnRanges(), order.pairs);
  size_t spreadTileRows = tileRows;
  if (!order.permuted.empty()) {
    spreadTileRows = kTileRows;
    hitsToGivenOrder(order.plan.position, tileRows, order.rows, spreadTileRows, rowHits, tileHits,
                     knownHitsOf(v, known));
  }
  spreadHits(v, workers, spreadTileRows, rowHits, tileHits);
  uint64_t measured = 0;
  for (const uint64_t p : tilePairs) measured += p;
  return measured;
}

uint64_t matchPlain(const std::vector<ImageSignature*>& v, unsigned workers,
                    PairScanFields::Kernel kernel, bool pruned, const KnownPairs* known) {
  return matchAllPairsTiled(
      v, workers, known,
      [pruned](const std::vector<ImageSignature*>& records) {
        ScanKeys keys;
        if (!pruned) return keys;
        keys.keys.reserve(records.size());
        for (const ImageSignature* r : records) keys.keys.push_back(shapeKey(*r));
        return keys;
      },
      [](const ImageSignature& a, const ImageSignature& b) { return a.distanceTo(b); },
      [&](const std::vector<ImageSignature*>& records, size_t rows, unsigned scanWorkers,
          size_t tileRows, std::vector<uint32_t>& rowHits,
          std::vector<std::vector<uint32_t>>& tileHits, uint64_t* tilePairs,
          const pair_kernels::ColumnRanges* ranges, uint64_t pairs) {
        const PairScanFields fields(records, scanWorkers);
        const ScanJob job{fields, tileRows, rowHits, tileHits, rows, tilePairs, ranges};
        const auto scanTile = pair_kernels::kernelSet(kernel).scanTile;
        scanAllTiles(pairs, tileHits.size(), scanWorkers, 1,
                     [&](size_t t, std::vector<uint64_t>& scratch) { scanTile(job, t, scratch); });
      });
}

uint64_t matchOriented(const std::vector<ImageSignature*>& v, unsigned workers,
                       PairScanFields::Kernel kernel, bool pruned, const KnownPairs* known) {
  const uint64_t measured = matchAllPairsTiled(
      v, workers, known,
      // Where every record's orientations keep its sides, aspectWH as the
      // key and aspectHW as the second value a row is near; otherwise,
      // where each record's orientations share it, the lesser aspect value
      // as the key; otherwise none, and the whole triangle is scanned.
      [pruned](const std::vector<ImageSignature*>& records) {
        ScanKeys keys;
        if (!pruned) return keys;
        bool sides = true;
        for (const ImageSignature* r : records) {
          if (!turnedShapeKeyHolds(*r)) return keys;
          sides = sides && turnsKeepSides(*r);
        }
        keys.keys.reserve(records.size());
        if (sides) {
          keys.alsoNear.reserve(records.size());
          for (const ImageSignature* r : records) {
            keys.keys.push_back(r->aspectWH);
            keys.alsoNear.push_back(r->aspectHW);
          }
        } else {
          for (const ImageSignature* r : records) keys.keys.push_back(turnedShapeKey(*r));
        }
        return keys;
      },
      [](const ImageSignature& a, const ImageSignature& b) {
        return orientedDistance(a, b, kLargestTurnedDistance);
      },
      [&](const std::vector<ImageSignature*>& records, size_t rows, unsigned scanWorkers,
          size_t tileRows, std::vector<uint32_t>& rowHits,
          std::vector<std::vector<uint32_t>>& tileHits, uint64_t* tilePairs,
          const pair_kernels::ColumnRanges* ranges, uint64_t pairs) {
        std::vector<std::unique_ptr<PairScanFields>> fields;
        for (unsigned o = 0; o < kOrientations; ++o)
          fields.push_back(std::make_unique<PairScanFields>(records, o, scanWorkers));
        OrientedScanJob job{{}, tileRows, rowHits, tileHits, rows, tilePairs};
        job.ranges = ranges;
        for (unsigned o = 0; o < kOrientations; ++o) job.fields[o] = fields[o].get();
        job.aspectsFollowTranspose = pair_kernels::aspectsFollowTranspose(job.fields);
        // The scan reads the copies alone: the records' own copies of their
        // other orientations are not needed any more.
        for (ImageSignature* record : v) std::vector<DistanceFields>().swap(record->turned);
        const auto scanTile = pair_kernels::kernelSet(kernel).scanTileOriented;
        scanAllTiles(pairs, tileHits.size(), scanWorkers, 2 * kOrientations - 1,
                     [&](size_t t, std::vector<uint64_t>& scratch) { scanTile(job, t, scratch); });
      });
  // Known pairs or not, the other orientations are read once and then
  // dropped.
  if (v.size() >= 2)
    for (ImageSignature* record : v) std::vector<DistanceFields>().swap(record->turned);
  return measured;
}

}  // namespace

uint64_t matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers) {
  return matchPlain(v, workers, PairScanFields::fastestKernel(), true, nullptr);
}

uint64_t matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers,
                               PairScanFields::Kernel kernel, bool pruned,
                               const KnownPairs* known) {
  return matchPlain(v, workers, kernel, pruned, known);
}

uint64_t matchAllPairsOrientedParallel(const std::vector<ImageSignature*>& v, unsigned workers) {
  return matchOriented(v, workers, PairScanFields::fastestKernel(), true, nullptr);
}

uint64_t matchAllPairsOrientedParallel(const std::vector<ImageSignature*>& v, unsigned workers,
                                       PairScanFields::Kernel kernel, bool pruned,
                                       const KnownPairs* known) {
  return matchOriented(v, workers, kernel, pruned, known);
}

}  // namespace vesko
