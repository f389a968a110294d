// The pruned all-pairs scan: the column ends of sorted keys, and on sets
// built on the shape bound the scan with pruning against the scan without
// it and the plain pass, map by map, on several thread counts and kernels.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "match/pair_kernels.h"
#include "match/pair_matching.h"
#include "match/scan_pruning.h"
#include "boundary_records.h"
#include "signature/orientations.h"
#include "signature/distance_rules.h"

namespace vesko {
namespace {

TEST(ScanPruning, RowsEndAtTheFirstKeyTheGapAbove) {
  struct Case {
    const char* what;
    std::vector<int32_t> keys;
    std::vector<uint32_t> ends;
  };
  const Case cases[] = {
      {"no keys", {}, {}},
      {"one key", {7}, {1}},
      {"249 is within, 250 is not", {0, 249, 250, 499, 500}, {2, 3, 4, 5, 5}},
      {"equal keys are all within", {3, 3, 3, 252, 253}, {4, 4, 4, 5, 5}},
      {"nothing within: the next position", {0, 250, 500}, {1, 2, 3}},
      {"the extremes of the key do not overflow",
       {INT32_MIN, INT32_MIN + 249, 0, INT32_MAX - 250, INT32_MAX},
       {2, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    // Keys in ascending order, one part: the scan keeps their order, each
    // row from the next record on.
    const PairScanPlan plan =
        planPairScan(std::vector<uint8_t>(c.keys.size(), 0), c.keys, kShapeKeyGap);
    std::vector<uint32_t> next(c.keys.size());
    for (size_t k = 0; k < next.size(); ++k) next[k] = static_cast<uint32_t>(k + 1);
    EXPECT_EQ(plan.position.size(), c.keys.size()) << c.what;
    EXPECT_EQ(plan.begin, c.keys.empty() ? std::vector<uint32_t>() : next) << c.what;
    EXPECT_EQ(plan.end, c.ends) << c.what;
  }
}

TEST(ScanPruning, PlansGiveEachRowTheColumnsOfThePartsItMeets) {
  constexpr uint8_t R = kReferencePart, S = kSettledPart;
  struct Case {
    const char* what;
    std::vector<uint8_t> parts;
    std::vector<int32_t> keys;
    std::vector<uint32_t> position;
    size_t rows;
    unsigned rangeCount;
    std::vector<uint32_t> begin, end;  // range by range, row by row
    std::vector<int32_t> alsoNear = {};
  };
  const Case cases[] = {
      {"no parts: keys alone", {0, 0, 0, 0, 0}, {0, 249, 500, 250, 499},
       {0, 1, 3, 4, 2}, 5, 1, {1, 2, 3, 4, 5}, {2, 3, 4, 5, 5}},
      {"reference files: after the others, never rows", {R, 0, R, 0}, {},
       {1, 3, 0, 2}, 2, 2, {1, 2, 2, 2}, {2, 2, 4, 4}},
      {"reference files by key: each row within the gap of its own",
       {0, R, 0, R}, {0, 300, 260, 10},
       {0, 2, 3, 1}, 2, 2, {1, 2, 2, 3}, {1, 2, 3, 4}},
      {"settled rows meet only the unsettled reference files",
       {S, 0, S, S | R, R}, {},
       {1, 0, 2, 4, 3}, 3, 4,
       {1, 0, 0, 1, 0, 0, 3, 3, 3, 4, 0, 0},
       {1, 0, 0, 3, 0, 0, 4, 4, 4, 5, 0, 0}},
      {"settled files alone: nothing to measure", {S, S | R, S}, {},
       {0, 2, 1}, 2, 0, {}, {}},
      // Keys 562 to 1778 near 1778 to 562: the first row meets its
      // neighbour and, apart, the last; the second's windows meet; the
      // third's are empty; the last rows have no column after them.
      {"a second value to be near: two ranges a row, apart or joined",
       {0, 0, 0, 0, 0}, {562, 750, 1000, 1333, 1778},
       {0, 1, 2, 3, 4}, 5, 2,
       {1, 3, 3, 4, 5, 4, 4, 3, 4, 5},
       {2, 4, 3, 4, 5, 5, 4, 3, 4, 5},
       {1778, 1333, 1000, 750, 562}},
      // Each row's two windows over the reference files meet: one range.
      {"a second value with reference files: the ranges of each part",
       {0, R, 0, R}, {750, 1333, 1333, 750},
       {0, 2, 3, 1}, 2, 4,
       {1, 2, 2, 2, 2, 2, 4, 4},
       {2, 2, 2, 2, 4, 4, 4, 4},
       {1333, 750, 750, 1333}},
  };
  for (const Case& c : cases) {
    const PairScanPlan plan = planPairScan(c.parts, c.keys, kShapeKeyGap, c.alsoNear);
    EXPECT_EQ(plan.position, c.position) << c.what;
    EXPECT_EQ(plan.rows, c.rows) << c.what;
    EXPECT_EQ(plan.rangeCount, c.rangeCount) << c.what;
    EXPECT_EQ(plan.begin, c.begin) << c.what;
    EXPECT_EQ(plan.end, c.end) << c.what;
  }
}

TEST(ScanPruning, KeysRuleOutOnlyPairsTheEarlyTestsCallUnrelated) {
  // Differences of each key just inside and just beyond its gap, on
  // records equal in every other field.
  DistanceFields a;
  a.aspectWH = 1333;
  a.aspectHW = 750;
  a.lumaMask = (uint64_t{1} << 30) - 1;
  struct Case {
    const char* what;
    int32_t dWH;
    int lumaBitsAdded;
    bool unrelated;
  };
  const Case cases[] = {
      {"shape 249 apart", 249, 0, false},
      {"shape 250 apart", 250, 0, true},
      {"shape 250 below", -250, 0, true},
      {"luma count 24 apart", 0, 24, false},
      {"luma count 25 apart", 0, 25, true},
  };
  for (const Case& c : cases) {
    DistanceFields b = a;
    b.aspectWH += c.dWH;
    b.lumaMask = (uint64_t{1} << (30 + c.lumaBitsAdded)) - 1;
    const bool ruledOut = int64_t{shapeKey(b)} - shapeKey(a) >= kShapeKeyGap ||
                          int64_t{shapeKey(a)} - shapeKey(b) >= kShapeKeyGap ||
                          lumaKey(b) - lumaKey(a) >= kLumaKeyGap;
    EXPECT_EQ(ruledOut, c.unrelated) << c.what;
    EXPECT_EQ(isUnrelatedPair(a, b), c.unrelated) << c.what;
  }
}

// Near copies of one picture (a few mask bits and block bytes apart) whose
// aspectWH values sit on a lattice 250 apart, each off its point by -1, 0,
// +1 or half the gap: across points the differences are 249, 250, 251 and
// many keys are equal. Only the aspect test keeps most pairs across points
// apart, so a scan that stopped a row one column early or late would
// gain or lose matches.
std::vector<ImageSignature> latticeRecords(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  ImageSignature o;
  o.aspectHW = 750;
  for (uint64_t* m : {&o.lumaMask, &o.lumaFineMask, &o.cbMask, &o.crMask, &o.cellMaskTL,
                      &o.cellMaskTR, &o.cellMaskBL, &o.cellMaskBR})
    *m = rng();
  o.meanY8 = 100;
  o.meanCb8 = o.meanCr8 = 120;
  for (auto& block : o.blockMeans)
    for (uint8_t& v : block) v = static_cast<uint8_t>(100 + rng() % 50);
  const int32_t offsets[] = {-1, 0, 0, 1, 125};
  std::vector<ImageSignature> out;
  for (size_t k = 0; k < n; ++k) {
    ImageSignature r = o;
    r.aspectWH = 1000 + 250 * static_cast<int32_t>(rng() % 6) + offsets[rng() % 5];
    r.flatChroma = static_cast<uint8_t>(rng() % 2);
    for (int b = static_cast<int>(rng() % 6); b > 0; --b) r.lumaMask ^= uint64_t{1} << (rng() % 64);
    for (int b = static_cast<int>(rng() % 12); b > 0; --b)
      r.lumaFineMask ^= uint64_t{1} << (rng() % 64);
    for (int b = static_cast<int>(rng() % 20); b > 0; --b)
      r.blockMeans[rng() % 64][rng() % 3] += static_cast<uint8_t>(rng() % 5);
    // Every third record further off, so that pairs spread over the near
    // and weak classes up to the largest distance and beyond.
    if (rng() % 3 == 0) {
      for (uint64_t* m : {&r.lumaFineMask, &r.cellMaskTL, &r.cellMaskBR, &r.cbMask})
        for (int b = static_cast<int>(rng() % 24); b > 0; --b) *m ^= uint64_t{1} << (rng() % 64);
      r.meanY8 = static_cast<uint8_t>(r.meanY8 + rng() % 40);
    }
    out.push_back(r);
  }
  return out;
}

// Every map as (partner position, distance), and the counters.
struct Outcome {
  std::vector<std::vector<std::pair<size_t, uint32_t>>> maps;
  std::vector<std::vector<uint32_t>> counts;
};

Outcome outcomeOf(const std::vector<ImageSignature*>& v) {
  std::map<const ImageSignature*, size_t> position;
  for (size_t k = 0; k < v.size(); ++k) position[v[k]] = k;
  Outcome o;
  for (const ImageSignature* r : v) {
    o.maps.emplace_back();
    for (const MatchEntry& e : r->matches)
      o.maps.back().emplace_back(position.at(e.partner), e.distance);
    o.counts.push_back({r->sameCount, r->nearCount, r->weakCount});
  }
  return o;
}

std::vector<ImageSignature*> pointersTo(std::vector<ImageSignature>& records) {
  std::vector<ImageSignature*> v;
  for (ImageSignature& r : records) v.push_back(&r);
  return v;
}

// Every `every`-th record from the second on a reference file (0: none).
void markReferences(std::vector<ImageSignature>& records, size_t every) {
  for (size_t k = 0; k < records.size(); ++k)
    records[k].isReference = every > 0 && k % every == 1;
}

TEST(ScanPruning, PrunedScanGivesTheMapsOfTheWholeScan) {
  struct Case {
    size_t n;  // below, at and past a tile, so rows end inside and across tiles
    size_t referenceEvery;
  };
  for (const Case c : {Case{2, 0}, Case{37, 0}, Case{700, 0}, Case{2, 2}, Case{37, 3},
                       Case{700, 2}, Case{700, 5}}) {
    const size_t n = c.n;
    std::vector<ImageSignature> records = latticeRecords(n, 5 + static_cast<uint32_t>(n));
    markReferences(records, c.referenceEvery);
    std::vector<ImageSignature> plainCopy = records;
    std::vector<ImageSignature*> plain = pointersTo(plainCopy);
    const uint64_t allPairs = matchAllPairsWith(
        plain, [](const ImageSignature& a, const ImageSignature& b) { return a.distanceTo(b); });
    const Outcome expected = outcomeOf(plain);

    // The set reaches the edge: a match 249 apart in shape, and one with a
    // reference file.
    bool edgeMatch = false, referenceMatch = false;
    for (size_t i = 0; i < n; ++i)
      for (const MatchEntry& e : plain[i]->matches) {
        edgeMatch |= plain[i]->aspectWH - e.partner->aspectWH == 249;
        referenceMatch |= e.partner->isReference != 0;
      }
    if (n >= 37) {
      EXPECT_TRUE(edgeMatch) << n;
      EXPECT_EQ(referenceMatch, c.referenceEvery > 0) << n;
    }

    for (const PairScanFields::Kernel kernel : PairScanFields::kKernels) {
      if (!PairScanFields::available(kernel)) continue;
      for (const unsigned workers : {1u, 2u, 7u})
        for (const bool pruned : {false, true}) {
          SCOPED_TRACE(std::string(pair_kernels::kernelSet(kernel).name) + ", n " +
                       std::to_string(n) + ", reference every " +
                       std::to_string(c.referenceEvery) + ", workers " +
                       std::to_string(workers) + (pruned ? ", pruned" : ", whole"));
          std::vector<ImageSignature> copy = records;
          std::vector<ImageSignature*> v = pointersTo(copy);
          const uint64_t measured = matchAllPairsParallel(v, workers, kernel, pruned);
          const Outcome got = outcomeOf(v);
          EXPECT_EQ(got.maps, expected.maps);
          EXPECT_EQ(got.counts, expected.counts);
          if (!pruned) {
            EXPECT_EQ(measured, allPairs);
          } else if (n >= 37) {
            EXPECT_LT(measured, allPairs);
          }
        }
    }
  }
}

// The lattice set with its other orientations: the lesser aspect value on
// the lattice (the other 10 above it), every turned copy with its sides
// swapped where the turn transposes and a few mask bits moved, so that
// pairs match in some orientation other than their own. With
// `oneKeyBroken`, one record's turned copy has another lesser value, which
// must turn the pruning off without changing a map.
std::vector<ImageSignature> turnedLatticeRecords(size_t n, uint32_t seed, bool oneKeyBroken) {
  std::mt19937_64 rng(seed);
  std::vector<ImageSignature> out = latticeRecords(n, seed);
  for (ImageSignature& r : out) {
    r.aspectHW = r.aspectWH + 10;
    for (unsigned o = 1; o < kOrientations; ++o) {
      DistanceFields f = r.distanceFields();
      if (o & kTranspose) std::swap(f.aspectWH, f.aspectHW);
      for (int b = static_cast<int>(rng() % 8); b > 0; --b) f.lumaMask ^= uint64_t{1} << (rng() % 64);
      r.turned.push_back(f);
    }
    // Now and then a record whose own orientation is far off a turned copy
    // of the others: its match is found only by turning.
    if (rng() % 4 == 0) std::swap(r.lumaMask, r.turned[rng() % 7].lumaMask);
  }
  if (oneKeyBroken && !out.empty()) out[n / 2].turned[2].aspectHW = out[n / 2].aspectWH - 1;
  return out;
}

// How a set of turned records departs from what turned pictures give.
enum class Turns {
  keepSides,       // every orientation has the sides, swapped where it transposes
  keepLesserSide,  // one record's turned copy keeps only the lesser aspect value
  breakKey,        // one record's turned copy has another lesser value
};

// The turned lattice with the shapes of camera, phone and screen pictures
// (4:3, 3:2, 16:9, square and between, upright or not), each a step off
// now and then, and every fifth record a quarter-turned copy of the one
// before it (its own fields that record's fields turned, sides swapped):
// pairs of different shapes match only by turning.
std::vector<ImageSignature> turnedShapeRecords(size_t n, uint32_t seed, Turns turns) {
  std::mt19937_64 rng(seed);
  std::vector<ImageSignature> out = turnedLatticeRecords(n, seed, false);
  const std::pair<int32_t, int32_t> shapes[] = {{1333, 750}, {750, 1333}, {1500, 667},
                                                {667, 1500}, {1778, 562}, {562, 1778},
                                                {1000, 1000}, {1250, 800}, {1083, 923}};
  const int32_t steps[] = {0, 0, 0, 1, -1, 249, -249, 250};
  for (size_t k = 0; k < out.size(); ++k) {
    ImageSignature& r = out[k];
    if (k % 5 == 4) {
      const ImageSignature& before = out[k - 1];
      static_cast<DistanceFields&>(r) = before.turned[kTranspose - 1];
      r.turned = before.turned;
      r.turned[kTranspose - 1] = before.distanceFields();
    } else {
      const auto [wh, hw] = shapes[rng() % std::size(shapes)];
      r.aspectWH = wh + steps[rng() % std::size(steps)];
      r.aspectHW = hw;
    }
    for (unsigned o = 1; o < kOrientations; ++o) {
      DistanceFields& f = r.turned[o - 1];
      const bool swap = (o & kTranspose) != 0;
      f.aspectWH = swap ? r.aspectHW : r.aspectWH;
      f.aspectHW = swap ? r.aspectWH : r.aspectHW;
    }
  }
  ImageSignature& odd = out[n / 2];
  if (turns == Turns::keepLesserSide) {
    const int32_t lesser = std::min(odd.aspectWH, odd.aspectHW);
    odd.turned[0].aspectWH = lesser;
    odd.turned[0].aspectHW = std::max(odd.aspectWH, odd.aspectHW) + 40;
  }
  if (turns == Turns::breakKey) odd.turned[2].aspectHW = std::min(odd.aspectWH, odd.aspectHW) - 1;
  return out;
}

TEST(ScanPruning, PrunedScanInEveryOrientationGivesTheMapsOfTheWholeScan) {
  struct Case {
    bool oneKeyBroken;
    size_t n;
    size_t referenceEvery;
    bool shapes;  // turnedShapeRecords(n, seed, turns) instead of the lattice
    Turns turns;
  };
  const Turns keep = Turns::keepSides;
  for (const Case c : {Case{false, 37, 0, false, keep}, Case{false, 600, 0, false, keep},
                       Case{true, 37, 0, false, keep}, Case{true, 600, 0, false, keep},
                       Case{false, 600, 3, false, keep}, Case{true, 37, 3, false, keep},
                       Case{false, 500, 0, true, keep}, Case{false, 500, 4, true, keep},
                       Case{false, 500, 0, true, Turns::keepLesserSide},
                       Case{true, 300, 0, true, Turns::breakKey}}) {
    const bool oneKeyBroken = c.oneKeyBroken;
    const size_t n = c.n;
    const size_t referenceEvery = c.referenceEvery;
    const uint32_t seed = 9 + static_cast<uint32_t>(n);
    std::vector<ImageSignature> records = c.shapes ? turnedShapeRecords(n, seed, c.turns)
                                                   : turnedLatticeRecords(n, seed, oneKeyBroken);
    markReferences(records, referenceEvery);
    std::vector<ImageSignature> plainCopy = records;
    std::vector<ImageSignature*> plain = pointersTo(plainCopy);
    const uint64_t allPairs =
        matchAllPairsWith(plain, [](const ImageSignature& a, const ImageSignature& b) {
          return orientedDistance(a, b, kLargestTurnedDistance);
        });
    const Outcome expected = outcomeOf(plain);
    size_t matches = 0;
    for (const auto& m : expected.maps) matches += m.size();
    EXPECT_GT(matches, n);
    // With the shapes: matches across shapes (found by turning), and the
    // pairs whose lesser aspect values lie within the gap, which the scan
    // measures where only that key holds.
    uint64_t lesserPairs = 0;
    if (c.shapes) {
      bool acrossShapes = false;
      for (size_t i = 0; i < n; ++i)
        for (const MatchEntry& e : plain[i]->matches)
          acrossShapes |= std::abs(plain[i]->aspectWH - e.partner->aspectWH) >= kShapeKeyGap;
      EXPECT_TRUE(acrossShapes);
      for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
          lesserPairs += !(records[i].isReference && records[j].isReference) &&
                         std::abs(int64_t{turnedShapeKey(records[i])} -
                                  turnedShapeKey(records[j])) < kShapeKeyGap;
    }

    for (const PairScanFields::Kernel kernel : PairScanFields::kKernels) {
      if (!PairScanFields::available(kernel)) continue;
      for (const unsigned workers : {1u, 2u, 7u})
        for (const bool pruned : {false, true}) {
          SCOPED_TRACE(std::string(pair_kernels::kernelSet(kernel).name) + ", n " +
                       std::to_string(n) + ", workers " + std::to_string(workers) +
                       (pruned ? ", pruned" : ", whole") +
                       (oneKeyBroken ? ", one key broken" : "") +
                       (referenceEvery ? ", reference files" : "") +
                       (c.shapes ? ", shapes, turns " + std::to_string(static_cast<int>(c.turns))
                                 : ""));
          std::vector<ImageSignature> copy = records;
          std::vector<ImageSignature*> v = pointersTo(copy);
          const uint64_t measured = matchAllPairsOrientedParallel(v, workers, kernel, pruned);
          const Outcome got = outcomeOf(v);
          EXPECT_EQ(got.maps, expected.maps);
          EXPECT_EQ(got.counts, expected.counts);
          if (pruned && !oneKeyBroken) {
            EXPECT_LT(measured, allPairs);
          } else {
            EXPECT_EQ(measured, allPairs);
          }
          if (pruned && c.shapes && c.turns == Turns::keepSides) {
            EXPECT_LT(measured, lesserPairs);
          }
          if (pruned && c.shapes && c.turns == Turns::keepLesserSide) {
            EXPECT_EQ(measured, lesserPairs);
          }
        }
    }
  }
}

// Which records a case settles.
enum class Settled { none, all, firstHalf, alternate, lastThird };

KnownPairs settle(size_t n, Settled which) {
  KnownPairs known;
  known.settled.resize(n);
  for (size_t k = 0; k < n; ++k) {
    bool s = false;
    switch (which) {
      case Settled::none: s = false; break;
      case Settled::all: s = true; break;
      case Settled::firstHalf: s = k < n / 2; break;
      case Settled::alternate: s = k % 2 == 0; break;
      case Settled::lastThird: s = k >= n - n / 3; break;
    }
    known.settled[k] = s;
  }
  return known;
}

// The known hits of the settled pairs by `distance`, but for two reference
// files; with `doctored` every known distance moved near the largest one
// and every seventh pair beyond it given as a hit at the largest distance,
// so that a pass that measured a known pair instead of taking it would give
// other maps.
template <typename Distance>
void addKnownHits(KnownPairs& known, const std::vector<ImageSignature*>& v, bool doctored,
                  Distance&& distance) {
  for (uint32_t i = 0; i < v.size(); ++i)
    for (uint32_t j = i + 1; j < v.size(); ++j) {
      if (!known.isSettled(i) || !known.isSettled(j)) continue;
      if (v[i]->isReference && v[j]->isReference) continue;
      uint32_t d = distance(*v[i], *v[j]);
      if (doctored)
        d = d <= kLargestMatchDistance ? kLargestMatchDistance - d % 3
            : (i + j) % 7 == 0         ? kLargestMatchDistance
                                       : d;
      if (d <= kLargestMatchDistance) known.hits.push_back({i, j, d});
    }
}

TEST(ScanPruning, KnownPairsAreTakenAndTheRestMeasured) {
  // The sets: the lattice, the lattice with other orientations (compared
  // in every orientation) and clusters on the thresholds of the distance
  // (matches up to the largest distance and shapes 249 and 250 apart).
  enum class Set { lattice, turned, boundary };
  struct Case {
    Set set;
    size_t n;
    size_t referenceEvery;
    Settled settled;
    bool oriented;
  };
  const Case cases[] = {
      {Set::lattice, 37, 0, Settled::none, false},
      {Set::lattice, 37, 0, Settled::all, false},
      {Set::lattice, 700, 0, Settled::firstHalf, false},
      {Set::lattice, 700, 0, Settled::alternate, false},
      {Set::lattice, 700, 3, Settled::lastThird, false},
      {Set::lattice, 700, 2, Settled::alternate, false},
      {Set::lattice, 37, 3, Settled::all, false},
      {Set::boundary, 360, 0, Settled::alternate, false},
      {Set::boundary, 360, 4, Settled::firstHalf, false},
      {Set::boundary, 360, 3, Settled::lastThird, true},
      {Set::turned, 300, 0, Settled::alternate, true},
      {Set::turned, 300, 3, Settled::firstHalf, true},
      {Set::turned, 37, 0, Settled::all, true},
  };
  for (const Case& c : cases) {
    auto distance = [&c](const ImageSignature& a, const ImageSignature& b) {
      return c.oriented ? orientedDistance(a, b, kLargestTurnedDistance) : a.distanceTo(b);
    };
    const uint32_t seed = 3 + static_cast<uint32_t>(c.n);
    std::vector<ImageSignature> records =
        c.set == Set::turned     ? turnedLatticeRecords(c.n, seed, false)
        : c.set == Set::boundary ? test::boundaryRecords(3, c.n / 3, seed)
                                 : latticeRecords(c.n, seed);
    markReferences(records, c.referenceEvery);
    std::vector<ImageSignature> plainCopy = records;
    std::vector<ImageSignature*> plain = pointersTo(plainCopy);
    matchAllPairsWith(plain, distance);
    const Outcome withoutKnown = outcomeOf(plain);
    if (c.set == Set::boundary) {
      bool largest = false;
      for (const auto& map : withoutKnown.maps)
        for (const auto& [partner, d] : map) largest |= d == kLargestMatchDistance;
      EXPECT_TRUE(largest);
    }

    for (const bool doctored : {false, true}) {
      KnownPairs known = settle(c.n, c.settled);
      addKnownHits(known, plain, doctored, distance);
      // The hits reach the largest distance.
      bool largest = false;
      for (const KnownPairs::Hit& h : known.hits) largest |= h.distance == kLargestMatchDistance;
      if (doctored && c.settled != Settled::none) {
        EXPECT_TRUE(largest) << c.n;
      }
      std::vector<ImageSignature> knownCopy = records;
      std::vector<ImageSignature*> slow = pointersTo(knownCopy);
      const uint64_t slowPairs = matchAllPairsKnownWith(slow, known, distance);
      const Outcome expected = outcomeOf(slow);
      if (!doctored) {
        EXPECT_EQ(expected.maps, withoutKnown.maps);
        EXPECT_EQ(expected.counts, withoutKnown.counts);
      }

      for (const PairScanFields::Kernel kernel : PairScanFields::kKernels) {
        if (!PairScanFields::available(kernel)) continue;
        for (const unsigned workers : {1u, 2u, 7u})
          for (const bool pruned : {false, true}) {
            SCOPED_TRACE(std::string(pair_kernels::kernelSet(kernel).name) + ", n " +
                         std::to_string(c.n) + ", set " +
                         std::to_string(static_cast<int>(c.set)) + ", settled " +
                         std::to_string(static_cast<int>(c.settled)) + ", reference every " +
                         std::to_string(c.referenceEvery) + (c.oriented ? ", oriented" : "") +
                         (doctored ? ", doctored" : "") + ", workers " +
                         std::to_string(workers) + (pruned ? ", pruned" : ", whole"));
            std::vector<ImageSignature> copy = records;
            std::vector<ImageSignature*> v = pointersTo(copy);
            const uint64_t measured =
                c.oriented ? matchAllPairsOrientedParallel(v, workers, kernel, pruned, &known)
                           : matchAllPairsParallel(v, workers, kernel, pruned, &known);
            const Outcome got = outcomeOf(v);
            EXPECT_EQ(got.maps, expected.maps);
            EXPECT_EQ(got.counts, expected.counts);
            if (pruned) {
              EXPECT_LE(measured, slowPairs);
            } else {
              EXPECT_EQ(measured, slowPairs);
            }
            if (c.oriented) {
              for (const ImageSignature& r : copy) EXPECT_TRUE(r.turned.empty());
            }
          }
      }
    }
  }
}

}  // namespace
}  // namespace vesko
