/*
 * Turns groups and hits into one flat byte string and back. The three counts come first, so
 * decodePairs can work out the exact length before it reads on. Both functions go through the
 * sections in the same order with the same widths, so a change to one needs its match in the
 * other. encodePairs checks nothing; decodePairs refuses what breaks the layout.
 */
#include "store/stored_pairs.h"
#include "store/little_endian.h"

#include "signature/distance_rules.h"

namespace vesko {

namespace {

using little_endian::get;
using little_endian::put;

constexpr size_t kCountBytes = 12;   // groups, members, hits
constexpr size_t kGroupBytes = 4;    // a group's end
constexpr size_t kMemberBytes = 8;   // an entry number
constexpr size_t kHitBytes = 9;      // first, second, distance

}  // namespace

std::string encodePairs(const StoredPairs& pairs) {
  std::string out;
  out.reserve(kCountBytes + pairs.groupEnds.size() * kGroupBytes +
              pairs.members.size() * kMemberBytes + pairs.hits.size() * kHitBytes);
  put(out, pairs.groupEnds.size(), 4);
  put(out, pairs.members.size(), 4);
  put(out, pairs.hits.size(), 4);
  for (const uint32_t end : pairs.groupEnds) put(out, end, 4);
  for (const int64_t number : pairs.members) put(out, static_cast<uint64_t>(number), 8);
  for (const KnownPairs::Hit& h : pairs.hits) {
    put(out, h.first, 4);
    put(out, h.second, 4);
    put(out, h.distance, 1);
  }
  return out;
}

bool decodePairs(std::string_view bytes, StoredPairs& pairs) {
  if (bytes.size() < kCountBytes) return false;
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint64_t groups = get(at, 4), members = get(at, 4), hits = get(at, 4);
  // The counts are 64-bit, so the sum can't wrap, and checking it before the resizes keeps damaged
  // counts from asking for huge vectors. One group, two members and no hits need 12 + 4 + 16 = 32
  // bytes.
  if (bytes.size() !=
      kCountBytes + groups * kGroupBytes + members * kMemberBytes + hits * kHitBytes)
    return false;
  pairs.groupEnds.resize(groups);
  pairs.members.resize(members);
  pairs.hits.resize(hits);
  uint32_t last = 0;
  for (uint32_t& end : pairs.groupEnds) {
    end = static_cast<uint32_t>(get(at, 4));
    // With 3 members, ends 2, 3 pass; 2, 2 would make an empty group; a lone 2 fails after the
    // loop, as the third member has no group.
    if (end <= last || end > members) return false;
    last = end;
  }
  if (last != members) return false;
  for (int64_t& number : pairs.members) number = static_cast<int64_t>(get(at, 8));
  for (size_t k = 0; k < hits; ++k) {
    KnownPairs::Hit& h = pairs.hits[k];
    h.first = static_cast<uint32_t>(get(at, 4));
    h.second = static_cast<uint32_t>(get(at, 4));
    h.distance = static_cast<uint32_t>(get(at, 1));
    if (h.first >= h.second || h.second >= groups || h.distance > kLargestMatchDistance)
      return false;
    if (k > 0) {
      const KnownPairs::Hit& p = pairs.hits[k - 1];
      // Strictly ascending order also rules out a repeated pair.
      if (p.first > h.first || (p.first == h.first && p.second >= h.second)) return false;
    }
  }
  return true;
}

}  // namespace vesko
