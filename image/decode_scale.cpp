/*
 * Picks the denominator by the first test that matches, so 1000 x 3000 gets 2, not 4.
 */
#include "image/decode_scale.h"

namespace vesko {

unsigned chooseScale(int32_t width, int32_t height, bool useScaledDecode, uint8_t forcedDenom) {
  if (forcedDenom != 0) return forcedDenom;
  if (!useScaledDecode || width < 512 || height < 512) return 1;
  if (width >= 2048 && height >= 2048) return 8;
  if (width >= 1024) return 4;
  return 2;
}

}  // namespace vesko
