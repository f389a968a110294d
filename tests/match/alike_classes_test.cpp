// Records with equal distance fields share a class instead of storing their
// matches with one another: read through forEachMatch, every map, counter and
// group must come out as the plain pass stores them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "match/alike_classes.h"
#include "match/grouping.h"
#include "match/chain_order_reference.h"
#include "match/pair_matching.h"
#include "match_fixtures.h"
#include "signature/orientations.h"

namespace vesko {
namespace {

using test::allMatchesOf;
using test::groupLabels;
using test::randomPicture;

std::string numbered(char letter, size_t k) {
  std::string name = std::to_string(k);
  name.insert(name.begin(), letter);
  return name;
}

// A record a few bits and levels away: same, near or weak to its source.
ImageSignature variantOf(const ImageSignature& p, std::mt19937_64& rng) {
  ImageSignature r = p;
  const int flips = static_cast<int>(rng() % 9);
  for (int k = 0; k < flips; ++k) {
    const uint64_t bit = uint64_t{1} << (rng() % 64);
    switch (rng() % 4) {
      case 0: r.lumaMask ^= bit; break;
      case 1: r.lumaFineMask ^= bit; break;
      case 2: r.cellMaskTL ^= bit; break;
      default: r.cbMask ^= bit; break;
    }
  }
  r.meanY8 = static_cast<uint8_t>(r.meanY8 + rng() % 6);
  for (auto& block : r.blockMeans) block[0] = static_cast<uint8_t>(block[0] + rng() % 3);
  return r;
}

// A run that holds copies of pictures (equal fields, other sizes and file
// lengths), copies of near variants of them (classes that match each other),
// files without a picture, and ordinary near and unrelated pictures, in a
// shuffled initial order.
std::vector<ImageSignature> alikeMix(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<ImageSignature> sources;
  for (int k = 0; k < 3; ++k) sources.push_back(randomPicture(rng));
  for (int k = 0; k < 4; ++k) sources.push_back(variantOf(sources[rng() % 3], rng));
  std::vector<ImageSignature> out;
  for (size_t k = 0; k < n; ++k) {
    ImageSignature r;
    const unsigned kind = static_cast<unsigned>(rng() % 10);
    if (kind < 4) r = sources[rng() % sources.size()];           // a copy
    else if (kind < 7) r = variantOf(sources[rng() % 3], rng);   // a near picture
    else if (kind < 9) r = ImageSignature();                     // no picture
    else r = randomPicture(rng);                                 // unrelated
    static const uint32_t sides[] = {640, 1024, 2048};
    r.jpegWidth = kind >= 7 && kind < 9 ? 0 : sides[rng() % 3];
    r.jpegHeight = r.jpegWidth * 3 / 4;
    r.fileSize = static_cast<uint32_t>(rng() % 4) * 1000;
    out.push_back(r);
  }
  std::shuffle(out.begin(), out.end(), rng);
  for (size_t k = 0; k < out.size(); ++k) {
    out[k].path = numbered('p', k);
    out[k].loadSeq = static_cast<uint32_t>(k);
  }
  return out;
}

std::vector<ImageSignature*> pointersTo(std::vector<ImageSignature>& records) {
  std::vector<ImageSignature*> v;
  for (ImageSignature& r : records) v.push_back(&r);
  return v;
}

struct RunView {
  std::vector<std::vector<std::pair<std::string, uint32_t>>> maps;
  std::vector<std::vector<uint32_t>> counts;
  std::vector<std::string> groups;
};

RunView viewOf(const std::vector<ImageSignature*>& initial,
               const std::vector<ImageSignature*>& result) {
  RunView view;
  for (const ImageSignature* r : initial) {
    view.maps.emplace_back();
    for (const MatchEntry& e : allMatchesOf(*r))
      view.maps.back().emplace_back(e.partner->path, e.distance);
    view.counts.push_back({r->sameCount, r->nearCount, r->weakCount});
  }
  view.groups = groupLabels(result);
  return view;
}

RunView plainRun(std::vector<ImageSignature> records) {
  std::vector<ImageSignature*> v = pointersTo(records);
  matchAllPairsWith(v, [](const ImageSignature& a, const ImageSignature& b) {
    return a.distanceTo(b);
  });
  return viewOf(v, buildGroupsOver(v));
}

TEST(AlikeClasses, MapsCountersAndGroupsAreThoseOfThePlainPass) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const size_t n = 20 + seed * 17;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(n) + " records");
    const std::vector<ImageSignature> records = alikeMix(n, seed);
    const RunView expected = plainRun(records);
    for (unsigned workers : {1u, 4u}) {
      std::vector<ImageSignature> copy = records;
      std::vector<ImageSignature*> v = pointersTo(copy);
      const auto classes = matchAllPairsAlike(v, workers);
      EXPECT_FALSE(classes.empty());
      const RunView got = viewOf(v, buildGroupsOver(v));
      EXPECT_EQ(got.maps, expected.maps);
      EXPECT_EQ(got.counts, expected.counts);
      EXPECT_EQ(got.groups, expected.groups);
    }
  }
}

TEST(AlikeClasses, TheChainOrderAgreesWithTheStepByStepProcedure) {
  std::vector<ImageSignature> records = alikeMix(150, 99);
  std::vector<ImageSignature*> v = pointersTo(records);
  const auto classes = matchAllPairsAlike(v, 2);
  for (ImageSignature* r : v) {
    std::vector<ImageSignature*> fast, reference;
    orderComponent(*r, fast);
    orderComponentReference(*r, reference);
    ASSERT_EQ(fast, reference) << r->path;
  }
}

TEST(AlikeClasses, ClassesHoldExactlyTheEqualRecords) {
  std::mt19937_64 rng(7);
  const ImageSignature picture = randomPicture(rng);
  std::vector<ImageSignature> records(7);
  records[1] = picture;
  records[3] = picture;
  records[4] = variantOf(picture, rng);
  records[4].lumaMask ^= 1;  // never equal to the picture
  records[6] = picture;
  records[6].fileSize = 99;  // other sizes do not keep a copy out of its class
  records[6].jpegWidth = 10;
  for (size_t k = 0; k < records.size(); ++k) records[k].path = numbered('p', k);
  std::vector<ImageSignature*> v = pointersTo(records);
  const auto classes = matchAllPairsAlike(v, 1);
  ASSERT_EQ(classes.size(), 2u);
  std::vector<std::vector<std::string>> members;
  for (const auto& cls : classes) {
    members.emplace_back();
    for (const ImageSignature* m : cls->members) members.back().push_back(m->path);
    EXPECT_EQ(cls->distance, 0u);
  }
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::vector<std::string>>{{"p0", "p2", "p5"},
                                                            {"p1", "p3", "p6"}}));
  EXPECT_EQ(records[4].alike, nullptr);
  EXPECT_EQ(records[1].alike, records[6].alike);
}

// A change in any one byte of any distance field, of the picture as it
// stands or of one of its other orientations, keeps two records apart.
TEST(AlikeClasses, EveryDistanceFieldKeepsRecordsApart) {
  std::mt19937_64 rng(11);
  ImageSignature picture = randomPicture(rng);
  for (int o = 1; o < 8; ++o) picture.turned.push_back(variantOf(picture, rng).distanceFields());
  auto flipLastByteOf = [](DistanceFields& f, size_t field) {
    size_t at = 0;
    bool found = false;
    forEachDistanceField(f, [&](auto& value) {
      if (at++ != field) return;
      reinterpret_cast<unsigned char*>(&value)[sizeof value - 1] ^= 0x10;
      found = true;
    });
    return found;
  };
  size_t fields = 0;
  for (;; ++fields) {
    ImageSignature own = picture;
    if (!flipLastByteOf(own, fields)) break;
    EXPECT_FALSE(sameDistanceFields(picture, own)) << "field " << fields;
    ImageSignature turned = picture;
    flipLastByteOf(turned.turned[3], fields);
    EXPECT_FALSE(sameDistanceFields(picture, turned)) << "field " << fields << ", turned";
  }
  EXPECT_GT(fields, 0u);
  // Fields the distance does not read leave the records alike.
  ImageSignature other = picture;
  other.meanY10 ^= 1;
  other.lumaMask4 ^= 1;
  other.decodedWidth += 1;
  EXPECT_TRUE(sameDistanceFields(picture, other));
}

TEST(AlikeClasses, WithoutEqualRecordsTheStoredMapsAreThePlainOnes) {
  std::mt19937_64 rng(3);
  std::vector<ImageSignature> records;
  const ImageSignature picture = randomPicture(rng);
  records.push_back(picture);
  for (int k = 0; k < 30; ++k) {
    records.push_back(variantOf(picture, rng));
    records.back().lumaMask ^= uint64_t{1} << (k + 1);  // no two alike
    records.back().path = numbered('v', k);
  }
  const RunView expected = plainRun(records);
  std::vector<ImageSignature*> v = pointersTo(records);
  EXPECT_TRUE(matchAllPairsAlike(v, 3).empty());
  for (size_t k = 0; k < v.size(); ++k) {
    std::vector<std::pair<std::string, uint32_t>> stored;
    for (const MatchEntry& e : v[k]->matches) stored.emplace_back(e.partner->path, e.distance);
    EXPECT_EQ(stored, expected.maps[k]);
  }
}

// More copies of one picture than a 16-bit number can count: every member
// keeps a number of its own and the sub-group has one leader.
TEST(AlikeClasses, MemberNumbersPastSixteenBits) {
  std::mt19937_64 rng(5);
  const ImageSignature picture = randomPicture(rng);
  const uint32_t n = 70000;
  std::vector<ImageSignature> records(n, picture);
  for (uint32_t k = 0; k < n; ++k) records[k].loadSeq = k;
  std::vector<ImageSignature*> v = pointersTo(records);
  const auto classes = matchAllPairsAlike(v, 0);
  ASSERT_EQ(classes.size(), 1u);
  const std::vector<ImageSignature*> result = buildGroupsOver(v);
  ASSERT_EQ(result.size(), size_t{n});
  const ImageSignature* const leader = result[0];
  size_t leaders = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const ImageSignature& r = *result[k];
    ASSERT_EQ(r.groupNo, 1u) << k;
    ASSERT_EQ(r.subGroupNo, 1u) << k;
    ASSERT_EQ(r.memberNo, k + 1) << k;
    ASSERT_EQ(r.groupLeader, leader) << k;
    if (r.memberNo <= 1) ++leaders;
  }
  EXPECT_EQ(leaders, 1u);
}

// Many records without a picture and many copies of one picture: one group
// each, every record a member of one sub-group, the members numbered in
// result order; nothing is stored per pair.
TEST(AlikeClasses, LargeCliquesGroupAsOneSubGroupEach) {
  std::mt19937_64 rng(11);
  const ImageSignature picture = randomPicture(rng);
  const size_t n = 30000;
  std::vector<ImageSignature> records(2 * n);
  for (size_t k = 0; k < n; ++k) {
    records[2 * k + 1] = picture;
    records[2 * k + 1].jpegWidth = 400;
    records[2 * k + 1].jpegHeight = 300;
  }
  for (size_t k = 0; k < records.size(); ++k) {
    records[k].path = std::to_string(k);
    records[k].loadSeq = static_cast<uint32_t>(k);
    records[k].fileSize = static_cast<uint32_t>(k % 7);
  }
  std::vector<ImageSignature*> v = pointersTo(records);
  const auto classes = matchAllPairsAlike(v, 0);
  ASSERT_EQ(classes.size(), 2u);
  size_t stored = 0;
  for (const ImageSignature* r : v) stored += r->matches.size();
  EXPECT_EQ(stored, 0u);
  const std::vector<ImageSignature*> result = buildGroupsOver(v);
  ASSERT_EQ(result.size(), 2 * n);
  for (size_t k = 0; k < result.size(); ++k) {
    const ImageSignature& r = *result[k];
    ASSERT_EQ(r.groupNo, k < n ? 1u : 2u) << k;
    ASSERT_EQ(r.subGroupNo, 1u) << k;
    ASSERT_EQ(r.memberNo, k % n + 1) << k;
    ASSERT_EQ(r.sameCount, n - 1) << k;
  }
  // The first record in initial order has no picture, so its group comes
  // first; a sub-group's leader is its largest file, the earliest of those.
  EXPECT_EQ(result[0]->jpegWidth, 0u);
  EXPECT_EQ(result[n]->jpegWidth, 400u);
  EXPECT_EQ(result[0]->fileSize, 6u);
  EXPECT_EQ(result[0]->path, "6");
  EXPECT_EQ(result[n]->path, "13");
}

// In a pass over every orientation, records alike in their own fields but
// not in their other orientations are not alike: C's turned fields are D's,
// so C matches D while its copies of A's own fields do not. Shared classes
// read through forEachMatch must still give the plain oriented pass.
TEST(AlikeClasses, OrientedPassKeepsClassesToRecordsEqualInEveryOrientation) {
  std::mt19937_64 rng(41);
  ImageSignature a = randomPicture(rng);
  const ImageSignature d0 = randomPicture(rng);
  for (int o = 1; o < 8; ++o) a.turned.push_back(variantOf(a, rng).distanceFields());
  ImageSignature c = a;
  c.turned[2] = d0.distanceFields();
  std::vector<ImageSignature> records{a, a, c, c, d0, ImageSignature(), ImageSignature()};
  const char* names[] = {"A1", "A2", "C1", "C2", "D", "E1", "E2"};
  for (size_t k = 0; k < records.size(); ++k) records[k].path = names[k];
  EXPECT_FALSE(sameDistanceFields(records[0], records[2]));
  EXPECT_TRUE(sameDistanceFields(records[2], records[3]));

  auto mapsOf = [](const std::vector<ImageSignature*>& v) {
    std::vector<std::vector<std::pair<std::string, uint32_t>>> maps;
    for (const ImageSignature* r : v) {
      maps.emplace_back();
      for (const MatchEntry& e : allMatchesOf(*r)) maps.back().emplace_back(e.partner->path, e.distance);
    }
    return maps;
  };
  std::vector<ImageSignature> plain = records;
  std::vector<ImageSignature*> pv;
  for (ImageSignature& r : plain) pv.push_back(&r);
  matchAllPairsWith(pv, [](const ImageSignature& x, const ImageSignature& y) {
    return orientedDistance(x, y, kLargestTurnedDistance);
  });
  std::vector<ImageSignature*> v;
  for (ImageSignature& r : records) v.push_back(&r);
  const auto classes = matchAllPairsAlike(v, 2, true);
  EXPECT_EQ(classes.size(), 3u);  // A1 A2, C1 C2, E1 E2
  EXPECT_EQ(mapsOf(v), mapsOf(pv));
  for (size_t k = 0; k < v.size(); ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_EQ(v[k]->sameCount, pv[k]->sameCount);
    EXPECT_EQ(v[k]->nearCount + v[k]->weakCount, pv[k]->nearCount + pv[k]->weakCount);
  }
  // C matches D at 0 in its third other orientation; A does not.
  const auto cMatches = allMatchesOf(*v[2]);
  EXPECT_TRUE(std::any_of(cMatches.begin(), cMatches.end(),
                          [](const MatchEntry& e) { return e.partner->path == "D" && e.distance == 0; }));
  for (const MatchEntry& e : allMatchesOf(*v[0])) EXPECT_NE(e.partner->path, "D");
}


// A pass over `records` that knows, from `earlierFound` (a pass over
// other records), the pairs of the records `earlierPlace` gives a place
// in that pass; the rest are measured.
struct KnownRun {
  RunView view;
  PassPairs found;
  uint64_t measured = 0;
};
KnownRun knownRun(std::vector<ImageSignature> records, const PassPairs& earlierFound,
                  const std::vector<int>& earlierPlace, bool oriented, unsigned workers) {
  EarlierPairs earlier;
  for (const int place : earlierPlace)
    earlier.groupOf.push_back(place < 0 ? kNoGroup : earlierFound.groupOf[static_cast<size_t>(place)]);
  earlier.hits = earlierFound.hits;
  std::reverse(earlier.hits.begin(), earlier.hits.end());  // any order will do
  std::vector<ImageSignature*> v = pointersTo(records);
  KnownRun run;
  const auto classes = matchAllPairsAlike(v, workers, oriented, &run.measured, &earlier, &run.found);
  run.view = viewOf(v, buildGroupsOver(v));
  return run;
}

RunView plainRunOf(std::vector<ImageSignature> records, bool oriented) {
  std::vector<ImageSignature*> v = pointersTo(records);
  matchAllPairsWith(v, [oriented](const ImageSignature& a, const ImageSignature& b) {
    return oriented ? orientedDistance(a, b, kLargestTurnedDistance) : a.distanceTo(b);
  });
  return viewOf(v, buildGroupsOver(v));
}

// A run whose pairs are partly known from an earlier pass (records kept,
// changed, dropped and added, reference files among them, in a new order)
// gives the maps, counters and groups of the plain pass, measures fewer
// pairs, and leaves the same pairs for a later pass as a pass without the
// earlier one; a third pass that knows the second's pairs again agrees.
TEST(AlikeClasses, PairsKnownFromAnEarlierPassGiveThePlainPass) {
  struct Case {
    const char* name;
    bool oriented;
    unsigned changedEvery;    // every n-th kept record is changed (0 none)
    unsigned referenceEvery;  // every n-th record of the run is a reference file (0 none)
  };
  const Case cases[] = {
      {"nothing changed", false, 0, 0},
      {"some changed", false, 5, 0},
      {"every orientation, some changed", true, 7, 0},
      {"reference files", false, 6, 3},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::mt19937_64 rng(seed * 7919);
      const std::vector<ImageSignature> earlierRecords = alikeMix(90, seed);
      std::vector<ImageSignature> earlierCopy = earlierRecords;
      std::vector<ImageSignature*> ev = pointersTo(earlierCopy);
      PassPairs earlierFound;
      const auto earlierClasses = matchAllPairsAlike(ev, 3, c.oriented, nullptr, nullptr, &earlierFound);
      // The run: two thirds of the earlier records (some changed), then new ones, shuffled.
      std::vector<ImageSignature> records;
      std::vector<int> place;
      for (size_t k = 0; k < earlierRecords.size(); ++k) {
        if (k % 3 == 1) continue;  // gone
        records.push_back(earlierRecords[k]);
        const bool changed = c.changedEvery != 0 && records.size() % c.changedEvery == 0;
        if (changed) records.back() = variantOf(earlierRecords[k], rng);
        place.push_back(changed ? -1 : static_cast<int>(k));
      }
      for (ImageSignature& r : alikeMix(30, seed + 100)) {
        records.push_back(r);
        place.push_back(-1);
      }
      std::vector<size_t> order(records.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::shuffle(order.begin(), order.end(), rng);
      std::vector<ImageSignature> run;
      std::vector<int> runPlace;
      for (const size_t k : order) {
        run.push_back(records[k]);
        runPlace.push_back(place[k]);
      }
      for (size_t k = 0; k < run.size(); ++k) {
        run[k].path = numbered('r', k);
        run[k].isReference = c.referenceEvery != 0 && k % c.referenceEvery == 0;
      }
      const RunView expected = plainRunOf(run, c.oriented);
      KnownRun unknown = knownRun(run, earlierFound, std::vector<int>(run.size(), -1), c.oriented, 2);
      for (unsigned workers : {1u, 4u}) {
        const KnownRun got = knownRun(run, earlierFound, runPlace, c.oriented, workers);
        EXPECT_EQ(got.view.maps, expected.maps);
        EXPECT_EQ(got.view.counts, expected.counts);
        EXPECT_EQ(got.view.groups, expected.groups);
        EXPECT_LT(got.measured, unknown.measured);
        if (c.referenceEvery == 0) {
          EXPECT_EQ(got.found.groupOf, unknown.found.groupOf);
          EXPECT_EQ(got.found.hits.size(), unknown.found.hits.size());
          for (size_t h = 0; h < got.found.hits.size() && h < unknown.found.hits.size(); ++h) {
            EXPECT_EQ(got.found.hits[h].first, unknown.found.hits[h].first);
            EXPECT_EQ(got.found.hits[h].second, unknown.found.hits[h].second);
            EXPECT_EQ(got.found.hits[h].distance, unknown.found.hits[h].distance);
          }
        }
      }
      if (c.referenceEvery != 0) continue;  // a run with reference files leaves no pairs
      // The same run again, every record known from the second pass.
      KnownRun second = knownRun(run, earlierFound, runPlace, c.oriented, 2);
      std::vector<int> all(run.size());
      for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
      const KnownRun third = knownRun(run, second.found, all, c.oriented, 3);
      EXPECT_EQ(third.view.maps, expected.maps);
      EXPECT_EQ(third.view.groups, expected.groups);
      EXPECT_EQ(third.measured, 0u);
    }
  }
}

}  // namespace
}  // namespace vesko
