#include "match/scan_pruning.h"

#include <algorithm>
#include <numeric>

namespace vesko {

bool turnedShapeKeyHolds(const ImageSignature& record) {
  const int32_t own = turnedShapeKey(record);
  for (const DistanceFields& f : record.turned)
    if (turnedShapeKey(f) != own) return false;
  return true;
}

std::vector<uint32_t> orderByKey(const std::vector<int32_t>& keys) {
  std::vector<uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  return order;
}

std::vector<uint32_t> columnEndsWithin(const std::vector<int32_t>& keys, int64_t gap) {
  const size_t n = keys.size();
  std::vector<uint32_t> ends(n);
  size_t end = 0;
  for (size_t k = 0; k < n; ++k) {
    end = std::max(end, k + 1);
    // 64-bit: no overflow whatever the keys.
    while (end < n && int64_t{keys[end]} - keys[k] < gap) ++end;
    ends[k] = static_cast<uint32_t>(std::min(end, n));
  }
  return ends;
}

}  // namespace vesko
