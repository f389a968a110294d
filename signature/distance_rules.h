#pragma once
// The decision rules of the signature distance, apart from how the bit counts
// and block agreements are obtained: ImageSignature::distanceTo reads them
// from the records, the all-pairs kernel from its own contiguous copies with
// hardware bit counts and vector block comparisons. Both go through these
// functions and constants, so every rule and every bound exists once.
#include <cstdint>

namespace vesko {

// The distance scale: 0 to kSameDistance is the same class, up to
// kNearDistance the near class, up to kLargestMatchDistance the weak class;
// larger distances are not matches. kUnrelatedDistance is what the early
// tests return; the base value and the refinement stay far below it.
inline constexpr uint32_t kSameDistance = 6;
inline constexpr uint32_t kNearDistance = 20;
inline constexpr uint32_t kLargestMatchDistance = 24;
inline constexpr uint32_t kUnrelatedDistance = 10000;

// When pictures are compared in every orientation (signature/orientations.h),
// a distance found in an orientation other than the pictures' own counts only
// up to this; beyond it the pair keeps the distance of its own orientation.
// Seven more chances a pair give unrelated pictures more chance matches:
// measured on real pictures (bench/orient_quality.py), turned copies lie at
// 0 to 6 but for a few small, trimmed ones, while the one unrelated pair
// that a turn brought into the near class came out at 18 and the others
// stayed weak. 12 keeps every turned copy those measurements found and
// none of the unrelated pairs, with room on both sides.
inline constexpr uint32_t kLargestTurnedDistance = 12;

enum class MatchClass { same, near, weak };

// The class of a match's distance (at most kLargestMatchDistance): the one
// rule behind the same, near and weak counters.
constexpr MatchClass matchClassOf(uint32_t distance) {
  if (distance <= kSameDistance) return MatchClass::same;
  if (distance <= kNearDistance) return MatchClass::near;
  return MatchClass::weak;
}

}  // namespace vesko

namespace vesko::distance_rules {

// The early tests. A pair is unrelated when its aspect values (either one)
// differ by kUnrelatedAspectGap or more, when more than kMostLumaBits blocks
// differ in luma class, or when kUnrelatedFineCellBits or more of the blocks
// whose luma class agrees differ in fine class or in a cell class.
inline constexpr int64_t kUnrelatedAspectGap = 250;
inline constexpr uint32_t kMostLumaBits = 24;
inline constexpr uint32_t kUnrelatedFineCellBits = 40;

// With more differing luma blocks than this the base value is row 1 of the
// table; the refinement reads the same bound.
inline constexpr uint32_t kFewLumaBits = 10;

// Base values above the same class and up to this are refined.
inline constexpr uint32_t kMostRefinedBase = 120;

// Block colours agree tightly when their bytes differ by at most kTightStep,
// loosely when by at most kLooseStep.
inline constexpr uint32_t kTightStep = 1;
inline constexpr uint32_t kLooseStep = 3;

// The block counts (of 64) that refinedDistance compares with. With
// differing flags the Y counts stand in for those over all three channels.
inline constexpr uint32_t kTightBlocksToStay = 14;        // fewer tight blocks: raised
inline constexpr uint32_t kTightChromaBlocksToStay = 36;  // tight in chroma: not raised
inline constexpr uint32_t kTightBlocksForSame = 43;       // tight blocks: same
inline constexpr uint32_t kTightBlocksForSameNear = 32;   // the same for a near base value
inline constexpr uint32_t kLooseBlocksToCap = 21;         // loose blocks: capped (equal flags)
inline constexpr uint32_t kLooseLumaBlocksToCap = 32;     // loose Y blocks: capped (flags differ)

inline uint32_t absDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// What the base table reads. chromaBits, dCb and dCr are the values after the
// flat-chroma replacement.
struct PairCounts {
  uint32_t lumaBits;
  uint32_t chromaBits;
  uint32_t fineBits;
  uint32_t cellBits;
  uint32_t dY, dCb, dCr;
  bool eitherFlat;
};

// The counts of a pair from its bit counts (taken over the blocks whose luma
// class agrees, lumaBits aside), its mean colours and its two flags.
inline PairCounts pairCounts(uint32_t lumaBits, uint32_t chromaBits, uint32_t fineBits,
                             uint32_t cellBits, uint32_t yA, uint32_t yB, uint32_t cbA,
                             uint32_t cbB, uint32_t crA, uint32_t crB, bool flatA, bool flatB) {
  PairCounts k{lumaBits, chromaBits, fineBits, cellBits,
               absDiff(yA, yB), absDiff(cbA, cbB), absDiff(crA, crB), flatA || flatB};
  // Two pictures without chroma structure: their chroma masks and means say
  // nothing, so luma stands in for them.
  if (flatA && flatB) {
    k.chromaBits = k.lumaBits;
    k.dCb = k.dCr = k.dY / 4;
  }
  return k;
}

// The base value: the first row of the decision table whose condition holds.
// The rows are numbered 1 to 12 in the order they are tried; rows 2 to 12
// are reached only with kFewLumaBits or fewer luma bits. Every divided term
// is truncated on its own.
inline uint32_t baseDistance(const PairCounts& k) {
  const uint32_t L = k.lumaBits, C = k.chromaBits, F = k.fineBits, E = k.cellBits;
  const uint32_t dSum = k.dY + k.dCb + k.dCr;
  if (L > kFewLumaBits) return L + C + 2 * F / 3 + 2 * E / 3 + 2 * dSum / 3;  // row 1

  const bool calm = k.dCb <= 4 && k.dCr <= 4;
  if (k.dCb <= 10 && k.dCr <= 10) {
    if (C > 10) {
      if (k.dY > 4) return L + C + F / 2 + E / 2 + dSum / 2;                         // row 2
      if ((calm && F <= 10) || E <= 10) return L + C / 3 + F / 3 + E / 3 + dSum / 8;  // row 3
      return L / 2 + C + F / 2 + E / 2 + dSum / 3;                                   // row 4
    }
    if (calm && C <= 4 && k.dY <= 4) return (L + C) / 2 + F / 4 + E / 4 + dSum / 24;  // row 5
    if (F > 10 || E > 10) return L + C + F / 4 + E / 4 + dSum / 8;                     // row 6
    return L + C + F / 4 + E / 4 + dSum / 12;                                         // row 7
  }

  if (C > 10 || F > 10 || E > 10) {
    if (!k.eitherFlat) return L + C + F / 2 + E / 2 + dSum / 2;  // row 8
    if (k.dY > 4) return 2 * L + F / 2 + E / 2 + k.dY / 8;       // row 9
    return 4 * L / 3 + F / 4 + E / 4;                            // row 10
  }
  if (C <= 4 && F <= 4 && E <= 4) return L + C + F / 4 + E / 4 + dSum / 3;  // row 11
  return L + C + F / 2 + E / 2 + dSum / 3;                                  // row 12
}

// Base values in this range are refined from the block colours; all others
// are the distance itself.
inline bool needsRefinement(uint32_t base) {
  return base > kSameDistance && base <= kMostRefinedBase;
}

// How many of the 64 blocks agree in colour, by channel and tolerance.
struct BlockAgreement {
  uint32_t tight = 0;        // Y, Cb and Cr each within kTightStep
  uint32_t tightLuma = 0;    // Y within kTightStep
  uint32_t looseLuma = 0;    // Y within kLooseStep
  uint32_t loose = 0;        // Y, Cb and Cr each within kLooseStep
  uint32_t tightChroma = 0;  // Cb and Cr each within kTightStep
};

// Counts one block pair, given its Y, Cb and Cr differences, into n.
inline void tallyBlock(BlockAgreement& n, uint32_t dy, uint32_t dcb, uint32_t dcr) {
  const bool chromaTight = dcb <= kTightStep && dcr <= kTightStep;
  n.tight += dy <= kTightStep && chromaTight;
  n.tightLuma += dy <= kTightStep;
  n.looseLuma += dy <= kLooseStep;
  n.loose += dy <= kLooseStep && dcb <= kLooseStep && dcr <= kLooseStep;
  n.tightChroma += chromaTight;
}

// The refinement of a base value r that needsRefinement: may pull the pair
// into the same class (kSameDistance), hold it at the top of the near class
// (cap) or push it out to the weak class (raise). lumaBits is the count
// before the flat-chroma replacement.
inline uint32_t refinedDistance(uint32_t r, uint32_t lumaBits, bool flatA, bool flatB,
                                const BlockAgreement& n) {
  constexpr uint32_t kLeastWeak = kNearDistance + 1;
  const uint32_t raised = r > kLeastWeak ? r : kLeastWeak;
  const uint32_t capped = r < kNearDistance ? r : kNearDistance;
  if (flatA == flatB) {
    if (n.tight < kTightBlocksToStay)
      return (lumaBits > kFewLumaBits || n.tightChroma < kTightChromaBlocksToStay) ? raised : r;
    if (n.tight >= kTightBlocksForSame ||
        (r <= kNearDistance && n.tight >= kTightBlocksForSameNear))
      return kSameDistance;
    if (n.loose < kLooseBlocksToCap) return r;
    return capped;
  }
  if (n.looseLuma < kLooseLumaBlocksToCap) return n.tightLuma < kTightBlocksToStay ? raised : r;
  if (n.tightLuma >= kTightBlocksForSame) return kSameDistance;
  return capped;
}

// A base value r above kLargestMatchDistance (up to kMostRefinedBase) comes
// out of the refinement as a match only as kSameDistance or as the cap, and
// both need many blocks whose Y bytes agree: with equal flags
// kTightBlocksToStay blocks tight and kLooseBlocksToCap loose on all three
// channels (so on Y at least), with differing flags kLooseLumaBlocksToCap
// blocks loose on Y. When the Y counts alone fall short, every other branch
// returns r or the raised value, which is r: the distance is r itself, known
// without the chroma bytes.
inline bool refinementKeepsBase(uint32_t r, bool flatA, bool flatB, uint32_t tightLuma,
                                uint32_t looseLuma) {
  static_assert(kLargestMatchDistance >= kNearDistance, "raising a non-match keeps it");
  if (r <= kLargestMatchDistance) return false;
  return flatA == flatB ? (tightLuma < kTightBlocksToStay || looseLuma < kLooseBlocksToCap)
                        : looseLuma < kLooseLumaBlocksToCap;
}

}  // namespace vesko::distance_rules
