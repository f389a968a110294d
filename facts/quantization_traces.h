#pragma once
// Traces of an earlier quantization with other steps: a coefficient that
// was a multiple of an earlier step, quantized again with another, lands in
// some bins more often than its neighbours and in others seldom or never,
// so the histogram of a low-frequency position rises where a single
// quantization's falls away from zero.
#include <cstddef>
#include <cstdint>

namespace vesko {

// A component's quantized blocks: blockCount blocks of 64 coefficients in
// natural order, and the 64 quantization steps in the same order.
struct CoefficientBlocks {
  const int16_t* blocks = nullptr;
  size_t blockCount = 0;
  const uint16_t* steps = nullptr;
};

struct QuantizationTraces {
  // Low-frequency positions whose histogram holds enough coefficients off
  // zero to be judged.
  int testedPositions = 0;
  // Of those, the positions whose histogram rises significantly somewhere
  // as it goes away from zero.
  int risingPositions = 0;
  // The largest rise seen, in standard deviations of the counts.
  double strongestRise = 0;
  // Blocks with 4 or more nonzero coefficients off DC, and the share of them that
  // differ from every other: near 1 in a photograph, low in a tiled
  // pattern or drawing, whose few repeated blocks fill some bins and leave
  // others empty much as an earlier quantization does.
  size_t detailedBlocks = 0;
  double distinctShare = 0;
};

// Histograms of the first kTracePositions positions in zigzag order after
// DC, folded about zero, each tested for a rise from bin j to bin j + 1
// (in counts per bin) that exceeds kRiseDeviations standard deviations of
// the counts and kRiseShare of the bin nearer zero, kRiseShareStepOne at a
// position quantized with step 1: there the coefficients are nearly
// continuous, and a large smooth picture's own small bumps in them reach
// the deviations, while an earlier quantization leaves bins empty.
inline constexpr int kTracePositions = 20;
inline constexpr double kRiseDeviations = 6.0;
inline constexpr double kRiseShare = 0.10;
inline constexpr double kRiseShareStepOne = 0.5;
QuantizationTraces quantizationTraces(const CoefficientBlocks& blocks);

}  // namespace vesko
