// Matching microbenchmark.
//
//   match_bench pairs [N] [SEED]   N signatures (default 100000) with a
//       photo-library spread: all-pairs matching on one worker, then on all
//       cores; ns per pair, speed-up, and whether both passes recorded the
//       same maps and counters; then the pass on all cores over the whole
//       pair triangle and pruned by shape, their time ratio and agreement;
//       then the pass with the pairs among all records but 100 known (as a
//       store gives them), its time against the pruned pass and agreement.
//   match_bench zero [N]           N all-zero records (files that held no
//       picture; default 5000), all at distance 0 of each other: matching on
//       one worker and grouping, seconds.
//
// Prints key=value lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "match/image_list.h"
#include "match/pair_matching.h"
#include "signature/image_signature.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The requires expression asks whether matchAllPairs accepts an unsigned argument. A list without
// that overload yields false here instead of a compile error.
template <class List>
constexpr bool kHasWorkers = requires(List& list) { list.matchAllPairs(1u); };

// Matching on `workers` workers where the list offers the choice; without it
// the list's own pass (one thread) runs.
template <class List>
void matchOn(List& list, unsigned workers) {
  // The branch not taken is discarded at compile time, so a list that has just one of the two
  // overloads still compiles.
  if constexpr (kHasWorkers<List>)
    list.matchAllPairs(workers);
  else
    list.matchAllPairs();
}

// Linear congruential generator: the same seed gives the same sequence on every run, which keeps
// the generated pictures reproducible.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) { next(); }
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the top 31 bits, because the low bits of a generator modulo a power of two
    // repeat after short periods.
    return static_cast<uint32_t>(s >> 33);
  }
  // Both ends are included: range(-6, 6) takes the draw modulo 13 and adds -6. hi must not be
  // below lo; hi = lo - 1 would divide by zero.
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A small photo-like picture (the size a 1/8-scale decode of a camera
// picture shrinks to, divided by four): a smooth colour field brighter at the
// top, a few hard-edged shapes and grain. `shift` brightens a near copy,
// `grainSeed` varies its grain.
void drawScene(uint64_t seed, int w, int h, int shift, uint32_t grainSeed, std::vector<uint8_t>& rgb) {
  // Every property of the scene is drawn from this generator in a fixed order, while the grain has
  // its own state. Two calls with the same seed and size therefore differ only in shift and grain.
  // An extra draw would change everything drawn after it.
  Rng rng(seed);
  rgb.assign(static_cast<size_t>(w) * h * 3, 0);
  constexpr int GX = 5, GY = 4;
  int grid[GY][GX][3];
  const int tint[3] = {rng.range(-40, 40), rng.range(-40, 40), rng.range(-40, 40)};
  // Before the tint, the top row spans 100..227 and the bottom row 52..179. With the tint a value
  // can pass 255, so clamping waits until the pixel is written.
  for (int gy = 0; gy < GY; ++gy)
    for (int gx = 0; gx < GX; ++gx)
      for (int c = 0; c < 3; ++c) grid[gy][gx][c] = rng.range(0, 255) / 2 + 100 - gy * 16 + tint[c];
  struct Shape {
    int cx, cy, r, colour[3];
  };
  // Left uninitialised: only the first count entries are filled and read, and count is at most 6.
  Shape shapes[6];
  const int count = rng.range(2, 6);
  for (int k = 0; k < count; ++k) {
    shapes[k].cx = rng.range(0, w - 1);
    shapes[k].cy = rng.range(0, h - 1);
    shapes[k].r = rng.range(2, std::min(w, h) / 3);
    for (int& c : shapes[k].colour) c = rng.range(0, 255);
  }
  // Xorshift never leaves a zero state, and record 0 passes grain seed 0, so the lowest bit is
  // forced on.
  uint32_t noise = grainSeed | 1u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Grid position with 8 fraction bits; w and h must be above 1. For w = 128, x = 127 gives fx
      // = 1024, whose cell 4 is capped to 3. Then tx is 256 and the full weight falls on the last
      // grid column, with no read past it.
      const int fy = y * (GY - 1) * 256 / (h - 1), fx = x * (GX - 1) * 256 / (w - 1);
      const int gy = std::min(fy >> 8, GY - 2), gx = std::min(fx >> 8, GX - 2);
      const int ty = fy - gy * 256, tx = fx - gx * 256;
      int px[3];
      for (int c = 0; c < 3; ++c) {
        const int top = (grid[gy][gx][c] * (256 - tx) + grid[gy][gx + 1][c] * tx) >> 8;
        const int bottom = (grid[gy + 1][gx][c] * (256 - tx) + grid[gy + 1][gx + 1][c] * tx) >> 8;
        px[c] = (top * (256 - ty) + bottom * ty) >> 8;
      }
      // A later shape covers an earlier one, and its colour replaces the field outright, which
      // makes the hard edge.
      for (int k = 0; k < count; ++k) {
        const int dx = x - shapes[k].cx, dy = y - shapes[k].cy;
        if (dx * dx + dy * dy <= shapes[k].r * shapes[k].r) std::memcpy(px, shapes[k].colour, sizeof px);
      }
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      // Grain of -4..4 plus the shift, equal for all three channels, so it changes brightness
      // rather than hue.
      const int g = static_cast<int>(noise % 9) - 4 + shift;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      for (int c = 0; c < 3; ++c) p[c] = clamp8(px[c] + g);
    }
}

// Record i: its shape class (4:3, 3:4, 3:2, 16:9 as found in camera and
// phone libraries), and for one record in ten a near copy of an earlier one.
vesko::ImageSignature* makeRecord(uint64_t seed, uint32_t i, std::vector<uint8_t>& rgb) {
  // Seeded from the run's seed and i alone, so a record comes out the same whichever worker makes
  // it and in whatever order.
  Rng pick(seed * 7919u + i);
  uint32_t source = i;
  int shift = 0;
  // Record 0 has nothing earlier to copy, and the i > 0 test also keeps the modulo by i below from
  // dividing by zero.
  if (i > 0 && pick.next() % 10 == 0) {
    source = pick.next() % i;
    shift = pick.range(-6, 6);
  }
  // Seeded by source rather than i, so a near copy gets the same size as the scene it repeats. The
  // shape positions depend on that size.
  Rng shape(seed * 104729u + source);
  static const int kSizes[][2] = {{128, 96}, {96, 128}, {132, 88}, {136, 76}};
  const uint32_t roll = shape.next() % 100;
  // Shares of 55, 20, 15 and 10 percent; a roll of 80, for example, picks 132 x 88.
  const int* size = kSizes[roll < 55 ? 0 : roll < 75 ? 1 : roll < 90 ? 2 : 3];
  // The grain seed comes from i, not source, so a copy gets grain of its own. The product wraps
  // modulo 2^32.
  drawScene(seed * 1000003u + source, size[0], size[1], shift, i * 2654435761u, rgb);
  auto* record = new vesko::ImageSignature();
  record->computeSignature(rgb.data(), static_cast<uint32_t>(size[0]), static_cast<uint32_t>(size[1]), 3);
  // Undoes the 1/8 decode and the division by four: 128 x 96 stands for a 4096 x 3072 photo.
  record->jpegWidth = static_cast<uint32_t>(size[0]) * 32;
  record->jpegHeight = static_cast<uint32_t>(size[1]) * 32;
  record->fileSize = 4000000 + pick.next() % 2000000;
  return record;
}

// Holds copies of the entries, so the first pass's result outlives clearMatches.
struct Snapshot {
  std::vector<std::vector<vesko::MatchEntry>> maps;
  std::vector<uint32_t> counts;  // same, near, weak per record
};

Snapshot snapshot(const std::vector<vesko::ImageSignature*>& v) {
  Snapshot s;
  s.maps.reserve(v.size());
  for (const vesko::ImageSignature* r : v) {
    s.maps.emplace_back(r->matches.begin(), r->matches.end());
    s.counts.insert(s.counts.end(), {r->sameCount, r->nearCount, r->weakCount});
  }
  return s;
}

// Entries are compared in stored order, and partners by address. That works because both passes
// run over the same record objects.
bool sameResult(const Snapshot& a, const Snapshot& b) {
  if (a.counts != b.counts || a.maps.size() != b.maps.size()) return false;
  for (size_t i = 0; i < a.maps.size(); ++i) {
    if (a.maps[i].size() != b.maps[i].size()) return false;
    for (size_t k = 0; k < a.maps[i].size(); ++k)
      if (a.maps[i][k].distance != b.maps[i][k].distance || a.maps[i][k].partner != b.maps[i][k].partner)
        return false;
  }
  return true;
}

void clearMatches(const std::vector<vesko::ImageSignature*>& v) {
  for (vesko::ImageSignature* r : v) {
    r->matches.clear();
    r->sameCount = r->nearCount = r->weakCount = 0;
  }
}

int benchPairs(uint32_t n, uint64_t seed) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<vesko::ImageSignature*> records(n);
  {
    const Clock::time_point start = Clock::now();
    std::atomic<uint32_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < cores; ++t)
      pool.emplace_back([&] {
        std::vector<uint8_t> rgb;
        for (uint32_t i = next++; i < n; i = next++) records[i] = makeRecord(seed, i, rgb);
      });
    for (std::thread& t : pool) t.join();
    std::printf("signatures_seconds=%.3f\n", secondsSince(start));
  }
  vesko::ImageList list;
  for (vesko::ImageSignature* r : records) list.addRecord(r);
  if (!list.fillWorkingVector()) return 1;
  const std::vector<vesko::ImageSignature*>& v = list.workingVector;

  // How the set spreads: share of pairs that pass the early tests, from a
  // fixed sample of pairs.
  {
    Rng rng(seed + 17);
    const uint32_t samples = 2000000;
    uint32_t passed = 0;
    for (uint32_t k = 0; k < samples; ++k) {
      const uint32_t a = rng.next() % n, b = rng.next() % n;
      if (a != b && !vesko::isUnrelatedPair(*v[a], *v[b])) ++passed;
    }
    std::printf("early_test_pass_share=%.5f\n", static_cast<double>(passed) / samples);
  }

  const double pairs = static_cast<double>(n) * (n - 1) / 2;
  std::printf("signatures=%u\npairs=%.0f\ncores=%u\n", n, pairs, cores);

  Clock::time_point start = Clock::now();
  matchOn(list, 1);
  const double serial = secondsSince(start);
  const Snapshot reference = snapshot(v);
  uint64_t entries = 0;
  for (const auto& m : reference.maps) entries += m.size();
  std::printf("match_entries=%llu\n", static_cast<unsigned long long>(entries));
  std::printf("serial_seconds=%.3f\nserial_ns_per_pair=%.3f\n", serial, serial * 1e9 / pairs);

  if (!kHasWorkers<vesko::ImageList>) {
    std::printf("parallel=unavailable\n");
    return 0;
  }
  clearMatches(v);
  start = Clock::now();
  matchOn(list, 0);
  const double parallel = secondsSince(start);
  std::printf("parallel_seconds=%.3f\nparallel_ns_per_pair=%.3f\nspeedup=%.2f\n", parallel, parallel * 1e9 / pairs,
              serial / parallel);
  std::printf("parallel_same_as_serial=%s\n", sameResult(reference, snapshot(v)) ? "yes" : "NO");

  // The pass itself on all cores, over the whole triangle and with the
  // records ordered by shape and each row stopped where the shape test rules
  // the rest out: the ratio of the two times, and whether they agree.
  const vesko::PairScanFields::Kernel kernel = vesko::PairScanFields::fastestKernel();
  double seconds[2] = {};
  uint64_t measured[2] = {};
  Snapshot results[2];
  for (const bool pruned : {false, true}) {
    clearMatches(v);
    start = Clock::now();
    measured[pruned] = vesko::matchAllPairsParallel(v, 0, kernel, pruned);
    seconds[pruned] = secondsSince(start);
    results[pruned] = snapshot(v);
  }
  std::printf("whole_scan_seconds=%.3f\npruned_scan_seconds=%.3f\npruned_time_ratio=%.3f\n", seconds[0],
              seconds[1], seconds[1] / seconds[0]);
  std::printf("pruned_pair_share=%.4f\npruned_same_as_whole=%s\n",
              static_cast<double>(measured[1]) / static_cast<double>(measured[0]),
              sameResult(results[0], results[1]) ? "yes" : "NO");

  // A re-run that knows the pairs among all records but 100 (as a store
  // that holds them gives them): the pass with those known, against the
  // pruned pass above, and whether the maps agree.
  {
    vesko::KnownPairs known;
    known.settled.assign(n, 1);
    Rng rng(seed + 29);
    for (int k = 0; k < 100 && n > 0; ++k) known.settled[rng.next() % n] = 0;
    std::vector<std::pair<const vesko::ImageSignature*, uint32_t>> index;
    for (uint32_t k = 0; k < n; ++k) index.emplace_back(v[k], k);
    std::sort(index.begin(), index.end());
    auto positionOf = [&index](const vesko::ImageSignature* r) {
      return std::lower_bound(index.begin(), index.end(), std::make_pair(r, 0u))->second;
    };
    for (uint32_t i = 0; i < n; ++i)
      for (const vesko::MatchEntry& e : results[1].maps[i]) {
        const uint32_t j = positionOf(e.partner);
        if (i < j && known.settled[i] && known.settled[j]) known.hits.push_back({i, j, e.distance});
      }
    std::sort(known.hits.begin(), known.hits.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    clearMatches(v);
    start = Clock::now();
    const uint64_t knownMeasured = vesko::matchAllPairsParallel(v, 0, kernel, true, &known);
    const double knownSeconds = secondsSince(start);
    std::printf("known_scan_seconds=%.4f\nknown_time_ratio=%.4f\nknown_pairs_measured=%llu\n",
                knownSeconds, knownSeconds / seconds[1],
                static_cast<unsigned long long>(knownMeasured));
    std::printf("known_same_as_whole=%s\n", sameResult(results[1], snapshot(v)) ? "yes" : "NO");
  }
  return 0;
}

int benchZero(uint32_t n) {
  vesko::ImageList list;
  for (uint32_t i = 0; i < n; ++i) list.addRecord(new vesko::ImageSignature());
  if (!list.fillWorkingVector()) return 1;
  Clock::time_point start = Clock::now();
  matchOn(list, 1);
  const double match = secondsSince(start);
  start = Clock::now();
  list.buildGroups();
  const double group = secondsSince(start);
  uint64_t entries = 0;
  uint32_t groups = 0, members = 0;
  for (const vesko::ImageSignature* r : list.workingVector) {
    entries += r->matches.size();
    // The highest group number found, not a count of distinct groups.
    groups = std::max(groups, r->groupNo);
    members = std::max<uint32_t>(members, r->memberNo);
  }
  std::printf("records=%u\nmatch_entries=%llu\ngroups=%u\nlargest_member_no=%u\n", n,
              static_cast<unsigned long long>(entries), groups, members);
  std::printf("match_seconds=%.3f\ngroup_seconds=%.3f\ntotal_seconds=%.3f\n", match, group, match + group);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "pairs") == 0) {
    const uint32_t n = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 100000;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    // Text that isn't a number parses as 0 and ends here with status 2. One signature is refused
    // as well: it has no pairs, and the time per pair divides by their number.
    return n < 2 ? 2 : benchPairs(n, seed);
  }
  if (argc >= 2 && std::strcmp(argv[1], "zero") == 0) {
    const uint32_t n = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 5000;
    return n < 1 ? 2 : benchZero(n);
  }
  std::fprintf(stderr, "usage: match_bench pairs [N] [SEED] | zero [N]\n");
  return 2;
}
