#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// Largest distance that is recorded as a match.
inline constexpr uint32_t kLargestMatchDistance = 24;

// The all-pairs pass over pictures in initial order: every pair (i < j) is
// measured once with distance(v[i], v[j]); a pair at kLargestMatchDistance or
// less is recorded first in v[i]'s map, then in v[j]'s. Walking i outer and j
// inner makes each map list equal distances by ascending partner position.
// `distance` is any callable (const ImageSignature&, const ImageSignature&)
// -> uint32_t, so tests can supply distances of their own.
template <typename Distance>
void matchAllPairsWith(const std::vector<ImageSignature*>& v, Distance&& distance) {
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) {
    ImageSignature& a = *v[i];
    for (size_t j = i + 1; j < n; ++j) {
      ImageSignature& b = *v[j];
      const uint32_t d = distance(static_cast<const ImageSignature&>(a),
                                  static_cast<const ImageSignature&>(b));
      if (d <= kLargestMatchDistance) {
        a.recordMatch(d, &b);
        b.recordMatch(d, &a);
      }
    }
  }
}

}  // namespace vesko
