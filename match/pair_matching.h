#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "match/known_pairs.h"
#include "match/pair_scan_fields.h"
#include "platform/workers.h"
#include "signature/distance_rules.h"
#include "signature/image_signature.h"
#include "signature/orientations.h"

namespace vesko {

// The all-pairs pass over pictures in initial order, one pair after the
// other: every pair (i < j) is measured once with distance(v[i], v[j]); a
// pair at kLargestMatchDistance or less is recorded first in v[i]'s map, then
// in v[j]'s. Walking i outer and j inner makes each map list equal distances
// by ascending partner position. A pair of two reference files
// (isReference) is neither measured nor recorded. `distance` is any callable
// (const ImageSignature&, const ImageSignature&) -> uint32_t, so tests can
// supply distances of their own. Returns the number of pairs measured. This
// is the plain form of the pass that matchAllPairsParallel must reproduce
// exactly.
template <typename Distance>
uint64_t matchAllPairsWith(const std::vector<ImageSignature*>& v, Distance&& distance) {
  const size_t n = v.size();
  uint64_t measured = 0;
  for (size_t i = 0; i < n; ++i) {
    ImageSignature& a = *v[i];
    for (size_t j = i + 1; j < n; ++j) {
      ImageSignature& b = *v[j];
      if (a.isReference && b.isReference) continue;
      ++measured;
      const uint32_t d = distance(static_cast<const ImageSignature&>(a),
                                  static_cast<const ImageSignature&>(b));
      if (d <= kLargestMatchDistance) {
        a.recordMatch(d, &b);
        b.recordMatch(d, &a);
      }
    }
  }
  return measured;
}

// The all-pairs pass on `workers` threads (0: one per hardware thread; 1 runs
// the same code on the calling thread alone) over records not matched before
// (empty maps, counters at 0): each record's map is set, not added to. Maps
// and counters come out exactly as from matchAllPairsWith(v, distanceTo): for
// every record its matches by ascending distance and, within a distance, by
// ascending position of the partner in `v`. Reference files are scanned
// only against the other files, so N new and R reference files cost at
// most N * R + N * (N - 1) / 2 pairs. The records are scanned in the order
// of their shape key (match/scan_pruning.h), and pairs whose aspect values
// differ too much to match are left out of the scan and of the count.
// Returns the number of pairs measured. With VESKO_SCAN_WHOLE=1 in the
// environment (a bench switch, read once) no pass of the run leaves out
// pairs by their keys.
uint64_t matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers);
// The same pass with the distance kernel given (which must be available):
// lets tests run every kernel the processor has. Without `pruned` the
// keys are not used: every pair but those of two reference files is
// measured. The maps and counters are the same either way, so tests and
// benches compare the two.
//
// With known pairs (match/known_pairs.h), here and in the pass in every
// orientation: a pair of two settled records is not measured, and not
// counted in the return value; the known hits among the settled records
// (but for pairs of two reference files) join the hits the scan finds.
// Maps and counters as from matchAllPairsKnownWith, so as without known
// pairs when the known hits are those the distance gives. `known` null or
// with no settled record: the pass without known pairs.
uint64_t matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers,
                               PairScanFields::Kernel kernel, bool pruned = true,
                               const KnownPairs* known = nullptr);

// The all-pairs pass with pictures compared in every orientation: maps and
// counters exactly as from matchAllPairsWith(v, d) with d(a, b) =
// orientedDistance(a, b, kLargestTurnedDistance). The records' `turned`
// fields are read (a record without them is compared as it stands) and
// then dropped: once copied for the scan they are needed no more. Where the
// records' orientations keep their sides (as a turned picture's do), a
// pair's shapes are compared once for each way of turning one side, and a
// pair that differs in shape in every orientation is rejected at once.
// Reference files and the result as in matchAllPairsParallel: a pair is
// counted once, whatever its comparisons in other orientations.
uint64_t matchAllPairsOrientedParallel(const std::vector<ImageSignature*>& v, unsigned workers);
// `pruned` as in matchAllPairsParallel, with the lesser aspect value as
// the key (it holds in every orientation), where every record's
// orientations share it; `known` as in matchAllPairsParallel.
uint64_t matchAllPairsOrientedParallel(const std::vector<ImageSignature*>& v, unsigned workers,
                                       PairScanFields::Kernel kernel, bool pruned = true,
                                       const KnownPairs* known = nullptr);

}  // namespace vesko
