// Reference files in the all-pairs pass: a pair of two reference files is
// never measured nor recorded, every other pair is as in the pass without
// them, and the pass measures N * R + N * (N - 1) / 2 pairs for N new and R
// reference files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "match/alike_classes.h"
#include "match/image_list.h"
#include "match/pair_matching.h"
#include "match_fixtures.h"
#include "signature/orientations.h"

namespace vesko {
namespace {

using Kernel = PairScanFields::Kernel;

// Records around a few originals, a few bits and steps apart, so that most
// pairs within a family match (same, near and weak) and pairs across
// families do not; every `refEvery`-th record (from `refFrom`) is a
// reference file. With `turned`, each record also gets other orientations
// taken from records of the pool.
std::vector<ImageSignature> familyRecords(size_t n, uint32_t seed, size_t refFrom,
                                          size_t refEvery, bool turned = false) {
  std::mt19937_64 rng(seed);
  std::vector<ImageSignature> protos(1 + n / 10);
  for (ImageSignature& p : protos) p = test::randomPicture(rng);
  auto flip = [&rng](uint64_t mask, unsigned most) {
    for (unsigned k = rng() % (most + 1); k > 0; --k) mask ^= uint64_t{1} << (rng() % 64);
    return mask;
  };
  std::vector<ImageSignature> out(n);
  for (size_t k = 0; k < n; ++k) {
    ImageSignature& r = out[k];
    r = protos[rng() % protos.size()];
    r.lumaMask = flip(r.lumaMask, 6);
    r.lumaFineMask = flip(r.lumaFineMask, 10);
    r.cbMask = flip(r.cbMask, 6);
    r.cellMaskTL = flip(r.cellMaskTL, 6);
    r.meanY8 = static_cast<uint8_t>(r.meanY8 + rng() % 12);
    for (auto& block : r.blockMeans) block[0] = static_cast<uint8_t>(block[0] + rng() % 3);
    r.path = std::to_string(k);
    r.isReference = k >= refFrom && (k - refFrom) % refEvery == 0;
  }
  if (turned) {
    const std::vector<ImageSignature> pool = out;
    for (ImageSignature& r : out)
      for (unsigned o = 1; o < kOrientations; ++o)
        r.turned.push_back(pool[rng() % pool.size()].distanceFields());
  }
  return out;
}

std::vector<ImageSignature*> pointersTo(std::vector<ImageSignature>& records) {
  std::vector<ImageSignature*> v;
  for (ImageSignature& r : records) v.push_back(&r);
  return v;
}

size_t referencesIn(const std::vector<ImageSignature>& records) {
  size_t r = 0;
  for (const ImageSignature& s : records) r += s.isReference;
  return r;
}

uint64_t expectedPairs(uint64_t news, uint64_t references) {
  return news * references + news * (news - (news > 0)) / 2;
}

// Every record's map as (partner path, distance) and its counters.
using Maps = std::vector<std::vector<std::pair<std::string, uint32_t>>>;
struct Outcome {
  Maps maps;
  std::vector<std::vector<uint32_t>> counts;
  bool operator==(const Outcome&) const = default;
};

Outcome outcomeOf(const std::vector<ImageSignature*>& v) {
  Outcome o;
  for (const ImageSignature* r : v) {
    o.maps.emplace_back();
    for (const MatchEntry& e : test::allMatchesOf(*r))
      o.maps.back().emplace_back(e.partner->path, e.distance);
    o.counts.push_back({r->sameCount, r->nearCount, r->weakCount});
  }
  return o;
}

// What the pass must give, worked out without the pass's own handling of
// reference files: the plain pass over every pair with the marks taken off,
// then every match between two reference files struck out and the counters
// made again from what is left.
Outcome expectedOutcome(std::vector<ImageSignature> records, bool oriented) {
  std::vector<uint8_t> reference;
  for (ImageSignature& r : records) {
    reference.push_back(r.isReference);
    r.isReference = 0;
  }
  std::vector<ImageSignature*> v = pointersTo(records);
  matchAllPairsWith(v, [oriented](const ImageSignature& a, const ImageSignature& b) {
    return oriented ? orientedDistance(a, b, kLargestTurnedDistance) : a.distanceTo(b);
  });
  std::map<std::string, size_t> positionOf;
  for (size_t k = 0; k < records.size(); ++k) positionOf[records[k].path] = k;
  Outcome o = outcomeOf(v);
  for (size_t k = 0; k < records.size(); ++k) {
    if (!reference[k]) continue;
    auto& map = o.maps[k];
    std::erase_if(map, [&](const auto& e) { return reference[positionOf.at(e.first)] != 0; });
    o.counts[k] = {0, 0, 0};
    for (const auto& e : map) ++o.counts[k][static_cast<int>(matchClassOf(e.second))];
  }
  return o;
}

size_t referencePairsIn(const Outcome& o, const std::vector<ImageSignature>& records) {
  std::map<std::string, bool> isRef;
  for (const ImageSignature& r : records) isRef[r.path] = r.isReference;
  size_t found = 0;
  for (size_t k = 0; k < records.size(); ++k)
    if (records[k].isReference)
      for (const auto& e : o.maps[k]) found += isRef.at(e.first);
  return found;
}

struct Mix {
  size_t n, refFrom, refEvery;
};

// Sizes around the tile widths; references first, last, spread and all.
const Mix kMixes[] = {
    {2, 0, 1},    {2, 1, 1},    {7, 0, 1},     {40, 0, 2},   {40, 30, 1},
    {257, 0, 3},  {300, 3, 1},  {700, 100, 7}, {1100, 5, 2}, {1300, 0, 1000},
};

TEST(ReferenceMatching, EveryPassSkipsExactlyThePairsOfTwoReferenceFiles) {
  for (const Mix& mix : kMixes) {
    const std::vector<ImageSignature> records = familyRecords(mix.n, 11 + mix.n, mix.refFrom,
                                                              mix.refEvery);
    const size_t references = referencesIn(records);
    const uint64_t pairs = expectedPairs(mix.n - references, references);
    const Outcome expected = expectedOutcome(records, false);
    {
      // The fixture must hold matches the pass has to leave out.
      std::vector<ImageSignature> unmarked = records;
      for (ImageSignature& r : unmarked) r.isReference = 0;
      const Outcome all = expectedOutcome(unmarked, false);
      if (references >= 20) {
        EXPECT_GT(referencePairsIn(all, records), 0u) << mix.n;
      }
    }
    std::vector<ImageSignature> plain = records;
    std::vector<ImageSignature*> pv = pointersTo(plain);
    EXPECT_EQ(matchAllPairsWith(pv, [](const ImageSignature& a, const ImageSignature& b) {
                return a.distanceTo(b);
              }),
              pairs);
    EXPECT_EQ(outcomeOf(pv), expected);
    for (Kernel kernel : {Kernel::portable, PairScanFields::fastestKernel()})
      for (unsigned workers : {1u, 3u}) {
        SCOPED_TRACE("n " + std::to_string(mix.n) + ", references " + std::to_string(references) +
                     ", workers " + std::to_string(workers));
        std::vector<ImageSignature> copy = records;
        std::vector<ImageSignature*> v = pointersTo(copy);
        EXPECT_EQ(matchAllPairsParallel(v, workers, kernel), pairs);
        const Outcome got = outcomeOf(v);
        EXPECT_EQ(referencePairsIn(got, records), 0u);
        EXPECT_EQ(got, expected);
      }
  }
}

TEST(ReferenceMatching, OrientedPassSkipsThePairsOfTwoReferenceFiles) {
  for (const Mix& mix : {Mix{90, 0, 2}, Mix{300, 250, 1}, Mix{600, 1, 3}}) {
    SCOPED_TRACE("n " + std::to_string(mix.n));
    const std::vector<ImageSignature> records =
        familyRecords(mix.n, 5 + mix.n, mix.refFrom, mix.refEvery, true);
    const size_t references = referencesIn(records);
    const Outcome expected = expectedOutcome(records, true);
    for (unsigned workers : {1u, 4u}) {
      std::vector<ImageSignature> copy = records;
      std::vector<ImageSignature*> v = pointersTo(copy);
      EXPECT_EQ(matchAllPairsOrientedParallel(v, workers),
                expectedPairs(mix.n - references, references));
      EXPECT_EQ(outcomeOf(v), expected);
    }
  }
}

// Copies among the reference files would share a class, whose members all
// match one another; they must stay apart, while copies among the new files
// still share theirs.
TEST(ReferenceMatching, CopiesAmongReferenceFilesShareNoClass) {
  std::vector<ImageSignature> records = familyRecords(60, 3, 30, 1);
  for (size_t k = 31; k < 36; ++k) {
    records[k] = records[30];  // reference copies of one picture
    records[k].path = std::to_string(k);
  }
  records[1] = records[0];  // a new copy of a new file
  records[1].path = "1";
  records[2] = records[30];  // a new copy of the copied reference file
  records[2].path = "2";
  records[2].isReference = 0;
  const Outcome expected = expectedOutcome(records, false);
  for (unsigned workers : {1u, 2u}) {
    std::vector<ImageSignature> copy = records;
    std::vector<ImageSignature*> v = pointersTo(copy);
    uint64_t measured = 0;
    const auto classes = matchAllPairsAlike(v, workers, false, &measured);
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0]->members, (std::vector<ImageSignature*>{v[0], v[1]}));
    for (const ImageSignature* r : v) EXPECT_EQ(r->isReference && r->alike, false);
    const Outcome got = outcomeOf(v);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(referencePairsIn(got, records), 0u);
    // New copy 2 meets all six reference copies at distance 0.
    size_t zeros = 0;
    for (const MatchEntry& e : test::allMatchesOf(copy[2])) zeros += e.distance == 0;
    EXPECT_EQ(zeros, 6u);
    // The two new copies are measured as one: 29 distinct new records.
    EXPECT_EQ(measured, expectedPairs(29, 30));
  }
}

TEST(ReferenceMatching, ImageListCountsTheMeasuredPairs) {
  struct Case {
    size_t news, references;
  };
  for (const Case c : {Case{0, 5}, Case{1, 0}, Case{1, 200}, Case{100, 1000}, Case{300, 0},
                       Case{10, 3000}}) {
    SCOPED_TRACE(std::to_string(c.news) + " new, " + std::to_string(c.references) + " reference");
    const size_t n = c.news + c.references;
    std::vector<ImageSignature> records = familyRecords(n, 7, 0, n + 1);
    // Every record different from every other (no class forms), the
    // reference files at random places.
    std::vector<size_t> places(n);
    for (size_t k = 0; k < n; ++k) {
      records[k].lumaFineMask = k;
      places[k] = k;
    }
    std::shuffle(places.begin(), places.end(), std::mt19937_64(n));
    for (size_t k = 0; k < n; ++k) records[places[k]].isReference = k < c.references;
    ASSERT_EQ(referencesIn(records), c.references);
    ImageList list;
    for (const ImageSignature& r : records) list.addRecord(new ImageSignature(r));
    ASSERT_TRUE(list.fillWorkingVector());
    list.matchAllPairs(3);
    EXPECT_EQ(list.measuredPairs(), expectedPairs(c.news, c.references));
  }
}

}  // namespace
}  // namespace vesko
