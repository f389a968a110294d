#include "facts/recompression_evidence.h"

namespace vesko {

namespace {

// Positions of the table with step 1, and with larger steps.
struct StepCounts {
  int ones = 0;
  int larger = 0;
};

StepCounts stepCounts(const uint16_t* steps) {
  StepCounts counts;
  for (int k = 1; k < 64; ++k) {
    if (steps[k] == 1) ++counts.ones;
    if (steps[k] > 1) ++counts.larger;
  }
  return counts;
}

}  // namespace

RecompressionEvidence gatherEvidence(const CoefficientBlocks& blocks) {
  RecompressionEvidence e;
  e.stepOnes = stepCounts(blocks.steps).ones;
  e.traces = quantizationTraces(blocks);
  e.change = requantizationChange(blocks);
  return e;
}

Tristate judgeRecompression(const RecompressionEvidence& e) {
  if (e.traces.testedPositions == 0 && e.change.countedCoefficients == 0) return Tristate::unknown;
  if (e.traces.risingPositions >= kRisingPositions) return Tristate::yes;
  // The round trip of a file encoded once from 8-bit samples moves a
  // step-1 coefficient whenever the rounding of the samples, spread evenly
  // over +-0.5 and so over a coefficient with a deviation of 0.29, moves it
  // by more than half a step: 8.4 % of them. Where every step is 1 the
  // file's own samples round back to themselves and tell nothing.
  if (e.stepOnes >= kStepOnesNeeded && e.stepOnes <= 63 - kLargerStepsNeeded &&
      e.change.countedCoefficients >= kCountedNeeded && e.change.changedOnce < kChangedOnceBelow)
    return Tristate::yes;
  return Tristate::no;
}

}  // namespace vesko
