#pragma once
// The pairs a run found among the files it took from the store or wrote to
// it, as the store keeps them for the next run of the same settings: the
// entries in groups of records with equal distance fields, and the hits
// between groups (their distance within kLargestMatchDistance). Complete
// for the entries it names: two groups without a hit are farther apart than
// kLargestMatchDistance, and two entries of one group are at the distance
// of a record from itself. Pure functions of plain data.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "match/known_pairs.h"

namespace vesko {

struct StoredPairs {
  // Entry numbers (StoreEntry::number), group after group.
  std::vector<int64_t> members;
  // Per group, the end of its members in `members`: ascending, none empty,
  // the last one members.size().
  std::vector<uint32_t> groupEnds;
  // Between groups: first < second < groupEnds.size(), by ascending
  // (first, second), no pair twice, each distance within
  // kLargestMatchDistance.
  std::vector<KnownPairs::Hit> hits;
};

// The pairs row a run reads and writes: one per decode setting and -r.
inline int storedPairsSetting(bool scaled, bool oriented) {
  return (scaled ? 2 : 0) + (oriented ? 1 : 0);
}

// The bytes of `pairs`: the three counts, the group ends, the members and
// the hits, little-endian, the same on every system.
std::string encodePairs(const StoredPairs& pairs);

// `pairs` from encodePairs's bytes; false, with `pairs` in an unspecified
// state, unless the bytes are exactly such a layout and every group end
// and hit is as StoredPairs describes.
bool decodePairs(std::string_view bytes, StoredPairs& pairs);

}  // namespace vesko
