// The start order of a threaded load as a function of the file sizes alone.
#include "load/start_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace vesko {
namespace {

// The place each file begins at (0 first).
std::vector<size_t> placesOf(const std::vector<int64_t>& sizes, unsigned workers) {
  std::vector<int64_t> keys = sizes;
  sizesToStartKeys(keys, workers);
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return beginsBefore(keys, a, b); });
  std::vector<size_t> places(keys.size());
  for (size_t place = 0; place < order.size(); ++place) places[order[place]] = place;
  return places;
}

TEST(StartOrder, LargeFilesBeginAheadOfTheirTurnAndEqualFilesInOrder) {
  struct Case {
    const char* name;
    std::vector<int64_t> sizes;
    unsigned workers;
    std::vector<int64_t> keys;
    std::vector<size_t> places;  // where each file begins
  };
  const Case cases[] = {
      {"no sizes: command-line order", {0, 0, 0}, 3, {0, 1, 2}, {0, 1, 2}},
      {"one size: the same pull for all", {10, 10, 10}, 2, {-8, -7, -6}, {0, 1, 2}},
      {"one size, more workers", {7, 7, 7, 7}, 3, {-12, -11, -10, -9}, {0, 1, 2, 3}},
      // mean 25: pull = 4 * workers * size / 25, the fraction dropped
      {"pull proportional to the size", {0, 0, 0, 100}, 1, {0, 1, 2, -13}, {1, 2, 3, 0}},
      {"twice the workers, twice the pull", {0, 0, 0, 100}, 2, {0, 1, 2, -29}, {1, 2, 3, 0}},
      {"a small file is pulled less than one place", {1, 1, 1, 1, 96}, 1, {0, 1, 2, 3, -15},
       {1, 2, 3, 4, 0}},
      // mean 28: the last file's pull is 4 * 100 / 28 = 14, ahead of all
      {"a large file last begins first", {4, 4, 4, 100}, 1, {0, 1, 2, -11}, {1, 2, 3, 0}},
      // mean 8: pulls 0, 0, 2, 12
      {"a tie goes to the earlier file", {1, 1, 5, 25}, 1, {0, 1, 0, -9}, {1, 3, 2, 0}},
      {"the larger of two goes first", {1, 1, 1, 1, 30, 60}, 1, {0, 1, 2, 3, -3, -10},
       {2, 3, 4, 5, 1, 0}},
      // pull 4 * 1000 * 2000000 / 500000 = 16000 for the large file, cut to 1023
      {"the pull stops one place below the limit", {0, 2000000, 0, 0}, 1000, {0, 1 - 1023, 2, 3},
       {1, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> keys = c.sizes;
    sizesToStartKeys(keys, c.workers);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(placesOf(c.sizes, c.workers), c.places);
  }
}

}  // namespace
}  // namespace vesko
