#pragma once
// Pairs whose distances a run knows without measuring them: those among the
// files that a store holds unchanged since the run that measured them. The
// all-pairs pass measures every other pair and takes these as found, so that
// a re-run costs what changed, not what is there.
#include <cstdint>
#include <vector>

#include "signature/distance_rules.h"
#include "signature/image_signature.h"

namespace vesko {

struct KnownPairs {
  // A pair of settled records within kLargestMatchDistance: their positions
  // in the pass, first < second, and their distance.
  struct Hit {
    uint32_t first;
    uint32_t second;
    uint32_t distance;
  };

  // Per record of the pass, by position: 1 when its pairs with every other
  // settled record are known. A position beyond the vector is not settled.
  std::vector<uint8_t> settled;
  // Every known pair within kLargestMatchDistance, by ascending (first,
  // second), no pair twice. Every other pair of two settled records is
  // beyond the largest listed distance.
  std::vector<Hit> hits;

  bool isSettled(size_t k) const { return k < settled.size() && settled[k] != 0; }
  bool empty() const {
    for (const uint8_t s : settled)
      if (s) return false;
    return true;
  }
};

// The plain form of the pass with known pairs, one pair after the other as
// matchAllPairsWith (match/pair_matching.h) walks them: a pair of two
// settled records is not measured, and is recorded when it is a known hit;
// every other pair is measured with `distance`, but for two reference files.
// The maps and counters come out exactly as from matchAllPairsWith(v,
// distance) when the known hits are those the distance gives. Returns the
// number of pairs measured.
template <typename Distance>
uint64_t matchAllPairsKnownWith(const std::vector<ImageSignature*>& v, const KnownPairs& known,
                                Distance&& distance) {
  const size_t n = v.size();
  uint64_t measured = 0;
  size_t nextHit = 0;
  for (size_t i = 0; i < n; ++i) {
    ImageSignature& a = *v[i];
    for (size_t j = i + 1; j < n; ++j) {
      ImageSignature& b = *v[j];
      if (a.isReference && b.isReference) continue;
      uint32_t d;
      if (known.isSettled(i) && known.isSettled(j)) {
        while (nextHit < known.hits.size() &&
               (known.hits[nextHit].first < i ||
                (known.hits[nextHit].first == i && known.hits[nextHit].second < j)))
          ++nextHit;
        const bool hit = nextHit < known.hits.size() && known.hits[nextHit].first == i &&
                         known.hits[nextHit].second == j;
        if (!hit) continue;
        d = known.hits[nextHit].distance;
      } else {
        ++measured;
        d = distance(static_cast<const ImageSignature&>(a), static_cast<const ImageSignature&>(b));
      }
      if (d <= kLargestMatchDistance) {
        a.recordMatch(d, &b);
        b.recordMatch(d, &a);
      }
    }
  }
  return measured;
}

}  // namespace vesko
