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

}  // namespace vesko
