// The bytes the stored pairs are kept as: they come back whole, and bytes
// that are not such a layout, or whose groups and hits break its rules,
// are refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "store/stored_pairs.h"

namespace vesko {
namespace {

// Five members in groups {7, 3}, {12} and {2^40, 5}. Each group end is the index just past the
// group's last member, so the last end equals the member count. A hit holds two group indexes, the
// lower first, and a distance; 24 still decodes, 25 does not.
StoredPairs threeGroups() {
  StoredPairs p;
  p.members = {7, 3, 12, int64_t{1} << 40, 5};
  p.groupEnds = {2, 3, 5};
  p.hits = {{0, 1, 0}, {0, 2, 24}, {1, 2, 9}};
  return p;
}

// Covers no pairs at all as well as a member too large for 32 bits.
TEST(StoredPairs, ComeBackWhole) {
  for (const StoredPairs& p : {StoredPairs{}, threeGroups()}) {
    StoredPairs back;
    ASSERT_TRUE(decodePairs(encodePairs(p), back));
    EXPECT_EQ(back.members, p.members);
    EXPECT_EQ(back.groupEnds, p.groupEnds);
    // Stops here on a different count, since the loop below indexes both lists by the size of one.
    ASSERT_EQ(back.hits.size(), p.hits.size());
    for (size_t k = 0; k < p.hits.size(); ++k) {
      EXPECT_EQ(back.hits[k].first, p.hits[k].first);
      EXPECT_EQ(back.hits[k].second, p.hits[k].second);
      EXPECT_EQ(back.hits[k].distance, p.hits[k].distance);
    }
  }
}

TEST(StoredPairs, BytesThatBreakTheLayoutAreRefused) {
  struct Case {
    const char* name;
    std::function<void(StoredPairs&)> change;  // before encoding
    std::function<void(std::string&)> cut;     // after
  };
  // Hits must rise strictly by their groups: the swap puts {0, 2} before {0, 1}, and the repeated
  // hit leaves two equal neighbours.
  const Case cases[] = {
      {"a byte short", nullptr, [](std::string& b) { b.pop_back(); }},
      {"a byte more", nullptr, [](std::string& b) { b.push_back('\0'); }},
      {"no counts", nullptr, [](std::string& b) { b.resize(5); }},
      {"an empty group", [](StoredPairs& p) { p.groupEnds = {2, 2, 5}; }, nullptr},
      {"groups short of the members", [](StoredPairs& p) { p.groupEnds = {2, 3, 4}; }, nullptr},
      {"a hit within one group", [](StoredPairs& p) { p.hits[1] = {2, 2, 1}; }, nullptr},
      {"a hit the wrong way round", [](StoredPairs& p) { p.hits[2] = {2, 1, 1}; }, nullptr},
      {"a hit beyond the groups", [](StoredPairs& p) { p.hits[2] = {1, 3, 1}; }, nullptr},
      {"a hit beyond the largest distance", [](StoredPairs& p) { p.hits[1].distance = 25; }, nullptr},
      {"hits out of order", [](StoredPairs& p) { std::swap(p.hits[0], p.hits[1]); }, nullptr},
      {"a hit twice", [](StoredPairs& p) { p.hits[1] = p.hits[0]; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredPairs p = threeGroups();
    // A nullptr case holds an empty std::function, which tests false; calling it would throw.
    if (c.change) c.change(p);
    std::string bytes = encodePairs(p);
    if (c.cut) c.cut(bytes);
    StoredPairs back;
    EXPECT_FALSE(decodePairs(bytes, back));
  }
}

}  // namespace
}  // namespace vesko
