#pragma once
#include <cstdint>

namespace vesko {

// The denominator libjpeg scales a picture of width x height pixels (as
// its header gives them) down by: `forcedDenom` when it is not 0;
// otherwise 1 without scaled decoding or when a side is below 512, 8 when
// both sides are at least 2048, 4 when the width is at least 1024, else 2.
unsigned chooseScale(int32_t width, int32_t height, bool useScaledDecode, uint8_t forcedDenom);

}  // namespace vesko
