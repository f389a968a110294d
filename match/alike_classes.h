#pragma once
// Records whose distance fields are all equal: copies and links of one
// picture, and every file of the run that held no picture (all-zero
// signature). Such records are at distance 0 from one another and at the same
// distance from every other record, so n of them would store n - 1 matches
// each and cost n^2 / 2 distance computations. Instead they share one class:
// their matches with one another are implied by it, their matches with other
// records are stored once in it, and the pass measures one member of each
// class against the others. Walked with forEachMatch, every record's matches
// come out exactly as the stored maps of the plain pass would hold them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "match/known_pairs.h"
#include "signature/image_signature.h"
#include "signature/match_map.h"

namespace vesko {

struct AlikeClass {
  std::vector<ImageSignature*> members;  // two or more, by ascending initialPosition
  uint32_t distance = 0;                 // between any two members
  MatchMap outside;                      // every member's matches with other records
};

// The matches a record holds in storage: its own map, or its class's.
inline const MatchMap& storedMatches(const ImageSignature& record) {
  return record.alike ? record.alike->outside : record.matches;
}

// True when the record has at least one match.
inline bool hasPartners(const ImageSignature& record) {
  return record.alike != nullptr || !record.matches.empty();
}

// Calls visit(entry) for every match of the record in map order (ascending
// distance; within a distance by ascending initialPosition of the partner),
// the implied matches with its class's other members included, until visit
// returns false. Returns false when visit stopped the walk.
template <typename Visit>
bool forEachMatch(const ImageSignature& record, Visit&& visit) {
  const MatchMap& stored = storedMatches(record);
  const MatchEntry* e = stored.begin();
  const MatchEntry* const end = stored.end();
  if (!record.alike) {
    for (; e != end; ++e)
      if (!visit(*e)) return false;
    return true;
  }
  const AlikeClass& cls = *record.alike;
  for (; e != end && e->distance < cls.distance; ++e)
    if (!visit(*e)) return false;
  // At the class distance the members and the stored entries interleave by
  // position, as the plain pass would have inserted them.
  auto m = cls.members.begin();
  const auto mEnd = cls.members.end();
  for (;;) {
    if (m != mEnd && *m == &record) ++m;
    const bool haveStored = e != end && e->distance == cls.distance;
    const bool haveMember = m != mEnd;
    if (!haveStored && !haveMember) break;
    if (haveMember &&
        (!haveStored || (*m)->initialPosition < e->partner->initialPosition)) {
      if (!visit(MatchEntry{cls.distance, *m++})) return false;
    } else if (!visit(*e++)) {
      return false;
    }
  }
  for (; e != end; ++e)
    if (!visit(*e)) return false;
  return true;
}

// An earlier pass's knowledge of the pass's records: per record of the
// pass's input (by position), the group it was measured in, or kNoGroup;
// and the hits between groups. It must be complete and true for the records
// with a group: records of one group have equal distance fields, two
// groups are within kLargestMatchDistance exactly when a hit names them, at
// its distance, and nothing of a record without a group is known.
inline constexpr uint32_t kNoGroup = 0xFFFFFFFFu;
struct EarlierPairs {
  std::vector<uint32_t> groupOf;      // a position beyond it has no group
  std::vector<KnownPairs::Hit> hits;  // first < second, in any order
};

// What a pass leaves for a later one: per record of its input (by
// position), the position in the pass of the record that stood for it (its
// class's first member, or itself), and every hit between two positions,
// measured or taken (first < second, ascending). Records with one position
// have equal distance fields. Complete but for pairs of two reference
// files, which are never compared.
struct PassPairs {
  std::vector<uint32_t> groupOf;
  std::vector<KnownPairs::Hit> hits;
};

// True when a and b agree in every field the distance reads, those of their
// other orientations included, so that each is at the same distance as the
// other from every record, in either kind of pass.
bool sameDistanceFields(const ImageSignature& a, const ImageSignature& b);

// The all-pairs pass over the pictures of a run in initial order: sets every
// record's initialPosition, gathers records with equal distance fields into
// classes (returned; they must outlive the records' use), measures one member
// of each class against the others on `workers` threads and spreads the
// results over the members. Read through forEachMatch, maps and counters are
// those of matchAllPairsParallel(v) (with `oriented`, of
// matchAllPairsOrientedParallel(v)); without two equal records the stored
// maps are exactly those and no class is made. A reference file
// (isReference) is never a member of a class, so no two reference files
// match. When `measuredPairs` is given, it receives the number of pairs the
// pass measured. With `earlier`, a pair whose two records (or records of
// their classes) both have a group is taken from it instead of being
// measured; the outcome is the same. `found`, when given, receives what
// the pass leaves for a later one.
std::vector<std::unique_ptr<AlikeClass>> matchAllPairsAlike(const std::vector<ImageSignature*>& v,
                                                            unsigned workers,
                                                            bool oriented = false,
                                                            uint64_t* measuredPairs = nullptr,
                                                            const EarlierPairs* earlier = nullptr,
                                                            PassPairs* found = nullptr);

}  // namespace vesko
