// The pointer set the grouping marks placed classes in: membership across
// growth of its table and across many clears.
#include <gtest/gtest.h>

#include <vector>

#include "match/record_index.h"

namespace vesko {
namespace {

TEST(PointerSet, AddsEachPointerOnceUntilCleared) {
  std::vector<int> items(5000);
  PointerSet set;
  // Rounds of different sizes: the first grows the table well beyond what
  // the later ones fill, and a clear forgets everything at once.
  for (size_t count : {size_t{3000}, size_t{1}, size_t{40}, size_t{0}, size_t{5000}, size_t{2}}) {
    SCOPED_TRACE(count);
    for (size_t i = 0; i < count; ++i) EXPECT_TRUE(set.insert(&items[i])) << i;
    for (size_t i = 0; i < count; ++i) EXPECT_FALSE(set.insert(&items[i])) << i;
    if (count < items.size()) {
      EXPECT_TRUE(set.insert(&items[count]));
    }
    set.clear();
  }
  // Many clears in a row leave the set working.
  for (int round = 0; round < 100000; ++round) set.clear();
  EXPECT_TRUE(set.insert(&items[7]));
  EXPECT_FALSE(set.insert(&items[7]));
  EXPECT_TRUE(set.insert(nullptr));
  EXPECT_FALSE(set.insert(nullptr));
}

}  // namespace
}  // namespace vesko
