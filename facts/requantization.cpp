#include "facts/requantization.h"

#include <cmath>

#include "facts/block_dct.h"

namespace vesko {

namespace {

// Blocks with fewer nonzero coefficients decode to samples whose rounding
// is far from even (a flat block rounds to nothing at all).
constexpr int kBusyBlock = 12;

// Decodes the quantized block to 8-bit samples (rounded, within 0..255) and
// quantizes their transform again with the same steps into `to`. False when
// a sample had to be clamped.
bool roundTrip(const int16_t* from, const uint16_t* steps, int16_t* to) {
  float coefficients[64], samples[64];
  for (int k = 0; k < 64; ++k) coefficients[k] = static_cast<float>(from[k]) * steps[k];
  inverseDct8x8(coefficients, samples);
  bool inRange = true;
  for (float& s : samples) {
    float level = std::nearbyint(s);
    if (level < -128.f) level = -128.f, inRange = false;
    if (level > 127.f) level = 127.f, inRange = false;
    s = level;
  }
  forwardDct8x8(samples, coefficients);
  for (int k = 0; k < 64; ++k) to[k] = static_cast<int16_t>(std::lrint(coefficients[k] / steps[k]));
  return inRange;
}

}  // namespace

RequantizationChange requantizationChange(const CoefficientBlocks& in, size_t maxBlocks) {
  RequantizationChange out;
  if (in.blockCount == 0 || maxBlocks == 0) return out;
  const size_t stride = (in.blockCount + maxBlocks - 1) / maxBlocks;
  size_t once = 0;
  for (size_t b = stride / 2; b < in.blockCount; b += stride) {
    ++out.sampledBlocks;
    const int16_t* original = in.blocks + 64 * b;
    int16_t first[64];
    if (!roundTrip(original, in.steps, first)) continue;
    int nonzero = 0;
    for (int k = 0; k < 64; ++k) nonzero += original[k] != 0;
    if (nonzero < kBusyBlock) continue;
    for (int k = 0; k < 64; ++k) {
      if (in.steps[k] != 1) continue;
      ++out.countedCoefficients;
      once += first[k] != original[k];
    }
    ++out.countedBlocks;
  }
  if (out.countedCoefficients > 0) {
    out.changedOnce = static_cast<double>(once) / static_cast<double>(out.countedCoefficients);
  }
  return out;
}

}  // namespace vesko
