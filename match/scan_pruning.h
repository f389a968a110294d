#pragma once
// Keys whose difference alone puts a pair of records beyond
// kLargestMatchDistance, so that the all-pairs scan can order the records by
// a key and never measure the pairs whose keys lie too far apart. Each key
// comes with the least difference that rules a pair out; why that is exact
// is said at each key. Pure computations over the records' fields.
#include <cstdint>
#include <vector>

#include "signature/distance_fields.h"
#include "signature/distance_rules.h"
#include "signature/image_signature.h"

namespace vesko {

// The shape key of the scan as the pictures stand: the width-to-height
// aspect value. The first early test calls a pair unrelated when its
// aspectWH values differ by kUnrelatedAspectGap or more (isUnrelatedPair),
// and an unrelated pair is at kUnrelatedDistance, beyond every match: two
// records whose keys differ by kShapeKeyGap or more never match.
inline int32_t shapeKey(const DistanceFields& f) { return f.aspectWH; }
inline constexpr int64_t kShapeKeyGap = distance_rules::kUnrelatedAspectGap;

// The shape key that holds in every orientation: the lesser aspect value.
// Every orientation of a picture has its sides, swapped or not, so aspectWH
// and aspectHW swap under a quarter turn and this key does not change. For
// any two orientations compared, the test reads |WHa - WHb| and
// |HWa - HWb| with the pair's own or swapped values, and
// |min(x1, x2) - min(y1, y2)| <= max(|x1 - y1|, |x2 - y2|): a key
// difference of kShapeKeyGap or more fails the aspect test in every
// comparison. That needs every orientation of a record to have the key of
// its own (turnedShapeKeyHolds).
inline int32_t turnedShapeKey(const DistanceFields& f) {
  return f.aspectWH < f.aspectHW ? f.aspectWH : f.aspectHW;
}

// The luma key: how many blocks are at or above the mean Y. Since
// popcount(a ^ b) >= |popcount(a) - popcount(b)|, a key difference above
// kMostLumaBits means more than kMostLumaBits blocks differ in luma class,
// which the early tests call unrelated. A turned picture's mask is not a
// permutation of its own (the grid bands of a side need not be symmetric,
// so the mean and the block values can move): in every orientation this
// key holds only over the least and greatest count of the orientations.
// The scan does not order by it: on real sets the counts lie too close
// together for it to leave out more than a few pairs, and those the luma
// test rejects cheaply.
inline uint32_t lumaKey(const DistanceFields& f) { return popCount64(f.lumaMask); }
inline constexpr uint32_t kLumaKeyGap = distance_rules::kMostLumaBits + 1;

// Whether every one of the record's other orientations (`turned`) has the
// record's own turnedShapeKey, as a turned picture's sides give it.
bool turnedShapeKeyHolds(const ImageSignature& record);

// Whether every one of the record's other orientations has its own aspect
// values or the two swapped, as a turned picture's sides give them. When
// every record's do, a pair passes the aspect test in some comparison of
// the scan in every orientation only when the column's aspectWH lies
// within kShapeKeyGap of the row's aspectWH (both sides as they stand, or
// both swapped) or of the row's aspectHW (one side swapped): with the
// records by aspectWH, two ranges of columns per row, sharper than the
// lesser value as the key where the shapes spread.
bool turnsKeepSides(const ImageSignature& record);

// How the all-pairs pass walks its records: they fall into parts, each
// record's part given by whether it is a reference file and whether its
// pairs with the other settled records are known (match/known_pairs.h). A
// pair is measured unless both are reference files or both are settled, so
// the records of the other files (parts kRowPart and kRowPart | kSettled)
// are the rows, and every row meets each part as one range of columns.
inline constexpr uint8_t kSettledPart = 1;
inline constexpr uint8_t kReferencePart = 2;
inline constexpr unsigned kParts = 4;

// Whether a pair of a record of part p and one of part q is measured.
constexpr bool partsMeet(uint8_t p, uint8_t q) {
  return !((p & kReferencePart) && (q & kReferencePart)) &&
         !((p & kSettledPart) && (q & kSettledPart));
}

struct PairScanPlan {
  // Per scan position, the record's position in the given order: the parts
  // one after the other, each by ascending key (equal keys, or no keys, by
  // ascending position).
  std::vector<uint32_t> position;
  // The first `rows` scan positions are the rows: the records of the parts
  // without kReferencePart.
  size_t rows = 0;
  // Per row i and range r < rangeCount, the columns it meets:
  // [begin[r * rows + i], end[r * rows + i]), ascending by r, each after i;
  // with keys only those whose key differs from the row's by less than the
  // gap. Every pair the plan leaves out is unmeasured by the parts or ruled
  // out by its keys.
  unsigned rangeCount = 0;
  std::vector<uint32_t> begin;
  std::vector<uint32_t> end;
};

// The plan for records of the given parts (each < kParts) and keys (empty:
// none; otherwise one per record) with the least key difference `gap` that
// rules a pair out. With `alsoNear` (empty or one value per record, and
// keys given) a row also meets the columns whose key lies less than the gap
// from the row's alsoNear value: two ranges of each part a row meets,
// [2c] and [2c + 1] for the c-th part, ascending and apart (the second
// empty where they meet).
PairScanPlan planPairScan(const std::vector<uint8_t>& parts, const std::vector<int32_t>& keys,
                          int64_t gap, const std::vector<int32_t>& alsoNear = {});

}  // namespace vesko
