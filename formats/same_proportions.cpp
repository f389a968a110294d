#include "formats/same_proportions.h"

#include <algorithm>

namespace vesko {

bool sameProportions(int64_t w, int64_t h, int64_t fullW, int64_t fullH, int64_t slack,
                     int64_t slackPercent) {
  if (w <= 0 || h <= 0 || fullW <= 0 || fullH <= 0) return false;
  // w / h against fullW / fullH, cross-multiplied: the difference divided by
  // fullW is how far h lies from the height that w gives, divided by fullH
  // how far w lies from the width that h gives. The nearer of the two counts.
  const int64_t diff = w * fullH - h * fullW;
  const int64_t off = diff < 0 ? -diff : diff;
  const int64_t longer = std::max(fullW, fullH);
  if (off <= slack * longer) return true;
  // The relative form: |w/h - fullW/fullH| / (fullW/fullH) <= slackPercent %.
  return off * 100 <= slackPercent * h * fullW;
}

}  // namespace vesko
