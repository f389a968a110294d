// The all-pairs pass: which pairs become matches, the class counters, the
// order of every map, and the threaded pass against the plain one.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "match/image_list.h"
#include "match/pair_matching.h"
#include "match_fixtures.h"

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
  for (ImageSignature& p : protos) {
    p.aspectWH = 1333 + static_cast<int32_t>(rng() % 3) * 120;
    p.aspectHW = 750;
    p.lumaMask = rng();
    p.lumaFineMask = rng();
    p.cbMask = rng();
    p.crMask = rng();
    p.cellMaskTL = rng();
    p.cellMaskTR = rng();
    p.cellMaskBL = rng();
    p.cellMaskBR = rng();
    p.meanY8 = static_cast<uint8_t>(rng());
    p.meanCb8 = static_cast<uint8_t>(rng());
    p.meanCr8 = static_cast<uint8_t>(rng());
    p.flatChroma = rng() % 4 == 0;
    for (auto& block : p.blockMeans)
      for (uint8_t& c : block) c = static_cast<uint8_t>(rng());
  }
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

Outcome plainPass(std::vector<ImageSignature> records, int times = 1) {
  std::vector<ImageSignature*> v = pointersTo(records);
  for (int t = 0; t < times; ++t)
    matchAllPairsWith(v, [](const ImageSignature& a, const ImageSignature& b) { return a.distanceTo(b); });
  return outcomeOf(v);
}

Outcome threadedPass(std::vector<ImageSignature> records, unsigned workers, int times = 1) {
  std::vector<ImageSignature*> v = pointersTo(records);
  for (int t = 0; t < times; ++t) matchAllPairsParallel(v, workers);
  return outcomeOf(v);
}

TEST(PairMatching, ThreadedPassGivesThePlainPassesMapsAndCounters) {
  // Sizes around the tile and column-chunk widths of the threaded pass.
  for (size_t n : {2u, 5u, 63u, 64u, 65u, 129u, 700u, 2100u}) {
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

TEST(PairMatching, SecondPassRecordsEveryMatchAgainAsThePlainPassDoes) {
  const std::vector<ImageSignature> records = randomRecords(150, 9);
  const Outcome expected = plainPass(records, 2);
  const Outcome got = threadedPass(records, 4, 2);
  EXPECT_EQ(got.maps, expected.maps);
  EXPECT_EQ(got.counts, expected.counts);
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
        ASSERT_EQ(r->matches.size(), 1u);
        EXPECT_EQ(r->matches[0].distance, 0u);
        EXPECT_EQ(r->sameCount, 1u);
      } else {
        EXPECT_TRUE(r->matches.empty());
      }
    }
    EXPECT_EQ(zeros, 2);
  }
}

// ---------------------------------------------------------------------------
// The first tests on the copied fields must give exactly distanceTo.

TEST(PairScan, DistanceOnCopiedFieldsEqualsDistanceTo) {
  std::vector<ImageSignature> records = randomRecords(400, 21);
  // Boundaries of the first tests: aspect differences of 249 and 250 either
  // way, extreme aspect values, and exactly 24/25 luma, 39/40 fine and cell
  // bits, partly hidden by differing luma blocks.
  std::mt19937_64 rng(3);
  auto withBits = [&rng](int count) {
    uint64_t m = 0;
    while (std::popcount(m) < count) m |= uint64_t{1} << (rng() % 64);
    return m;
  };
  ImageSignature base = records[1];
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
  std::vector<ImageSignature*> v = pointersTo(records);
  const PairScanFields fields(v);
  std::vector<PairScanFields::Kernel> modes;
  for (auto k : {PairScanFields::Kernel::portable, PairScanFields::Kernel::sse2,
                 PairScanFields::Kernel::sse2Popcnt})
    if (PairScanFields::available(k)) modes.push_back(k);
  size_t unrelated = 0, related = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    for (size_t j = 0; j < v.size(); ++j) {
      const uint32_t expected = v[i]->distanceTo(*v[j]);
      (expected == kUnrelatedDistance ? unrelated : related)++;
      for (PairScanFields::Kernel kernel : modes) {
        ASSERT_EQ(fields.distance(i, j, kernel), expected)
            << i << " " << j << " kernel " << static_cast<int>(kernel);
      }
    }
  }
  EXPECT_GT(unrelated, 1000u);
  EXPECT_GT(related, 1000u);
}

TEST(PairScan, WorkerSettings) {
  EXPECT_EQ(matchingWorkers(1), 1u);
  EXPECT_EQ(matchingWorkers(6), 6u);
  EXPECT_GE(matchingWorkers(0), 1u);
}

}  // namespace
}  // namespace vesko
