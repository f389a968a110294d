#pragma once
// The chain ordering of a component computed step by step as the procedure is
// written: every step recomputes every candidate's link distance from its
// matches. Cubic in the component size; the oracle that orderComponent (which
// keeps the link distances current instead) is checked against, by the tests
// and the grouping fuzz target.
#include <cstdint>
#include <set>
#include <vector>

#include "match/alike_classes.h"
#include "match/grouping.h"

namespace vesko {

inline void orderComponentReference(ImageSignature& picture, std::vector<ImageSignature*>& V) {
  // 1. The component set, ordered by loadSeq with unique keys.
  auto bySeq = [](const ImageSignature* a, const ImageSignature* b) { return a->loadSeq < b->loadSeq; };
  std::set<ImageSignature*, decltype(bySeq)> set(bySeq);
  std::vector<ImageSignature*> pending{&picture};
  set.insert(&picture);
  while (!pending.empty()) {
    ImageSignature* r = pending.back();
    pending.pop_back();
    forEachMatch(*r, [&](const MatchEntry& e) {
      if (set.insert(e.partner).second) pending.push_back(e.partner);
      return true;
    });
  }
  // 2. Into a collection ordered by inGroupBefore (equivalent entries after
  // existing ones), then copied into V.
  auto byGroup = [](const ImageSignature* a, const ImageSignature* b) { return inGroupBefore(*a, *b); };
  std::multiset<ImageSignature*, decltype(byGroup)> collection(byGroup);
  for (ImageSignature* r : set) collection.insert(r);
  V.assign(collection.begin(), collection.end());

  // 3. Each step recomputes every candidate's link distance from its map.
  const size_t n = V.size();
  std::set<const ImageSignature*> placed;
  if (n > 0) placed.insert(V[0]);
  std::vector<uint32_t> D(n);
  for (size_t p = 1; p < n; ++p) {
    for (size_t c = p; c < n; ++c) {
      D[c] = kNoLink;
      forEachMatch(*V[c], [&](const MatchEntry& e) {
        if (placed.count(e.partner) && e.distance < D[c]) D[c] = e.distance;
        return true;
      });
    }
    size_t chosen = n;
    for (size_t c = p; c < n; ++c)
      if (D[c] < kNoLink && (chosen == n || D[c] < D[chosen])) chosen = c;
    if (chosen != n && chosen != p) std::swap(V[p], V[chosen]);
    placed.insert(V[p]);
  }
}

}  // namespace vesko
