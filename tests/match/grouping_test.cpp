// Group building over hand-made match graphs: groups, sub-groups, members,
// result order; the chain ordering against the step-by-step procedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "match/grouping.h"
#include "match/chain_order_reference.h"
#include "match/image_list.h"
#include "match_fixtures.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::GroupPic;
using test::groupLabels;
using test::Link;
using test::MatchGraph;

// Pictures stand in initial order, and links name them by their letters; a pair without a link is
// unrelated. Names must be unique within a case, because MatchGraph looks records up by name.
struct GroupCase {
  const char* what;
  std::vector<GroupPic> initialOrder;
  std::vector<Link> links;
  // A subGroup of 0 means the picture is alone in its group; a member of 0 means it is alone in
  // its sub-group.
  std::vector<std::string> expected;  // "name group.subGroup.member" in result order
  // When left empty, each loadSeq is the picture's position. Otherwise it needs one entry per
  // picture, since MatchGraph indexes it by position.
  std::vector<uint32_t> loadSeqs = {};
};

// The expected labels follow from the class of each link: 3 puts two pictures in one sub-group
// (1.1.1 and 1.1.2), 15 keeps them in one group but in separate sub-groups (1.1.0 and 1.2.0), and
// 22 separates the groups (1.0.0 and 2.0.0).
TEST(Grouping, GroupsSubGroupsAndResultOrder) {
  const GroupCase cases[] = {
      {"a picture without partners", {{"A"}}, {}, {"A 1.0.0"}},
      {"five unrelated pictures keep the initial order",
       {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}}, {},
       {"A 1.0.0", "B 2.0.0", "C 3.0.0", "D 4.0.0", "E 5.0.0"}},
      {"distance 3: one sub-group, the larger picture leads",
       {{"A"}, {"B", 800, 600}}, {{"A", "B", 3}}, {"B 1.1.1", "A 1.1.2"}},
      {"distance 15: two sub-groups of one", {{"A", 640, 480, 2000}, {"B"}}, {{"A", "B", 15}},
       {"A 1.1.0", "B 1.2.0"}},
      {"distance 22: two groups", {{"A"}, {"B"}}, {{"A", "B", 22}}, {"A 1.0.0", "B 2.0.0"}},
      {"equal pictures: the earlier added leads", {{"A"}, {"B"}}, {{"A", "B", 2}},
       {"B 1.1.1", "A 1.1.2"}, {1, 0}},
      {"P-Q 3, P-R 15, started from Q: P leads, R a sub-group of its own",
       {{"Q"}, {"R"}, {"P"}}, {{"P", "Q", 3}, {"P", "R", 15}},
       {"P 1.1.1", "Q 1.1.2", "R 1.2.0"}},
      {"flatChroma clear comes first however large the others are",
       {{"A", 4000, 3000, 90000, 1}, {"B", 320, 240, 10, 0}}, {{"A", "B", 3}},
       {"B 1.1.1", "A 1.1.2"}},
      {"partners at one distance are numbered in initial order, not chain order",
       {{"A", 640, 480, 1}, {"B", 640, 480, 2}, {"L", 800, 600}},
       {{"L", "A", 2}, {"L", "B", 2}}, {"L 1.1.1", "A 1.1.2", "B 1.1.3"}},
      {"partners are taken by ascending distance",
       {{"A"}, {"B"}, {"L", 800, 600}}, {{"L", "A", 5}, {"L", "B", 1}},
       {"L 1.1.1", "B 1.1.2", "A 1.1.3"}},
      {"a same partner of two leaders goes with the first in chain order",
       {{"X"}, {"L2", 700, 600}, {"L1", 800, 600}},
       {{"L1", "X", 2}, {"L2", "X", 2}, {"L1", "L2", 15}},
       {"L1 1.1.1", "X 1.1.2", "L2 1.2.0"}},
      // Chain [A, B, C, D] by area: D (8) is exchanged with B; then C (15 to
      // A) and B (15 to D) tie and the lower index, C, wins. Shifting D in
      // instead would have put B before C.
      {"the chain step exchanges, it does not shift",
       {{"A", 400, 400}, {"B", 300, 300}, {"C", 200, 200}, {"D", 100, 100}},
       {{"A", "D", 8}, {"A", "C", 15}, {"B", "D", 15}},
       {"A 1.1.0", "D 1.2.0", "C 1.3.0", "B 1.4.0"}},
      {"a weak link opens a new group; a group of one is alone",
       {{"A", 900, 900}, {"B", 800, 800}, {"C", 700, 700}, {"D"}},
       {{"A", "B", 3}, {"B", "C", 22}}, {"A 1.1.1", "B 1.1.2", "C 2.0.0", "D 3.0.0"}},
      {"a new group inside a component can hold several sub-groups",
       {{"A", 900, 900}, {"B", 800, 800}, {"C", 700, 700}, {"D"}, {"E", 600, 600}},
       {{"A", "B", 3}, {"B", "C", 22}, {"C", "E", 15}},
       {"A 1.1.1", "B 1.1.2", "C 2.1.0", "E 2.2.0", "D 3.0.0"}},
      {"components follow each other by their earliest member in initial order",
       {{"A"}, {"B"}, {"C", 800, 600}, {"D", 800, 600}},
       {{"A", "C", 4}, {"B", "D", 9}},
       {"C 1.1.1", "A 1.1.2", "D 2.1.0", "B 2.2.0"}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.what);
    // This constructor already runs the matching pass, so the maps and counters that grouping
    // reads are filled here. It also owns the records, so g must outlive the pointers in result.
    MatchGraph g(c.initialOrder, c.links, c.loadSeqs);
    const std::vector<ImageSignature*> result = buildGroupsOver(g.order);
    EXPECT_EQ(groupLabels(result), c.expected);
    // Even a picture without partners must have a leader, because a null groupLeader is what marks
    // a record as not yet grouped.
    for (const ImageSignature* r : result) EXPECT_NE(r->groupLeader, nullptr) << r->path;
  }
}

// B leads A because its area is larger at a same-class distance, although A comes first in initial
// order. C has no links and must still lead itself.
TEST(Grouping, LeadersNameThemselvesAndMembersTheirLeader) {
  MatchGraph g({{"A"}, {"B", 800, 600}, {"C"}}, {{"A", "B", 3}});
  buildGroupsOver(g.order);
  EXPECT_EQ(g["B"].groupLeader, &g["B"]);
  EXPECT_EQ(g["A"].groupLeader, &g["B"]);
  EXPECT_EQ(g["C"].groupLeader, &g["C"]);
}

TEST(Grouping, NearGroupedPartnerLooksAtEveryGroupedPicture) {
  // M's links: X at 3 (ungrouped), Y at 20, Z at 21. Grouped pictures of any
  // earlier group count as long as the link is 20 or less.
  struct Case {
    const char* what;
    bool xGrouped, yGrouped, zGrouped;
    bool expected;
  };
  const Case cases[] = {
      {"nothing grouped", false, false, false, false},
      {"only the weak partner grouped", false, false, true, false},
      {"the partner at 20 grouped", false, true, false, true},
      {"the same partner grouped", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatchGraph g({{"M"}, {"X"}, {"Y"}, {"Z"}},
                 {{"M", "X", 3}, {"M", "Y", 20}, {"M", "Z", 21}});
    // Grouped state is set by hand instead of running buildGroupsOver, so each row controls
    // exactly which partners count as grouped.
    if (c.xGrouped) g["X"].groupLeader = &g["X"];
    // Y gets X as its leader even in the row where X itself is ungrouped. A true result there can
    // come only from Y's own groupLeader being set.
    if (c.yGrouped) g["Y"].groupLeader = &g["X"];
    if (c.zGrouped) g["Z"].groupLeader = &g["Z"];
    EXPECT_EQ(hasNearGroupedPartner(g["M"]), c.expected);
  }
}

// In the rows for flat chroma, area and the match counts, the keys after the tested one favour b.
// A comparator that skipped the tested key or took the keys in another order would put b first and
// fail.
TEST(Grouping, InGroupComparatorKeys) {
  struct Side {
    uint8_t flat;
    // The rows fill these by position. The comparator adds the counts up cumulatively: same, then
    // same + near, then all three. In the "more same and near" row, 1 + 2 beats 1 + 1 despite b's
    // weak count of 9.
    uint32_t w, h, same, near, weak, size;
  };
  struct Case {
    const char* what;
    Side a, b;  // a must stand before b
  };
  const Case cases[] = {
      {"flat chroma clear first", {0, 10, 10, 0, 0, 0, 0}, {1, 99, 99, 9, 9, 9, 9}},
      {"larger area", {0, 20, 10, 0, 0, 0, 0}, {0, 10, 10, 9, 9, 9, 9}},
      {"more same matches", {0, 10, 10, 2, 0, 0, 0}, {0, 10, 10, 1, 9, 9, 9}},
      {"more same and near", {0, 10, 10, 1, 2, 0, 0}, {0, 10, 10, 1, 1, 9, 9}},
      {"more matches", {0, 10, 10, 1, 1, 2, 0}, {0, 10, 10, 1, 1, 1, 9}},
      {"larger file", {0, 10, 10, 1, 1, 1, 5}, {0, 10, 10, 1, 1, 1, 4}},
      // 65536 x 65536 wraps to 0 as a 32-bit product.
      {"area is a 32-bit product", {0, 2, 1, 0, 0, 0, 0}, {0, 65536, 65536, 0, 0, 0, 0}},
  };
  auto make = [](const Side& s) {
    ImageSignature r;
    r.flatChroma = s.flat;
    r.jpegWidth = s.w;
    r.jpegHeight = s.h;
    r.sameCount = s.same;
    r.nearCount = s.near;
    r.weakCount = s.weak;
    r.fileSize = s.size;
    return r;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageSignature a = make(c.a), b = make(c.b);
    EXPECT_TRUE(inGroupBefore(a, b));
    // Checking the reverse direction too shows that the key really decides, and that the
    // comparator is not simply true both ways.
    EXPECT_FALSE(inGroupBefore(b, a));
  }
  const ImageSignature e = make({0, 10, 10, 1, 1, 1, 1});
  // A record must not come before itself. orderComponentReference uses this comparator in a
  // std::multiset, which requires a strict ordering.
  EXPECT_FALSE(inGroupBefore(e, e));
}

// ---------------------------------------------------------------------------
// Whole passes over the image list with real signatures.

ImageSignature* pictureRecord(const test::Bitmap& bmp, uint32_t fileSize) {
  // The record is allocated bare; callers pass it to ImageList::addRecord, and the list's counted
  // reference then governs its lifetime.
  auto* r = new ImageSignature();
  r->computeSignature(bmp.pixels.data(), static_cast<uint32_t>(bmp.width),
                      static_cast<uint32_t>(bmp.height), static_cast<uint32_t>(bmp.channels));
  // The ordering keys read the JPEG dimensions and the file size, so a record needs these as well
  // as its computed signature.
  r->jpegWidth = static_cast<uint32_t>(bmp.width);
  r->jpegHeight = static_cast<uint32_t>(bmp.height);
  r->fileSize = fileSize;
  return r;
}

// The unrelated picture is added between the two copies, so the copies can end up together only
// through their match, not through add order.
TEST(Grouping, TwoCopiesAndAnUnrelatedPicture) {
  const test::Bitmap photo = test::scene(320, 240, 17);
  const uint8_t white[3] = {250, 250, 250}, navy[3] = {0, 0, 40};
  const test::Bitmap other = test::topBottom(320, 240, white, navy);
  ImageList list;
  list.addRecord(pictureRecord(photo, 5000));
  ImageSignature* lone = pictureRecord(other, 4000);
  list.addRecord(lone);
  list.addRecord(pictureRecord(photo, 5000));
  // The order of calls matters: matching and grouping both work on workingVector, which stays
  // unfilled until this call. It returns false for an empty list.
  ASSERT_TRUE(list.fillWorkingVector());
  list.matchAllPairs(2);
  list.buildGroups();
  const std::vector<ImageSignature*>& v = list.workingVector;
  ASSERT_EQ(v.size(), 3u);
  // Collected in result order, so the first entry must be the leader with member 1 and the second
  // its partner with member 2.
  std::vector<std::tuple<uint32_t, uint16_t, uint16_t>> copies;
  for (const ImageSignature* r : v) {
    if (r == lone) {
      EXPECT_EQ(r->subGroupNo, 0u);
      EXPECT_EQ(r->memberNo, 0u);
    } else {
      copies.emplace_back(r->groupNo, r->subGroupNo, r->memberNo);
    }
  }
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(std::get<0>(copies[0]), std::get<0>(copies[1]));
  // Only the difference is checked, not the numbers themselves, because which group is numbered 1
  // depends on how the computed signatures sort.
  EXPECT_NE(std::get<0>(copies[0]), lone->groupNo);
  EXPECT_EQ(std::get<1>(copies[0]), 1u);
  EXPECT_EQ(std::get<1>(copies[1]), 1u);
  EXPECT_EQ(std::get<2>(copies[0]), 1u);
  EXPECT_EQ(std::get<2>(copies[1]), 2u);
}

// An empty handle yields an all-zero record. Two of these are at distance 0 from each other and
// unrelated to a real picture, so they form one sub-group. Their empty path is why their labels
// begin with a space.
TEST(Grouping, RecordsWithoutAPictureGroupOnlyWithEachOther) {
  ImageList list;
  list.add(ImageFileHandle(), 0);
  ImageSignature* photo = pictureRecord(test::scene(200, 150, 3), 100);
  photo->path = "photo";
  list.addRecord(photo);
  list.add(ImageFileHandle(), 0);
  ASSERT_TRUE(list.fillWorkingVector());
  list.matchAllPairs(1);
  list.buildGroups();
  const std::vector<ImageSignature*>& v = list.workingVector;
  ASSERT_EQ(v.size(), 3u);
  // The landscape picture comes first in initial order, so its group is 1.
  EXPECT_EQ(groupLabels(v), (std::vector<std::string>{"photo 1.0.0", " 2.1.1", " 2.1.2"}));
}

// ---------------------------------------------------------------------------
// Chain ordering against the procedure as written, and the invariants of a
// whole pass, over random graphs with many ties.

struct RandomGraph {
  std::unique_ptr<MatchGraph> graph;
  // A position in the graph's initial order, to be passed to MatchGraph::at.
  size_t start;  // the picture the component is ordered from
};

// Builds a connected graph of n records. This relies on each entry of distances being at most 24:
// a larger one would not be recorded as a match, and the component could fall apart.
RandomGraph randomComponent(std::mt19937& rng, size_t n, const std::vector<uint32_t>& distances) {
  std::map<std::pair<size_t, size_t>, uint32_t> links;
  auto pick = [&] { return distances[rng() % distances.size()]; };
  // Each record k links to some earlier one, so all n are reachable from any start. The lower
  // position comes first in the key, as MatchGraph's lookup expects.
  for (size_t k = 1; k < n; ++k) links[{rng() % k, k}] = pick();  // a spanning tree
  const size_t extra = rng() % (2 * n + 1);
  for (size_t e = 0; e < extra; ++e) {
    size_t a = rng() % n, b = rng() % n;
    if (a == b) continue;
    // A repeated pair overwrites the earlier distance, possibly that of a tree link. The pair
    // stays linked, so the graph stays connected.
    links[{std::min(a, b), std::max(a, b)}] = pick();
  }
  RandomGraph out{std::make_unique<MatchGraph>(n, links), rng() % n};
  // A permutation gives each record a unique loadSeq unrelated to its position. Duplicates would
  // make the reference drop records, since its component set is keyed by loadSeq alone.
  std::vector<uint32_t> seqs(n);
  for (size_t k = 0; k < n; ++k) seqs[k] = static_cast<uint32_t>(k);
  std::shuffle(seqs.begin(), seqs.end(), rng);
  for (size_t k = 0; k < n; ++k) {
    ImageSignature& r = out.graph->at(k);
    r.loadSeq = seqs[k];
    // The fields take very few values (widths 100 or 200, file sizes 0 to 2), so many records tie
    // and loadSeq has to settle their order.
    r.flatChroma = rng() % 5 == 0;
    r.jpegWidth = 100 * (1 + rng() % 2);
    r.jpegHeight = 100;
    r.fileSize = rng() % 3;
  }
  // The constructor taking positions leaves the maps empty; without this call every record would
  // be a component of its own.
  out.graph->linkInitialOrder();
  return out;
}

std::vector<ImageSignature*> fastOrder(ImageSignature& start) {
  std::vector<ImageSignature*> v;
  orderComponent(start, v);
  return v;
}

std::vector<ImageSignature*> referenceOrder(ImageSignature& start) {
  std::vector<ImageSignature*> v;
  orderComponentReference(start, v);
  return v;
}

TEST(ChainOrder, FastOrderingEqualsTheWrittenProcedureOnRandomGraphs) {
  // A fixed seed repeats the same draws on each run, so a reported round can be reproduced.
  std::mt19937 rng(2024);
  // The sets aim at different risks: values on both sides of the class bounds, mostly equal
  // distances with an occasional weak one, a single distance where every linked candidate ties,
  // and a dense range of small ones.
  const std::vector<std::vector<uint32_t>> distanceSets = {
      {0, 3, 6, 7, 15, 20, 21, 24}, {5, 5, 5, 22}, {10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  for (int round = 0; round < 300; ++round) {
    // The first 250 rounds use 2 to 41 records and the last 50 use 2 to 201, which limits the time
    // spent in the cubic reference.
    const size_t n = 2 + rng() % (round < 250 ? 40 : 200);
    RandomGraph g = randomComponent(rng, n, distanceSets[round % distanceSets.size()]);
    ImageSignature& start = g.graph->at(g.start);
    // The reference only reads the records and their maps, so both orderings can run on the same
    // graph without rebuilding it.
    const std::vector<ImageSignature*> expected = referenceOrder(start);
    // Confirms that the generated graph is connected; otherwise the comparison would cover only
    // part of it.
    ASSERT_EQ(expected.size(), n);
    ASSERT_EQ(fastOrder(start), expected) << "round " << round << ", n " << n;
  }
}

TEST(ChainOrder, AllZeroComponentOfSeveralHundredRecords) {
  // Files without a picture: all-zero records, all at distance 0.
  ImageList list;
  for (int k = 0; k < 400; ++k) list.add(ImageFileHandle(), 0);
  ASSERT_TRUE(list.fillWorkingVector());
  list.matchAllPairs(3);
  // Any record would do as the start, because the component is first gathered and sorted, which
  // removes the influence of where the walk began.
  ImageSignature& start = *list.workingVector[137];
  const std::vector<ImageSignature*> expected = referenceOrder(start);
  EXPECT_EQ(fastOrder(start), expected);
  // Equal keys everywhere: add order, and the whole component one sub-group.
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(expected[k]->loadSeq, k);
  list.buildGroups();
  const std::vector<ImageSignature*>& v = list.workingVector;
  ASSERT_EQ(v.size(), 400u);
  for (size_t k = 0; k < v.size(); ++k) {
    EXPECT_EQ(v[k]->loadSeq, k);
    EXPECT_EQ(v[k]->groupNo, 1u);
    EXPECT_EQ(v[k]->subGroupNo, 1u);
    // Members count from 1, so the last record gets 400, which would not fit in eight bits.
    EXPECT_EQ(v[k]->memberNo, k + 1);
  }
}

TEST(Grouping, WholePassInvariantsOnRandomGraphs) {
  std::mt19937 rng(77);
  for (int round = 0; round < 100; ++round) {
    // Several components and lone pictures side by side.
    const size_t n = 1 + rng() % 120;
    std::map<std::pair<size_t, size_t>, uint32_t> links;
    // At most n links are drawn and self-pairs are dropped, so the graph stays sparse enough to
    // leave separate components and lone pictures. Distances run from 0 to 24, so each link is
    // recorded.
    for (size_t e = rng() % (n + 1); e > 0; --e) {
      size_t a = rng() % n, b = rng() % n;
      if (a != b) links[{std::min(a, b), std::max(a, b)}] = rng() % 25;
    }
    MatchGraph g(n, links);
    for (size_t k = 0; k < n; ++k) g.at(k).jpegWidth = 1 + rng() % 3;
    g.linkInitialOrder();
    const std::vector<ImageSignature*> result = buildGroupsOver(g.order);
    SCOPED_TRACE("round " + std::to_string(round));
    // Every picture exactly once.
    ASSERT_EQ(std::set<ImageSignature*>(result.begin(), result.end()).size(), n);
    ASSERT_EQ(result.size(), n);
    // Group numbers 1, 2, ... without gaps, each group contiguous; inside it
    // sub-groups 1, 2, ... contiguous, members 1, 2, ... with the leader first.
    uint32_t group = 0;
    for (size_t k = 0; k < n;) {
      const ImageSignature* first = result[k];
      // Requiring exactly the next number also proves contiguity. For group numbers 1, 1, 2, 1 the
      // last run would be expected to be 3, so a group that resumes later fails.
      ASSERT_EQ(first->groupNo, group + 1);
      group = first->groupNo;
      size_t end = k;
      while (end < n && result[end]->groupNo == group) ++end;
      if (end - k == 1) {
        EXPECT_EQ(first->subGroupNo, 0u);
        EXPECT_EQ(first->memberNo, 0u);
      } else {
        uint16_t sub = 0;
        for (size_t m = k; m < end;) {
          // The increment belongs to the check: sub is then the number that the scan below
          // compares against, so it must advance once per sub-group.
          ASSERT_EQ(result[m]->subGroupNo, ++sub);
          const ImageSignature* leader = result[m];
          EXPECT_EQ(leader->groupLeader, leader);
          size_t subEnd = m + 1;
          while (subEnd < end && result[subEnd]->subGroupNo == sub) ++subEnd;
          for (size_t q = m; q < subEnd; ++q) {
            EXPECT_EQ(result[q]->groupLeader, leader);
            // For a sub-group at positions 4 to 6, the members are 1, 2 and 3; a sub-group of one
            // has member 0.
            EXPECT_EQ(result[q]->memberNo, subEnd - m == 1 ? 0u : q - m + 1);
            if (q > m) {
              // A member is a same partner of its leader.
              bool linked = false;
              // Only the leader's own map is searched, because two members of a sub-group need not
              // match each other.
              for (const MatchEntry& e : leader->matches)
                linked |= e.partner == result[q] && e.distance <= kSameDistance;
              EXPECT_TRUE(linked);
            }
          }
          m = subEnd;
        }
      }
      k = end;
    }
  }
}

}  // namespace
}  // namespace vesko
