#include "facts/quantization_traces.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesko {

namespace {

// Natural-order index of zigzag positions 1 to 20.
constexpr int kZigzag[kTracePositions] = {1,  8,  16, 9,  2,  3,  10, 17, 24, 32,
                                          25, 18, 11, 4,  5,  12, 19, 26, 33, 40};

// Bins of the folded histogram: |value| 0 to kBins - 1.
constexpr int kBins = 48;
// Bins are compared up to the last that holds this many: further out the
// counts are too few to tell a trace from chance.
constexpr double kMinCount = 30.0;
// A position is judged only when this many of its coefficients are off zero.
constexpr double kMinOffZero = 400.0;

// A 64-bit digest of the block's coefficients off DC (FNV-1a).
uint64_t acDigest(const int16_t* block) {
  uint64_t h = 14695981039346656037ull;
  for (int k = 1; k < 64; ++k) {
    h ^= static_cast<uint16_t>(block[k]);
    h *= 1099511628211ull;
  }
  return h;
}

// Blocks with fewer nonzero coefficients off DC repeat by chance in a
// photograph's smooth areas.
constexpr int kDetailCoefficients = 4;

bool hasDetail(const int16_t* block) {
  int nonzero = 0;
  for (int k = 1; k < 64; ++k)
    if (block[k] != 0 && ++nonzero >= kDetailCoefficients) return true;
  return false;
}

}  // namespace

QuantizationTraces quantizationTraces(const CoefficientBlocks& in) {
  QuantizationTraces out;
  std::vector<double> counts(static_cast<size_t>(kTracePositions) * kBins, 0.0);
  std::vector<uint64_t> digests;
  for (size_t b = 0; b < in.blockCount; ++b) {
    const int16_t* block = in.blocks + 64 * b;
    if (hasDetail(block)) digests.push_back(acDigest(block));
    for (int p = 0; p < kTracePositions; ++p) {
      const int magnitude = std::abs(static_cast<int>(block[kZigzag[p]]));
      if (magnitude < kBins) counts[static_cast<size_t>(p) * kBins + magnitude] += 1.0;
    }
  }
  out.detailedBlocks = digests.size();
  if (!digests.empty()) {
    std::sort(digests.begin(), digests.end());
    const size_t distinct = static_cast<size_t>(std::unique(digests.begin(), digests.end()) - digests.begin());
    out.distinctShare = static_cast<double>(distinct) / static_cast<double>(out.detailedBlocks);
  }
  for (int p = 0; p < kTracePositions; ++p) {
    const double* folded = &counts[static_cast<size_t>(p) * kBins];
    double offZero = 0;
    for (int j = 1; j < kBins; ++j) offZero += folded[j];
    if (offZero < kMinOffZero) continue;
    ++out.testedPositions;
    // Up to the last bin that holds enough: a coefficient quantized with a
    // larger step before leaves empty bins between the ones it fills.
    int last = 0;
    for (int j = 1; j < kBins; ++j)
      if (folded[j] >= kMinCount) last = j;
    const double share = in.steps[kZigzag[p]] == 1 ? kRiseShareStepOne : kRiseShare;
    double strongest = 0;
    for (int j = 0; j < last; ++j) {
      // Bin 0 is one value, every other bin two (+j and -j): compare counts
      // per value, with the variance of each side's Poisson count.
      const double here = j == 0 ? folded[0] : folded[j] / 2;
      const double hereVariance = j == 0 ? folded[0] : folded[j] / 4;
      const double next = folded[j + 1] / 2;
      const double nextVariance = folded[j + 1] / 4;
      const double rise = next - here;
      if (rise <= share * here) continue;
      strongest = std::max(strongest, rise / std::sqrt(hereVariance + nextVariance));
    }
    out.strongestRise = std::max(out.strongestRise, strongest);
    if (strongest > kRiseDeviations) ++out.risingPositions;
  }
  return out;
}

}  // namespace vesko
