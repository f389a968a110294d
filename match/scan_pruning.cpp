/*
 * Decides which pairs of records the all-pairs scan has to measure, and checks whether a record's
 * other orientations fit the keys that this rests on. The planner sorts record positions by part
 * and then by key, which makes the partners of a row contiguous ranges that a binary search can
 * find. A row takes only columns after itself, so no pair comes up twice. The two checks look at
 * one record each and share no state with the planner.
 */
#include "match/scan_pruning.h"

#include <algorithm>
#include <numeric>

namespace vesko {

bool turnedShapeKeyHolds(const ImageSignature& record) {
  const int32_t own = turnedShapeKey(record);
  // A record that holds no other orientations passes, since nothing contradicts its key.
  for (const DistanceFields& f : record.turned)
    if (turnedShapeKey(f) != own) return false;
  return true;
}

bool turnsKeepSides(const ImageSignature& record) {
  for (size_t k = 0; k < record.turned.size(); ++k) {
    const DistanceFields& f = record.turned[k];
    const bool swapped = f.aspectWH == record.aspectHW && f.aspectHW == record.aspectWH;
    const bool own = f.aspectWH == record.aspectWH && f.aspectHW == record.aspectHW;
    if (!(own || swapped)) return false;
  }
  return true;
}

PairScanPlan planPairScan(const std::vector<uint8_t>& parts, const std::vector<int32_t>& keys,
                          int64_t gap, const std::vector<int32_t>& alsoNear) {
  const size_t n = parts.size();
  PairScanPlan plan;
  // Counting sort by part, stable; then each part by key.
  size_t partStart[kParts + 1] = {};
  // Counts go one place up so that the running sum leaves each part's first position: part sizes
  // 3, 0, 2, 1 give starts 0, 3, 3, 5, 6, and the first 3 positions are the rows.
  for (const uint8_t p : parts) ++partStart[p + 1];
  for (unsigned p = 0; p < kParts; ++p) partStart[p + 1] += partStart[p];
  plan.position.resize(n);
  {
    size_t next[kParts];
    std::copy(partStart, partStart + kParts, next);
    for (size_t k = 0; k < n; ++k) plan.position[next[parts[k]]++] = static_cast<uint32_t>(k);
  }
  std::vector<int64_t> sorted;
  if (!keys.empty()) {
    for (unsigned p = 0; p < kParts; ++p)
      std::stable_sort(plan.position.begin() + static_cast<ptrdiff_t>(partStart[p]),
                       plan.position.begin() + static_cast<ptrdiff_t>(partStart[p + 1]),
                       [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    sorted.reserve(n);
    for (const uint32_t k : plan.position) sorted.push_back(keys[k]);
  }
  plan.rows = partStart[kReferencePart];

  // The parts some row meets: each a range of every row, or two with a
  // second value to be near.
  unsigned columnParts[kParts];
  unsigned partCount = 0;
  for (unsigned q = 0; q < kParts; ++q) {
    bool met = false;
    for (unsigned p = 0; p < kReferencePart && p <= q; ++p)
      met |= partStart[p + 1] > partStart[p] &&
             partsMeet(static_cast<uint8_t>(p), static_cast<uint8_t>(q));
    if (met && partStart[q + 1] > partStart[q]) columnParts[partCount++] = q;
  }
  const bool twoWindows = !keys.empty() && !alsoNear.empty();
  const unsigned perPart = twoWindows ? 2 : 1;
  plan.rangeCount = partCount * perPart;
  plan.begin.assign(size_t{plan.rangeCount} * plan.rows, 0);
  plan.end.assign(size_t{plan.rangeCount} * plan.rows, 0);

  // The columns of part q whose keys lie less than the gap from `centre`.
  auto window = [&](unsigned q, int64_t centre) {
    const auto first = sorted.begin() + static_cast<ptrdiff_t>(partStart[q]);
    const auto last = sorted.begin() + static_cast<ptrdiff_t>(partStart[q + 1]);
    // Both searches need the part's keys ascending. With centre 50 and gap 10, keys 40, 41, 59, 60
    // yield the range holding 41 and 59, as a difference equal to the gap is already out.
    const auto b = std::partition_point(first, last, [&](int64_t k) { return centre - k >= gap; });
    const auto e = std::partition_point(b, last, [&](int64_t k) { return k - centre < gap; });
    return std::pair<size_t, size_t>(static_cast<size_t>(b - sorted.begin()),
                                     static_cast<size_t>(e - sorted.begin()));
  };
  for (unsigned p = 0; p < kReferencePart; ++p)
    for (unsigned c = 0; c < partCount; ++c) {
      const unsigned q = columnParts[c];
      if (q < p || !partsMeet(static_cast<uint8_t>(p), static_cast<uint8_t>(q))) continue;
      // Each range number owns a block of plan.rows entries, and a part's second range lies in the
      // block right after its first.
      uint32_t* begin = plan.begin.data() + size_t{c} * perPart * plan.rows;
      uint32_t* end = plan.end.data() + size_t{c} * perPart * plan.rows;
      for (size_t i = partStart[p]; i < partStart[p + 1]; ++i) {
        // Only the columns after the row, in its own part.
        const size_t least = q == p ? i + 1 : 0;
        // A window that ends before the least column becomes empty here instead of reversed.
        auto clip = [least](std::pair<size_t, size_t> w) {
          w.first = std::max(w.first, least);
          w.second = std::max(w.second, w.first);
          return w;
        };
        std::pair<size_t, size_t> w1 = clip(keys.empty() ? std::pair(partStart[q], partStart[q + 1])
                                                         : window(q, sorted[i]));
        if (!twoWindows) {
          begin[i] = static_cast<uint32_t>(w1.first);
          end[i] = static_cast<uint32_t>(w1.second);
          continue;
        }
        // alsoNear is in the caller's record order, so the scan position is mapped back; sorted is
        // already in scan order.
        std::pair<size_t, size_t> w2 = clip(window(q, alsoNear[plan.position[i]]));
        // Two ranges, ascending and apart; one where they meet.
        if (w2.first == w2.second) {
          w2 = {w1.second, w1.second};
        } else if (w1.first == w1.second) {
          std::swap(w1, w2);
          w2 = {w1.second, w1.second};
        } else if (w2.first <= w1.second && w1.first <= w2.second) {
          // Overlapping or touching ranges are merged so that no column is met twice: [4, 9) and
          // [7, 12) become [4, 12) and the empty [12, 12).
          w1 = {std::min(w1.first, w2.first), std::max(w1.second, w2.second)};
          w2 = {w1.second, w1.second};
        } else if (w2.first < w1.first) {
          std::swap(w1, w2);
        }
        begin[i] = static_cast<uint32_t>(w1.first);
        end[i] = static_cast<uint32_t>(w1.second);
        begin[plan.rows + i] = static_cast<uint32_t>(w2.first);
        end[plan.rows + i] = static_cast<uint32_t>(w2.second);
      }
    }
  return plan;
}

}  // namespace vesko
