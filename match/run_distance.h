#pragma once
// The distance between two records as the run's match pass saw it.
#include <cstdint>

#include "signature/image_signature.h"

namespace vesko {

// The distance of `a` and `b` after the match pass: 0 within a class of
// equal records, the stored match when there is one (found in every
// orientation when the run compared them so), else computed as the run
// compares: in every orientation while the records still hold their other
// orientations, else as they stand. Reads only the two records.
uint32_t runDistance(const ImageSignature& a, const ImageSignature& b);

// The run's distance of `a` and `b` and the orientation
// (signature/orientations.h, 0 as it stands) that `a`, turned or mirrored
// so, stands closest to `b` in.
struct DistanceAndOrientation {
  uint32_t distance = 0;
  unsigned orientation = 0;
};

// runDistance(a, b), and with `everyOrientation` (the run compared them so)
// the orientation: 0 when the pictures as they stand are as close as the run
// found them; else the other orientation of `a` closest to `b`, from `a`'s
// own fields of that orientation while it holds them, otherwise from its
// block fields rearranged as the turn or mirror moves the blocks (the match
// pass has dropped the others by then; the rearranged fields differ from
// those of the turned bitmap only by the grid's bands, which does not change
// which orientation is the closest). Pure; reads only the two records.
DistanceAndOrientation runDistanceAndOrientation(const ImageSignature& a, const ImageSignature& b,
                                                 bool everyOrientation);

// The fields of a picture turned or mirrored by orientation `o`, rearranged
// from its own: each block and each block's quarter cells moved where the
// turn takes them, the aspect values swapped by a transpose. Pure.
DistanceFields rearrangedFields(const DistanceFields& fields, unsigned o);

}  // namespace vesko
