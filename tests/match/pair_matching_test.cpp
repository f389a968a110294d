// The all-pairs pass: which pairs become matches, the class counters, the
// order of every map, and the threaded pass against the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "match/image_list.h"
#include "match/pair_kernels.h"
#include "match/pair_matching.h"
#include "boundary_records.h"
#include "match_fixtures.h"
#include "signature/distance_rules.h"
#include "signature/orientations.h"

namespace vesko {
namespace {

using test::GroupPic;
using test::Link;
using test::MatchGraph;

// (partner name, distance) in map order.
std::vector<std::pair<std::string, uint32_t>> mapOf(const ImageSignature& r) {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (const MatchEntry& e : r.matches) out.emplace_back(e.partner->path, e.distance);
  return out;
}

struct Counts {
  uint32_t same, near, weak;
  bool operator==(const Counts&) const = default;
};
Counts countsOf(const ImageSignature& r) { return {r.sameCount, r.nearCount, r.weakCount}; }

TEST(PairMatching, WhatIsRecordedAndHowItIsCounted) {
  struct Case {
    const char* what;
    std::vector<Link> links;
    // per picture A, B, C: its map and its counters
    std::vector<std::vector<std::pair<std::string, uint32_t>>> maps;
    std::vector<Counts> counts;
  };
  const Case cases[] = {
      {"identical pictures: one same match", {{"A", "B", 0}},
       {{{"B", 0}}, {{"A", 0}}, {}}, {{1, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
      {"24 is still recorded, as weak", {{"A", "C", 24}},
       {{{"C", 24}}, {}, {{"A", 24}}}, {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}}},
      {"25 and the unrelated value are not recorded",
       {{"A", "B", 25}, {"B", "C", kUnrelatedDistance}},
       {{}, {}, {}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"class bounds 6, 7, 20, 21", {{"A", "B", 6}, {"A", "C", 7}, {"B", "C", 20}},
       {{{"B", 6}, {"C", 7}}, {{"A", 6}, {"C", 20}}, {{"A", 7}, {"B", 20}}},
       {{1, 1, 0}, {1, 1, 0}, {0, 2, 0}}},
      {"X, Y, Z at 5, 15 and 22", {{"A", "B", 5}, {"A", "C", 15}, {"B", "C", 22}},
       {{{"B", 5}, {"C", 15}}, {{"A", 5}, {"C", 22}}, {{"A", 15}, {"B", 22}}},
       {{1, 1, 0}, {1, 0, 1}, {0, 1, 1}}},
      {"a partner at 3 found after one at 9 still comes first", {{"A", "B", 9}, {"A", "C", 3}},
       {{{"C", 3}, {"B", 9}}, {{"A", 9}}, {{"A", 3}}}, {{1, 1, 0}, {0, 1, 0}, {1, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatchGraph g({{"A"}, {"B"}, {"C"}}, c.links);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(mapOf(g.at(k)), c.maps[k]) << g.at(k).path;
      EXPECT_EQ(countsOf(g.at(k)), c.counts[k]) << g.at(k).path;
    }
  }
}

TEST(PairMatching, EqualDistancesStandByPartnerPosition) {
  // The picture at position 1 is matched by those at 0, 2 and 3, all at 10;
  // the one at 3 is also at 2 from it, the one at 0 at 2 from position 2.
  MatchGraph g({{"p0"}, {"p1"}, {"p2"}, {"p3"}},
               {{"p3", "p1", 10}, {"p2", "p1", 10}, {"p0", "p1", 10}, {"p0", "p2", 2}});
  EXPECT_EQ(mapOf(g["p1"]),
            (std::vector<std::pair<std::string, uint32_t>>{{"p0", 10}, {"p2", 10}, {"p3", 10}}));
  EXPECT_EQ(mapOf(g["p2"]), (std::vector<std::pair<std::string, uint32_t>>{{"p0", 2}, {"p1", 10}}));
}

TEST(PairMatching, NoDistanceIsComputedForFewerThanTwoPictures) {
  for (size_t n : {0u, 1u}) {
    MatchGraph g(n, {});
    size_t calls = 0;
    matchAllPairsWith(g.order, [&calls](const ImageSignature&, const ImageSignature&) {
      ++calls;
      return 0u;
    });
    EXPECT_EQ(calls, 0u);
    std::vector<ImageSignature*> v = g.order;
    matchAllPairsParallel(v, 4);
    for (ImageSignature* r : v) EXPECT_TRUE(r->matches.empty());
  }
}

// ---------------------------------------------------------------------------
// Records with random signatures that lie close together, so that the pass
// meets every class of distance, unrelated pairs and all-zero records.

std::vector<ImageSignature> randomRecords(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  auto bits = [&rng](uint64_t mask, int flips) {
    for (int k = 0; k < flips; ++k) mask ^= uint64_t{1} << (rng() % 64);
    return mask;
  };
  const size_t kinds = 1 + n / 12;
  std::vector<ImageSignature> protos(kinds);
  for (ImageSignature& p : protos) p = test::randomPicture(rng);
  std::vector<ImageSignature> out(n);
  for (size_t k = 0; k < n; ++k) {
    if (rng() % 10 == 0) continue;  // all-zero: a file without a picture
    ImageSignature& r = out[k];
    const ImageSignature& p = protos[rng() % kinds];
    r.aspectWH = p.aspectWH + static_cast<int32_t>(rng() % 300) - 150;
    r.aspectHW = p.aspectHW + static_cast<int32_t>(rng() % 40) - 20;
    const int spread = static_cast<int>(rng() % 4);
    r.lumaMask = bits(p.lumaMask, static_cast<int>(rng() % (1 + 6 * spread)));
    r.lumaFineMask = bits(p.lumaFineMask, static_cast<int>(rng() % (1 + 10 * spread)));
    r.cbMask = bits(p.cbMask, static_cast<int>(rng() % 12));
    r.crMask = bits(p.crMask, static_cast<int>(rng() % 12));
    r.cellMaskTL = bits(p.cellMaskTL, static_cast<int>(rng() % (1 + 4 * spread)));
    r.cellMaskTR = bits(p.cellMaskTR, static_cast<int>(rng() % (1 + 4 * spread)));
    r.cellMaskBL = bits(p.cellMaskBL, static_cast<int>(rng() % 3));
    r.cellMaskBR = bits(p.cellMaskBR, static_cast<int>(rng() % 3));
    r.meanY8 = static_cast<uint8_t>(p.meanY8 + rng() % (1 + 30 * spread));
    r.meanCb8 = static_cast<uint8_t>(p.meanCb8 + rng() % (1 + 8 * spread));
    r.meanCr8 = static_cast<uint8_t>(p.meanCr8 + rng() % 6);
    r.flatChroma = p.flatChroma;
    for (int b = 0; b < 64; ++b)
      for (int c = 0; c < 3; ++c)
        r.blockMeans[b][c] = static_cast<uint8_t>(p.blockMeans[b][c] + rng() % (1 + 2 * spread));
  }
  return out;
}

std::vector<ImageSignature*> pointersTo(std::vector<ImageSignature>& records) {
  std::vector<ImageSignature*> v;
  for (ImageSignature& r : records) v.push_back(&r);
  return v;
}

// Every map as (partner position, distance), plus the counters.
struct Outcome {
  std::vector<std::vector<std::pair<size_t, uint32_t>>> maps;
  std::vector<Counts> counts;
  size_t matches = 0;
};

Outcome outcomeOf(const std::vector<ImageSignature*>& v) {
  std::map<const ImageSignature*, size_t> position;
  for (size_t k = 0; k < v.size(); ++k) position[v[k]] = k;
  Outcome o;
  for (const ImageSignature* r : v) {
    o.maps.emplace_back();
    for (const MatchEntry& e : r->matches) o.maps.back().emplace_back(position.at(e.partner), e.distance);
    o.counts.push_back(countsOf(*r));
    o.matches += r->matches.size();
  }
  return o;
}

Outcome plainPass(std::vector<ImageSignature> records) {
  std::vector<ImageSignature*> v = pointersTo(records);
  matchAllPairsWith(v, [](const ImageSignature& a, const ImageSignature& b) { return a.distanceTo(b); });
  return outcomeOf(v);
}

Outcome threadedPass(std::vector<ImageSignature> records, unsigned workers) {
  std::vector<ImageSignature*> v = pointersTo(records);
  matchAllPairsParallel(v, workers);
  return outcomeOf(v);
}

TEST(PairMatching, ThreadedPassGivesThePlainPassesMapsAndCounters) {
  // Sizes around the tile and column-chunk widths of the threaded pass.
  for (size_t n : {2u, 5u, 63u, 64u, 65u, 129u, 257u, 700u, 1025u, 2100u}) {
    const std::vector<ImageSignature> records = randomRecords(n, static_cast<uint32_t>(n));
    const Outcome expected = plainPass(records);
    if (n >= 700) {
      // The sample must hold many matches of every class.
      Counts total{0, 0, 0};
      for (const Counts& c : expected.counts) {
        total.same += c.same;
        total.near += c.near;
        total.weak += c.weak;
      }
      EXPECT_GT(total.same, n / 4);
      EXPECT_GT(total.near, n / 4);
      EXPECT_GT(total.weak, n / 20);
    }
    for (unsigned workers : {1u, 2u, 3u, 8u, 0u}) {
      SCOPED_TRACE("n " + std::to_string(n) + ", workers " + std::to_string(workers));
      const Outcome got = threadedPass(records, workers);
      EXPECT_EQ(got.counts, expected.counts);
      EXPECT_EQ(got.maps, expected.maps);
    }
  }
}

TEST(PairMatching, ThreadedPassKeepsLongRunsOfEqualDistancesInPartnerOrder) {
  // Many identical records and many all-zero ones: long runs of equal
  // distances that must stay in partner order.
  std::vector<ImageSignature> records = randomRecords(300, 5);
  for (size_t k = 0; k < records.size(); k += 3) records[k] = records[1];
  const Outcome expected = plainPass(records);
  EXPECT_EQ(threadedPass(records, 5).maps, expected.maps);
  EXPECT_EQ(threadedPass(records, 5).counts, expected.counts);
}

TEST(PairMatching, ImageListMatchesItsWorkingVector) {
  // Two all-zero records (files without a picture) are same partners; a
  // real record is unrelated to both.
  std::vector<ImageSignature> records = randomRecords(1, 2);
  records[0].aspectWH = 1333;
  records[0].aspectHW = 750;
  for (unsigned workers : {1u, 3u}) {
    ImageList list;
    list.add(ImageFileHandle(), 10);
    list.addRecord(new ImageSignature(records[0]));
    list.add(ImageFileHandle(), 20);
    ASSERT_TRUE(list.fillWorkingVector());
    const std::vector<ImageSignature*> before = list.workingVector;
    list.matchAllPairs(workers);
    EXPECT_EQ(list.workingVector, before);  // left unchanged
    int zeros = 0;
    for (const ImageSignature* r : list.workingVector) {
      if (r->lumaMask == 0 && r->aspectWH == 0) {
        ++zeros;
        const std::vector<MatchEntry> matches = test::allMatchesOf(*r);
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].distance, 0u);
        EXPECT_NE(matches[0].partner, r);
        EXPECT_EQ(r->sameCount, 1u);
      } else {
        EXPECT_TRUE(test::allMatchesOf(*r).empty());
      }
    }
    EXPECT_EQ(zeros, 2);
  }
}

// ---------------------------------------------------------------------------
// The kernels of the pass must give exactly distanceTo.

using Kernel = PairScanFields::Kernel;

std::vector<Kernel> availableKernels() {
  std::vector<Kernel> out;
  for (Kernel k : PairScanFields::kKernels)
    if (PairScanFields::available(k)) out.push_back(k);
  return out;
}

std::string kernelName(Kernel k) { return pair_kernels::kernelSet(k).name; }

// The distance of records i and j from the copies, by `kernel`.
uint32_t kernelDistance(const PairScanFields& fields, size_t i, size_t j, Kernel kernel) {
  return pair_kernels::kernelSet(kernel).distance(fields, i, j);
}

// The columns j0 <= j < j1 whose pair with row i passes the first three
// early tests, found by the scan loop of `kernel`.
std::vector<uint32_t> columnsPassingFirstTests(const PairScanFields& fields, size_t i, size_t j0,
                                               size_t j1, Kernel kernel) {
  std::vector<uint32_t> passed(j1 > j0 ? j1 - j0 + 4 : 4);  // room beyond the range
  size_t count = 0;
  if (j1 > j0)
    count = pair_kernels::kernelSet(kernel).gatherPassing(fields, fields.hot(i), j0, j1,
                                                          passed.data());
  passed.resize(count);
  return passed;
}

// The base value and the Y counts of a pair, as the distance computes them.
struct PairTraits {
  uint32_t base;
  uint32_t tightLuma, looseLuma;
};
PairTraits traitsOf(const ImageSignature& a, const ImageSignature& b) {
  const uint64_t lumaDiff = a.lumaMask ^ b.lumaMask, keep = ~lumaDiff;
  const auto bits = [](uint64_t m) { return static_cast<uint32_t>(std::popcount(m)); };
  const uint64_t cell = (a.cellMaskTL ^ b.cellMaskTL) | (a.cellMaskTR ^ b.cellMaskTR) |
                        (a.cellMaskBL ^ b.cellMaskBL) | (a.cellMaskBR ^ b.cellMaskBR);
  PairTraits t{};
  t.base = distance_rules::baseDistance(distance_rules::pairCounts(
      bits(lumaDiff), bits(((a.cbMask ^ b.cbMask) | (a.crMask ^ b.crMask)) & keep),
      bits((a.lumaFineMask ^ b.lumaFineMask) & keep), bits(cell & keep), a.meanY8, b.meanY8,
      a.meanCb8, b.meanCb8, a.meanCr8, b.meanCr8, a.flatChroma != 0, b.flatChroma != 0));
  for (int k = 0; k < 64; ++k) {
    const uint32_t dy = distance_rules::absDiff(a.blockMeans[k][0], b.blockMeans[k][0]);
    t.tightLuma += dy <= 1;
    t.looseLuma += dy <= 3;
  }
  return t;
}

TEST(PairKernels, BoundaryRecordsReachEveryThreshold) {
  // The generator is only useful if its pairs sit on the thresholds.
  std::vector<ImageSignature> records = test::boundaryRecords(4, 40, 7);
  std::set<uint32_t> bases, looseLuma, tightLuma, distances;
  std::set<std::pair<uint8_t, uint8_t>> flags;
  for (size_t i = 0; i < records.size(); ++i)
    for (size_t j = i + 1; j < records.size(); ++j) {
      const uint32_t d = records[i].distanceTo(records[j]);
      if (d == kUnrelatedDistance) continue;
      const PairTraits t = traitsOf(records[i], records[j]);
      bases.insert(t.base);
      looseLuma.insert(t.looseLuma);
      tightLuma.insert(t.tightLuma);
      distances.insert(d);
      if (d <= kLargestMatchDistance) flags.insert({records[i].flatChroma, records[j].flatChroma});
    }
  for (uint32_t r : {6u, 7u, 20u, 21u, 24u, 25u, 120u, 121u}) EXPECT_TRUE(bases.count(r)) << r;
  for (uint32_t n : {13u, 14u, 20u, 21u, 31u, 32u, 42u, 43u}) {
    EXPECT_TRUE(looseLuma.count(n)) << "loose luma " << n;
    EXPECT_TRUE(tightLuma.count(n)) << "tight luma " << n;
  }
  for (uint32_t d : {0u, 6u, 20u, 21u, 24u}) EXPECT_TRUE(distances.count(d)) << d;
  EXPECT_EQ(flags.size(), 4u);
}

// Records for the kernels: boundary clusters, the random close records,
// extreme aspect values and variants of one record on each bound of the
// first tests.
std::vector<ImageSignature> kernelRecords() {
  std::vector<ImageSignature> records = test::boundaryRecords(4, 40, 11);
  const std::vector<ImageSignature> random = randomRecords(120, 21);
  records.insert(records.end(), random.begin(), random.end());
  const std::pair<int32_t, int32_t> extremes[] = {
      {INT32_MIN, 750}, {INT32_MAX, 750}, {INT32_MIN + 249, 750}, {INT32_MAX - 249, 750},
      {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {1333, INT32_MIN + 1}, {1333, INT32_MAX}};
  for (auto [wh, hw] : extremes) {
    ImageSignature r = records[1];
    r.aspectWH = wh;
    r.aspectHW = hw;
    records.push_back(r);
  }
  // Bounds of the first tests: aspect differences of 249 and 250 either way,
  // and exactly 24/25 luma, 39/40 fine and cell bits, partly hidden by
  // differing luma blocks.
  std::mt19937_64 rng(3);
  auto withBits = [&rng](int count) {
    uint64_t m = 0;
    while (std::popcount(m) < count) m |= uint64_t{1} << (rng() % 64);
    return m;
  };
  const ImageSignature base = records[1];
  auto variant = [&](auto change) {
    ImageSignature r = base;
    change(r);
    records.push_back(r);
  };
  records.push_back(base);
  for (int32_t d : {249, 250, -249, -250, 251, -251}) {
    variant([d](ImageSignature& r) { r.aspectWH += d; });
    variant([d](ImageSignature& r) { r.aspectHW += d; });
  }
  variant([](ImageSignature& r) { r.aspectWH = INT32_MIN; });
  variant([](ImageSignature& r) { r.aspectWH = INT32_MAX; });
  variant([](ImageSignature& r) { r.aspectHW = INT32_MIN; r.aspectWH = INT32_MAX; });
  for (int count : {24, 25}) {
    const uint64_t m = withBits(count);
    variant([m](ImageSignature& r) { r.lumaMask ^= m; });
  }
  for (int count : {39, 40, 41, 50}) {
    const uint64_t m = withBits(count);
    variant([m](ImageSignature& r) { r.lumaFineMask ^= m; });
    variant([m](ImageSignature& r) { r.cellMaskTL ^= m; });
    variant([m](ImageSignature& r) { r.cellMaskBR ^= m; r.cellMaskTR ^= m; });
    // Some of the differing blocks also differ in luma: they drop out.
    const uint64_t luma = withBits(12) & m;
    variant([m, luma](ImageSignature& r) { r.lumaFineMask ^= m; r.lumaMask ^= luma; });
    variant([m, luma](ImageSignature& r) { r.cellMaskBL ^= m; r.lumaMask ^= luma; });
  }
  return records;
}

TEST(PairKernels, EveryKernelGivesDistanceToForEveryPair) {
  std::vector<ImageSignature> records = kernelRecords();
  std::vector<ImageSignature*> v = pointersTo(records);
  const PairScanFields fields(v);
  size_t unrelated = 0, matches = 0, refined = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    for (size_t j = 0; j < v.size(); ++j) {
      const uint32_t expected = v[i]->distanceTo(*v[j]);
      unrelated += expected == kUnrelatedDistance;
      matches += expected <= kLargestMatchDistance;
      refined += expected != kUnrelatedDistance &&
                 distance_rules::needsRefinement(traitsOf(*v[i], *v[j]).base);
      for (Kernel kernel : availableKernels())
        ASSERT_EQ(kernelDistance(fields, i, j, kernel), expected)
            << i << " " << j << " " << kernelName(kernel);
    }
  }
  EXPECT_GT(unrelated, 10000u);
  EXPECT_GT(matches, 1000u);
  EXPECT_GT(refined, 2000u);
}

TEST(PairKernels, FirstTestsOverColumnRangesOfEveryLength) {
  // The vector loops take columns four at a time and finish one at a time:
  // ranges of every length up to 9 from several starts, and whole rows.
  std::vector<ImageSignature> records = kernelRecords();
  std::vector<ImageSignature*> v = pointersTo(records);
  const PairScanFields fields(v);
  auto passes = [&v](size_t i, size_t j) {
    const int64_t dWH = int64_t{v[i]->aspectWH} - v[j]->aspectWH;
    const int64_t dHW = int64_t{v[i]->aspectHW} - v[j]->aspectHW;
    return dWH > -250 && dWH < 250 && dHW > -250 && dHW < 250 &&
           std::popcount(v[i]->lumaMask ^ v[j]->lumaMask) <= 24;
  };
  const size_t n = v.size();
  std::vector<std::pair<size_t, size_t>> ranges{{0, n}, {1, n}, {3, n - 2}, {n, n}};
  for (size_t start : {0u, 1u, 2u, 5u, 37u, 160u})
    for (size_t length = 0; length <= 9; ++length) ranges.emplace_back(start, start + length);
  size_t passed = 0;
  for (size_t i = 0; i < n; ++i)
    for (auto [j0, j1] : ranges) {
      std::vector<uint32_t> expected;
      for (size_t j = j0; j < j1; ++j)
        if (passes(i, j)) expected.push_back(static_cast<uint32_t>(j));
      passed += expected.size();
      for (Kernel kernel : availableKernels())
        ASSERT_EQ(columnsPassingFirstTests(fields, i, j0, j1, kernel), expected)
            << "row " << i << " columns " << j0 << ".." << j1 << " " << kernelName(kernel);
    }
  EXPECT_GT(passed, 10000u);
}

TEST(PairKernels, EveryKernelsPassGivesThePlainPass) {
  std::vector<std::vector<ImageSignature>> sets{kernelRecords(), test::boundaryRecords(3, 120, 5)};
  for (const std::vector<ImageSignature>& records : sets) {
    const Outcome expected = plainPass(records);
    EXPECT_GT(expected.matches, 500u);
    for (Kernel kernel : availableKernels())
      for (unsigned workers : {1u, 3u}) {
        SCOPED_TRACE(kernelName(kernel) + ", workers " + std::to_string(workers));
        std::vector<ImageSignature> copy = records;
        std::vector<ImageSignature*> v = pointersTo(copy);
        matchAllPairsParallel(v, workers, kernel);
        const Outcome got = outcomeOf(v);
        EXPECT_EQ(got.counts, expected.counts);
        EXPECT_EQ(got.maps, expected.maps);
      }
  }
}

// Pairs just inside and just outside what the pass rules out before the
// rest of the distance: a base value bound of exactly 24, flat-chroma pairs
// whose chroma count is replaced by the luma count, few luma bits with fine
// and cell bits near their limit, and the Y-agreement counts at 20/21 and
// 31/32 blocks.
uint64_t bitsFrom(int from, int count) { return ((uint64_t{1} << count) - 1) << from; }

// Y bytes of blocks from..63 four apart: those blocks no longer agree.
void yApartFrom(ImageSignature& r, int from) {
  for (int k = from; k < 64; ++k) r.blockMeans[k][0] = static_cast<uint8_t>(r.blockMeans[k][0] + 4);
}

// Only the even blocks below 2 * agreeing keep their Y bytes: the agreeing
// blocks spread over both halves of the grid.
void yApartButEven(ImageSignature& r, int agreeing) {
  for (int k = 0; k < 64; ++k)
    if (k % 2 == 1 || k >= 2 * agreeing)
      r.blockMeans[k][0] = static_cast<uint8_t>(r.blockMeans[k][0] + 4);
}

TEST(PairKernels, PairsOnTheEdgeOfTheQuickRejects) {
  ImageSignature base;
  base.aspectWH = 1333;
  base.aspectHW = 750;
  base.lumaMask = 0xF0F0F0F0F0F0F0F0ull;
  base.lumaFineMask = 0x3C3C3C3C3C3C3C3Cull;
  base.cbMask = 0x0F0F0F0F0F0F0F0Full;
  base.crMask = 0xAAAAAAAAAAAAAAAAull;
  base.cellMaskTL = base.cellMaskTR = base.cellMaskBL = base.cellMaskBR = 0x00FF00FF00FF00FFull;
  base.meanY8 = 100;
  base.meanCb8 = base.meanCr8 = 120;
  for (int k = 0; k < 64; ++k) {
    base.blockMeans[k][0] = static_cast<uint8_t>(100 + k % 20);
    base.blockMeans[k][1] = static_cast<uint8_t>(110 + k % 7);
    base.blockMeans[k][2] = static_cast<uint8_t>(120 + k % 5);
  }
  struct Row {
    const char* what;
    void (*change)(ImageSignature& a, ImageSignature& b);
    uint32_t distance;
  };
  const Row rows[] = {
      {"24 luma bits: base 24, raised to 24",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitsFrom(0, 24);
         yApartFrom(b, 0);
       }, 24},
      {"23 luma bits, one mean step: base 24",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitsFrom(0, 23);
         b.meanY8 += 2;
         yApartFrom(b, 0);
       }, 24},
      {"12 luma bits, 13 chroma bits: base 25, not a match",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitsFrom(0, 12);
         b.cbMask ^= bitsFrom(20, 13);
         yApartFrom(b, 0);
       }, 25},
      {"both flat: 30 chroma bits stand in as 12",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = b.flatChroma = 1;
         b.lumaMask ^= bitsFrom(0, 12);
         b.cbMask ^= bitsFrom(20, 30);
         yApartFrom(b, 0);
       }, 24},
      {"10 luma bits, 39 fine and 39 cell bits: base 23",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitsFrom(0, 10);
         b.lumaFineMask ^= bitsFrom(10, 39);
         b.cellMaskBR ^= bitsFrom(20, 39);
         yApartFrom(b, 0);
       }, 23},
      {"21 blocks agree: base 30 capped to 20",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitsFrom(30, 20);
         b.cbMask ^= bitsFrom(0, 10);
         yApartFrom(b, 21);
       }, 20},
      {"21 blocks spread over the grid agree: capped to 20",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitsFrom(30, 20);
         b.cbMask ^= bitsFrom(0, 10);
         yApartButEven(b, 21);
       }, 20},
      {"20 blocks agree: base 30 stays",
       [](ImageSignature&, ImageSignature& b) {
         b.lumaMask ^= bitsFrom(30, 20);
         b.cbMask ^= bitsFrom(0, 10);
         yApartFrom(b, 20);
       }, 30},
      {"flags differ, 32 blocks agree in Y: capped to 20",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = 1;
         b.lumaMask ^= bitsFrom(30, 20);
         b.cbMask ^= bitsFrom(0, 10);
         yApartFrom(b, 32);
       }, 20},
      {"flags differ, 31 blocks agree in Y: base 30 stays",
       [](ImageSignature& a, ImageSignature& b) {
         a.flatChroma = 1;
         b.lumaMask ^= bitsFrom(30, 20);
         b.cbMask ^= bitsFrom(0, 10);
         yApartFrom(b, 31);
       }, 30},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<ImageSignature> pair{base, base};
    row.change(pair[0], pair[1]);
    ASSERT_EQ(pair[0].distanceTo(pair[1]), row.distance);
    std::vector<ImageSignature*> v = pointersTo(pair);
    const PairScanFields fields(v);
    for (Kernel kernel : availableKernels()) {
      SCOPED_TRACE(kernelName(kernel));
      EXPECT_EQ(kernelDistance(fields, 0, 1, kernel), row.distance);
      EXPECT_EQ(kernelDistance(fields, 1, 0, kernel), row.distance);
      std::vector<ImageSignature> copy = pair;
      std::vector<ImageSignature*> w = pointersTo(copy);
      matchAllPairsParallel(w, 1, kernel);
      if (row.distance <= kLargestMatchDistance) {
        ASSERT_EQ(copy[0].matches.size(), 1u);
        EXPECT_EQ(copy[0].matches[0].distance, row.distance);
        EXPECT_EQ(copy[1].matches.size(), 1u);
      } else {
        EXPECT_TRUE(copy[0].matches.empty());
        EXPECT_TRUE(copy[1].matches.empty());
      }
    }
  }
}

// Records whose other orientations are the boundary records of other
// clusters and positions, so that a pair's least distance may come from any
// of its fifteen comparisons, from either side, and sit on any boundary the
// plain pass has; some records have no other orientations (files without a
// picture).
std::vector<ImageSignature> turnedBoundaryRecords() {
  const std::vector<ImageSignature> pool = test::boundaryRecords(3, 60, 17);
  std::vector<ImageSignature> out;
  std::mt19937_64 rng(23);
  for (size_t k = 0; k < 90; ++k) {
    ImageSignature r = pool[rng() % pool.size()];
    if (k % 11 != 5)
      for (unsigned o = 1; o < kOrientations; ++o)
        r.turned.push_back(pool[rng() % pool.size()].distanceFields());
    out.push_back(std::move(r));
  }
  return out;
}

// Every kernel's oriented pass, on one thread and on three, gives the plain
// oriented pass over `records`, and lets go of the records' other
// orientations once it has copied them.
void expectOrientedPassesGiveThePlainOne(const std::vector<ImageSignature>& records) {
  std::vector<ImageSignature> plain = records;
  std::vector<ImageSignature*> pv = pointersTo(plain);
  matchAllPairsWith(pv, [](const ImageSignature& a, const ImageSignature& b) {
    return orientedDistance(a, b, kLargestTurnedDistance);
  });
  const Outcome expected = outcomeOf(pv);
  // Far more matches than the records' own orientations give.
  EXPECT_GT(expected.matches, 2 * plainPass(records).matches);
  for (Kernel kernel : availableKernels())
    for (unsigned workers : {1u, 3u}) {
      SCOPED_TRACE(kernelName(kernel) + ", workers " + std::to_string(workers));
      std::vector<ImageSignature> copy = records;
      std::vector<ImageSignature*> v = pointersTo(copy);
      matchAllPairsOrientedParallel(v, workers, kernel);
      const Outcome got = outcomeOf(v);
      EXPECT_EQ(got.counts, expected.counts);
      EXPECT_EQ(got.maps, expected.maps);
      for (const ImageSignature& r : copy) EXPECT_TRUE(r.turned.empty());
    }
}

TEST(PairKernels, EveryKernelsOrientedPassGivesThePlainOrientedPass) {
  expectOrientedPassesGiveThePlainOne(turnedBoundaryRecords());
}

// Records whose other orientations keep their sides, as a turned picture's
// do (a transposing orientation has the record's aspect values swapped),
// landscape and upright: the pass compares shapes once per way of turning a
// side, and must still give the plain oriented pass. It drops the records'
// other orientations once it has copied them.
TEST(PairKernels, OrientedPassOverShapesThatFollowTheTurnsGivesThePlainOrientedPass) {
  const std::vector<ImageSignature> pool = test::boundaryRecords(3, 60, 31);
  std::vector<ImageSignature> records;
  std::mt19937_64 rng(41);
  for (size_t k = 0; k < 120; ++k) {
    ImageSignature r = pool[rng() % pool.size()];
    if (k % 3 == 1) std::swap(r.aspectWH, r.aspectHW);  // upright
    if (k % 13 != 6)
      for (unsigned o = 1; o < kOrientations; ++o) {
        DistanceFields f = pool[rng() % pool.size()].distanceFields();
        f.aspectWH = (o & kTranspose) ? r.aspectHW : r.aspectWH;
        f.aspectHW = (o & kTranspose) ? r.aspectWH : r.aspectHW;
        r.turned.push_back(f);
      }
    records.push_back(std::move(r));
  }
  {
    std::vector<ImageSignature> copy = records;
    std::vector<ImageSignature*> v = pointersTo(copy);
    std::vector<std::unique_ptr<PairScanFields>> fields;
    const PairScanFields* f[kOrientations];
    for (unsigned o = 0; o < kOrientations; ++o) {
      fields.push_back(std::make_unique<PairScanFields>(v, o, 1));
      f[o] = fields.back().get();
    }
    ASSERT_TRUE(pair_kernels::aspectsFollowTranspose(f));
  }
  expectOrientedPassesGiveThePlainOne(records);
}

// Without other orientations the oriented pass is the plain one.
TEST(PairKernels, OrientedPassOverRecordsWithoutTurnedFieldsIsThePlainPass) {
  const std::vector<ImageSignature> records = test::boundaryRecords(3, 50, 29);
  const Outcome expected = plainPass(records);
  std::vector<ImageSignature> copy = records;
  std::vector<ImageSignature*> v = pointersTo(copy);
  matchAllPairsOrientedParallel(v, 2);
  const Outcome got = outcomeOf(v);
  EXPECT_EQ(got.maps, expected.maps);
  EXPECT_EQ(got.counts, expected.counts);
}

}  // namespace
}  // namespace vesko
