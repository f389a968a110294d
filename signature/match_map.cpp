#include "signature/match_map.h"

#include <algorithm>

namespace vesko {

void MatchMap::insert(uint32_t distance, ImageSignature* partner) {
  // Matches mostly arrive in ascending distance order per partner scan, so the
  // common case appends.
  if (entries_.empty() || entries_.back().distance <= distance) {
    entries_.push_back({distance, partner});
    return;
  }
  auto pos = std::upper_bound(entries_.begin(), entries_.end(), distance,
                              [](uint32_t d, const MatchEntry& e) { return d < e.distance; });
  entries_.insert(pos, {distance, partner});
}

}  // namespace vesko
