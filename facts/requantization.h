#pragma once
// How much a JPEG's coefficients change when its blocks are decoded to
// 8-bit samples and encoded again with the same steps. A file made once
// from a picture changes in a share of its coefficients; a file that was
// already decoded and encoded again with those steps sits nearer the point
// where the round trip changes nothing, and changes less.
#include <cstddef>
#include <cstdint>

#include "facts/quantization_traces.h"

namespace vesko {

struct RequantizationChange {
  size_t sampledBlocks = 0;
  // Of the coefficients counted, the share the round trip changes.
  double changedOnce = 0;
  // Blocks counted: those whose samples all lie within 0..255 before
  // rounding (a clamped block changes for another reason) and that hold
  // enough nonzero coefficients.
  size_t countedBlocks = 0;
  // Coefficients counted: those of the counted blocks quantized with step
  // 1 (with larger steps, the rounding of the samples moves a coefficient
  // out of its bin too seldom to tell anything).
  size_t countedCoefficients = 0;
};

// The round trips of up to `maxBlocks` blocks spread evenly over the
// component (all of them when it has fewer).
inline constexpr size_t kRequantizedBlocks = 6144;
RequantizationChange requantizationChange(const CoefficientBlocks& blocks,
                                          size_t maxBlocks = kRequantizedBlocks);

}  // namespace vesko
