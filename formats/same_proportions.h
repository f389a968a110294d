#pragma once
// Whether a smaller bitmap that a file carries beside its picture (a HEIF
// thumbnail, a RAW preview) shows the whole picture at the picture's own
// proportions, so that it may stand in for it.
#include <cstdint>

namespace vesko {

// True when a w x h bitmap has the proportions of a fullW x fullH picture
// up to `slack` pixels on one of its sides (the rounding of a scaled-down
// copy), or up to `slackPercent` per cent of its sides, whichever is more. A
// letterboxed copy (bars that make its shape another) fails. Sizes of 0 or
// below never match.
bool sameProportions(int64_t w, int64_t h, int64_t fullW, int64_t fullH, int64_t slack,
                     int64_t slackPercent = 0);

}  // namespace vesko
