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
  const StepCounts steps = stepCounts(blocks.steps);
  e.stepOnes = steps.ones;
  e.traces = quantizationTraces(blocks);
  // The round trip tells something only for tables with both kinds of
  // steps (judgeRecompression), and costs as much as the rest: it is left
  // out for the others, and once the histograms decide.
  if (steps.ones >= kStepOnesNeeded && steps.larger >= kLargerStepsNeeded &&
      !(e.traces.testedPositions >= kTestedPositionsNeeded && e.traces.risingPositions >= kRisingPositions))
    e.change = requantizationChange(blocks);
  return e;
}

Tristate judgeRecompression(const RecompressionEvidence& e) {
  if (e.traces.detailedBlocks == 0 || e.traces.distinctShare < kDistinctShareNeeded) return Tristate::unknown;
  const bool histograms = e.traces.testedPositions >= kTestedPositionsNeeded;
  if (histograms && e.traces.risingPositions >= kRisingPositions) return Tristate::yes;
  // The round trip of a file encoded once from 8-bit samples moves a
  // step-1 coefficient whenever the rounding of the samples, spread evenly
  // over +-0.5 and so over a coefficient with a deviation of 0.29, moves it
  // by more than half a step: 8.4 % of them. Where every step is 1 the
  // file's own samples round back to themselves and tell nothing.
  const bool roundTrip = e.stepOnes >= kStepOnesNeeded && e.stepOnes <= 63 - kLargerStepsNeeded &&
                         e.change.countedCoefficients >= kCountedNeeded;
  if (roundTrip && e.change.changedOnce < kChangedOnceBelow) return Tristate::yes;
  return histograms || roundTrip ? Tristate::no : Tristate::unknown;
}

}  // namespace vesko
