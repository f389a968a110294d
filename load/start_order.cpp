/*
 * Sums the file sizes, then overwrites each in place with its start key.
 */
#include "load/start_order.h"

#include <algorithm>

namespace vesko {

namespace {

constexpr double kPullPerWorker = 4;

}  // namespace

void sizesToStartKeys(std::vector<int64_t>& keys, unsigned workers) {
  // A double, since a few sizes near 2^62 would overflow an integer sum.
  double total = 0;
  for (int64_t size : keys) total += static_cast<double>(size);
  const double perByte =
      total > 0 ? kPullPerWorker * workers * static_cast<double>(keys.size()) / total : 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Two workers, sizes 100 and 300: pulls 4 and 12, keys -4 and -11.
    const double pull =
        std::min(static_cast<double>(kMaxPull - 1), static_cast<double>(keys[i]) * perByte);
    keys[i] = static_cast<int64_t>(i) - static_cast<int64_t>(pull);
  }
}

}  // namespace vesko
