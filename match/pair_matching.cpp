// The all-pairs pass on several threads. Workers scan tiles of rows of the
// pair triangle and keep the hits of each tile in (row, column) order; the
// hits are then turned into every record's map so that each map comes out in
// the order the one-pair-after-the-other pass gives it: ascending distance,
// equal distances by ascending partner position.
#include "match/pair_matching.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace vesko {

namespace {

// On x86 the popcnt instruction is not part of the base instruction set:
// the kernels that use it are compiled for it and chosen at run time.
#if defined(__x86_64__) || defined(__i386__)
#define VESKO_POPCNT_TARGET __attribute__((target("popcnt")))
#else
#define VESKO_POPCNT_TARGET
#endif

inline uint32_t swarPopcount(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// With kHardware the builtin becomes the popcnt instruction once this is
// inlined into a function compiled for that instruction.
template <bool kHardware>
[[gnu::always_inline]] inline uint32_t bitCount(uint64_t x) {
  if constexpr (kHardware)
    return static_cast<uint32_t>(__builtin_popcountll(x));
  else
    return swarPopcount(x);
}

// The early tests of the distance (isUnrelatedPair) on the copied fields:
// true when the pair is unrelated.
template <bool kHardware>
[[gnu::always_inline]] inline bool unrelated(const PairScanFields::Hot& a,
                                             const PairScanFields::Hot& b,
                                             const PairScanFields::Cold& ca,
                                             const PairScanFields::Cold* coldB) {
  // |d| >= 250 exactly when d + 249 lies outside 0..498; the 64-bit
  // difference cannot overflow.
  // The first three tests are combined without branches: nearly every pair
  // fails one of them, and which one varies from pair to pair.
  const uint64_t wh = static_cast<uint64_t>(int64_t{a.aspectWH} - b.aspectWH + 249);
  const uint64_t hw = static_cast<uint64_t>(int64_t{a.aspectHW} - b.aspectHW + 249);
  const uint64_t lumaDiff = a.lumaMask ^ b.lumaMask;
  if ((wh > 498) | (hw > 498) | (bitCount<kHardware>(lumaDiff) > 24)) return true;
  const uint64_t keep = ~lumaDiff;
  const PairScanFields::Cold& cb = *coldB;
  if (bitCount<kHardware>((ca.fineMask ^ cb.fineMask) & keep) >= 40) return true;
  const uint64_t cell = (ca.cellTL ^ cb.cellTL) | (ca.cellTR ^ cb.cellTR) |
                        (ca.cellBL ^ cb.cellBL) | (ca.cellBR ^ cb.cellBR);
  return bitCount<kHardware>(cell & keep) >= 40;
}

VESKO_POPCNT_TARGET bool unrelatedHardware(const PairScanFields& f, size_t i, size_t j) {
  return unrelated<true>(f.hot()[i], f.hot()[j], f.cold()[i], f.cold() + j);
}

bool unrelatedGeneric(const PairScanFields& f, size_t i, size_t j) {
  return unrelated<false>(f.hot()[i], f.hot()[j], f.cold()[i], f.cold() + j);
}

// A hit is stored as (column << 5) | distance: distances are at most 24.
constexpr unsigned kDistanceBits = 5;
constexpr size_t kMaxPackedRecords = size_t{1} << (32 - kDistanceBits);
// Rows per tile (at most 64) and columns per chunk: one chunk of the hot
// array (16 bytes a record) stays in the first-level cache while every row
// of the tile runs over it.
constexpr size_t kTileRows = 64;
constexpr size_t kChunkColumns = 2048;
// Least work (pairs to measure, entries to order) worth a thread of its own.
constexpr size_t kPairsPerWorker = 32768;

struct ScanJob {
  const PairScanFields& fields;
  size_t tileRows;
  std::vector<uint32_t>& rowHits;                // hits per row
  std::vector<std::vector<uint32_t>>& tileHits;  // per tile, packed, in (row, column) order
};

template <bool kHardware>
[[gnu::always_inline]] inline void scanTileImpl(const ScanJob& job, size_t tile,
                                                std::vector<uint64_t>& scratch) {
  const PairScanFields& f = job.fields;
  const size_t n = f.size();
  const size_t i0 = tile * job.tileRows;
  const size_t i1 = std::min(n, i0 + job.tileRows);
  const PairScanFields::Hot* hot = f.hot();
  const PairScanFields::Cold* cold = f.cold();
  const std::vector<ImageSignature*>& v = f.records();

  // Chunk outer, row inner: each row's hits still arrive by ascending column,
  // interleaved with the other rows' hits; sorted by row below.
  scratch.clear();
  for (size_t c0 = i0 + 1; c0 < n; c0 += kChunkColumns) {
    const size_t c1 = std::min(n, c0 + kChunkColumns);
    for (size_t i = i0; i < i1; ++i) {
      const PairScanFields::Hot a = hot[i];
      const PairScanFields::Cold& ca = cold[i];
      const uint64_t rowTag = static_cast<uint64_t>(i - i0) << 32;
      for (size_t j = std::max(i + 1, c0); j < c1; ++j) {
        if (unrelated<kHardware>(a, hot[j], ca, cold + j)) continue;
        const uint32_t d = v[i]->distanceTo(*v[j]);
        if (d <= kLargestMatchDistance)
          scratch.push_back(rowTag | (static_cast<uint64_t>(j) << kDistanceBits) | d);
      }
    }
  }

  // Stable counting sort by row.
  uint32_t start[kTileRows + 1] = {};
  for (uint64_t h : scratch) ++start[(h >> 32) + 1];
  for (size_t r = 0; r < i1 - i0; ++r) {
    job.rowHits[i0 + r] = start[r + 1];
    start[r + 1] += start[r];
  }
  std::vector<uint32_t>& out = job.tileHits[tile];
  out.resize(scratch.size());
  for (uint64_t h : scratch) out[start[h >> 32]++] = static_cast<uint32_t>(h);
}

VESKO_POPCNT_TARGET void scanTileHardware(const ScanJob& job, size_t tile,
                                          std::vector<uint64_t>& scratch) {
  scanTileImpl<true>(job, tile, scratch);
}

void scanTileGeneric(const ScanJob& job, size_t tile, std::vector<uint64_t>& scratch) {
  scanTileImpl<false>(job, tile, scratch);
}

// Runs work(worker) on up to `workers` threads, worker 0 being the calling
// thread. The work is handed out through shared counters, so threads that
// cannot be started only mean fewer hands. An exception from any worker is
// rethrown here once all have finished, as the one-thread pass would throw it.
template <typename Work>
void runOnWorkers(unsigned workers, Work&& work) {
  std::exception_ptr failure;
  std::mutex failureLock;
  auto guarded = [&work, &failure, &failureLock](unsigned w) {
    try {
      work(w);
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(workers - 1);
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(guarded, w);
  } catch (const std::system_error&) {
    // No more threads to be had: carry on with those that run.
  } catch (const std::bad_alloc&) {
  }
  guarded(0u);
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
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
  uint32_t same = 0, near = 0, weak = 0;
  for (uint32_t d = 0; d <= kLargestMatchDistance; ++d) {
    const uint32_t count = perDistance[d + 1];
    if (d <= 6) same += count;
    else if (d <= 20) near += count;
    else weak += count;
  }
  if (!sorted) {
    for (uint32_t d = 1; d <= kLargestMatchDistance + 1; ++d) perDistance[d] += perDistance[d - 1];
    scratch.resize(entries.size());
    for (const MatchEntry& e : entries) scratch[perDistance[e.distance]++] = e;
    entries.swap(scratch);
    scratch.clear();
  }
  record.sameCount += same;
  record.nearCount += near;
  record.weakCount += weak;
  record.matches.assignSorted(std::move(entries));
}

}  // namespace

PairScanFields::PairScanFields(const std::vector<ImageSignature*>& records) : records_(records) {
  hot_.resize(records.size());
  cold_.resize(records.size());
  for (size_t k = 0; k < records.size(); ++k) {
    const ImageSignature& r = *records[k];
    hot_[k] = {r.aspectWH, r.aspectHW, r.lumaMask};
    cold_[k] = {r.lumaFineMask, r.cellMaskTL, r.cellMaskTR, r.cellMaskBL, r.cellMaskBR};
  }
}

bool PairScanFields::hasHardwarePopcount() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool supported = __builtin_cpu_supports("popcnt");
  return supported;
#else
  return true;
#endif
}

uint32_t PairScanFields::distance(size_t i, size_t j, bool hardwarePopcount) const {
  const bool ruledOut = hardwarePopcount ? unrelatedHardware(*this, i, j)
                                         : unrelatedGeneric(*this, i, j);
  return ruledOut ? kUnrelatedDistance : records_[i]->distanceTo(*records_[j]);
}

unsigned matchingWorkers(unsigned workers) {
  if (workers == 0) workers = std::thread::hardware_concurrency();
  return std::max(1u, workers);
}

void matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers) {
  const size_t n = v.size();
  if (n < 2) return;
  if (n >= kMaxPackedRecords) {
    // Beyond what a packed hit can name; such a pass could not end anyway.
    matchAllPairsWith(v, [](const ImageSignature& a, const ImageSignature& b) {
      return a.distanceTo(b);
    });
    return;
  }
  workers = matchingWorkers(workers);

  // 1. Scan: tiles of rows handed out in ascending order (the long rows
  // first). Enough tiles that every worker gets several.
  const PairScanFields fields(v);
  size_t tileRows = kTileRows;
  while (tileRows > 1 && (n + tileRows - 1) / tileRows < size_t{8} * workers) tileRows /= 2;
  const size_t tiles = (n + tileRows - 1) / tileRows;
  std::vector<uint32_t> rowHits(n, 0);
  std::vector<std::vector<uint32_t>> tileHits(tiles);
  const ScanJob job{fields, tileRows, rowHits, tileHits};
  const bool hardware = PairScanFields::hasHardwarePopcount();
  // A thread costs far more to start than a few thousand pairs to measure.
  const size_t pairs = n * (n - 1) / 2;
  const unsigned scanWorkers = static_cast<unsigned>(
      std::min<size_t>({workers, tiles, 1 + pairs / kPairsPerWorker}));
  std::atomic<size_t> nextTile{0};
  runOnWorkers(scanWorkers, [&](unsigned) {
    std::vector<uint64_t> scratch;
    for (size_t t; (t = nextTile.fetch_add(1, std::memory_order_relaxed)) < tiles;) {
      if (hardware) scanTileHardware(job, t, scratch);
      else scanTileGeneric(job, t, scratch);
    }
  });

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

  // A second pass over the same records adds to what they hold already:
  // record match by match exactly as the one-pair pass would.
  const bool fresh = std::all_of(v.begin(), v.end(), [](const ImageSignature* r) {
    return r->matches.empty();
  });
  if (!fresh) {
    forEachHit([&v](size_t i, size_t j, uint32_t d) {
      v[i]->recordMatch(d, v[j]);
      v[j]->recordMatch(d, v[i]);
    }, true);
    return;
  }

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

}  // namespace vesko
