#include "match/run_distance.h"

#include "match/alike_classes.h"
#include "signature/distance_rules.h"
#include "signature/orientations.h"

namespace vesko {

uint32_t runDistance(const ImageSignature& a, const ImageSignature& b) {
  if (a.alike != nullptr && a.alike == b.alike) return 0;
  for (const MatchEntry& entry : storedMatches(a))
    if (entry.partner == &b) return entry.distance;
  return a.turned.empty() || b.turned.empty() ? a.distanceTo(b)
                                              : orientedDistance(a, b, kLargestTurnedDistance);
}

}  // namespace vesko
