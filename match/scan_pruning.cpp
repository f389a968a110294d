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

PairScanPlan planPairScan(const std::vector<uint8_t>& parts, const std::vector<int32_t>& keys,
                  int64_t gap) {
  const size_t n = parts.size();
  PairScanPlan plan;
  // Counting sort by part, stable; then each part by key.
  size_t partStart[kParts + 1] = {};
  for (const uint8_t p : parts) ++partStart[p + 1];
  for (unsigned p = 0; p < kParts; ++p) partStart[p + 1] += partStart[p];
  plan.position.resize(n);
  {
    size_t next[kParts];
    std::copy(partStart, partStart + kParts, next);
    for (size_t k = 0; k < n; ++k) plan.position[next[parts[k]]++] = static_cast<uint32_t>(k);
  }
  if (!keys.empty())
    for (unsigned p = 0; p < kParts; ++p)
      std::stable_sort(plan.position.begin() + static_cast<ptrdiff_t>(partStart[p]),
                       plan.position.begin() + static_cast<ptrdiff_t>(partStart[p + 1]),
                       [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  plan.rows = partStart[kReferencePart];

  // The parts some row meets, each a range of every row.
  unsigned columnParts[kParts];
  for (unsigned q = 0; q < kParts; ++q) {
    bool met = false;
    for (unsigned p = 0; p < kReferencePart; ++p)
      met |= partStart[p + 1] > partStart[p] && partsMeet(static_cast<uint8_t>(p),
                                                          static_cast<uint8_t>(q)) && p <= q;
    if (met && partStart[q + 1] > partStart[q]) columnParts[plan.rangeCount++] = q;
  }
  plan.begin.assign(plan.rangeCount * plan.rows, 0);
  plan.end.assign(plan.rangeCount * plan.rows, 0);
  auto keyAt = [&](size_t s) { return int64_t{keys[plan.position[s]]}; };
  for (unsigned p = 0; p < kReferencePart; ++p)
    for (unsigned r = 0; r < plan.rangeCount; ++r) {
      const unsigned q = columnParts[r];
      if (q < p || !partsMeet(static_cast<uint8_t>(p), static_cast<uint8_t>(q))) continue;
      uint32_t* begin = plan.begin.data() + size_t{r} * plan.rows;
      uint32_t* end = plan.end.data() + size_t{r} * plan.rows;
      // Rows by ascending key meet columns whose ranges never fall: two
      // fingers over part q.
      size_t lo = partStart[q], hi = partStart[q];
      for (size_t i = partStart[p]; i < partStart[p + 1]; ++i) {
        size_t b = partStart[q], e = partStart[q + 1];
        if (!keys.empty()) {
          while (lo < partStart[q + 1] && keyAt(i) - keyAt(lo) >= gap) ++lo;
          hi = std::max(hi, lo);
          while (hi < partStart[q + 1] && keyAt(hi) - keyAt(i) < gap) ++hi;
          b = lo;
          e = hi;
        }
        if (q == p) b = std::max(b, i + 1);
        begin[i] = static_cast<uint32_t>(b);
        end[i] = static_cast<uint32_t>(std::max(b, e));
      }
    }
  return plan;
}

}  // namespace vesko
