#pragma once
// The evidence of both traces of an earlier quantization, and the verdict
// drawn from it.
#include "facts/picture_facts.h"
#include "facts/quantization_traces.h"
#include "facts/requantization.h"

namespace vesko {

struct RecompressionEvidence {
  QuantizationTraces traces;
  RequantizationChange change;
  // Positions after DC whose step is 1.
  int stepOnes = 0;
};

// The verdict's thresholds: the share of distinct detailed blocks below
// which the picture is taken as drawn or tiled and not judged; the
// positions the histograms must judge and the positions that must rise; for
// the round trip, the step-1 and larger-step positions the table must have,
// the step-1 coefficients counted, and the share changed below which a file
// is taken as encoded before with the same steps (a file encoded once
// changes in 8 to 8.6 % of them on the calibration set).
inline constexpr double kDistinctShareNeeded = 0.5;
inline constexpr int kTestedPositionsNeeded = 6;
inline constexpr int kRisingPositions = 2;
inline constexpr int kStepOnesNeeded = 3;
inline constexpr int kLargerStepsNeeded = 16;
inline constexpr size_t kCountedNeeded = 20000;
inline constexpr double kChangedOnceBelow = 0.074;

RecompressionEvidence gatherEvidence(const CoefficientBlocks& blocks);

// yes when the histograms show another earlier quantization, or when the
// coefficients change too little under a round trip for a file encoded
// once; no when either test could judge and neither found a trace;
// unknown when neither could, or when the picture repeats its blocks.
Tristate judgeRecompression(const RecompressionEvidence& evidence);

}  // namespace vesko
