#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// Largest distance that is recorded as a match.
inline constexpr uint32_t kLargestMatchDistance = 24;

// The all-pairs pass over pictures in initial order, one pair after the
// other: every pair (i < j) is measured once with distance(v[i], v[j]); a
// pair at kLargestMatchDistance or less is recorded first in v[i]'s map, then
// in v[j]'s. Walking i outer and j inner makes each map list equal distances
// by ascending partner position. `distance` is any callable
// (const ImageSignature&, const ImageSignature&) -> uint32_t, so tests can
// supply distances of their own. This is the plain form of the pass that
// matchAllPairsParallel must reproduce exactly.
template <typename Distance>
void matchAllPairsWith(const std::vector<ImageSignature*>& v, Distance&& distance) {
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) {
    ImageSignature& a = *v[i];
    for (size_t j = i + 1; j < n; ++j) {
      ImageSignature& b = *v[j];
      const uint32_t d = distance(static_cast<const ImageSignature&>(a),
                                  static_cast<const ImageSignature&>(b));
      if (d <= kLargestMatchDistance) {
        a.recordMatch(d, &b);
        b.recordMatch(d, &a);
      }
    }
  }
}

// The fields read by the cheap first tests of the distance, copied from every
// record into contiguous arrays so that the all-pairs loop streams through
// them: aspects and luma mask side by side (the tests that rule out most
// unrelated pairs), the fine and cell masks in a second array.
class PairScanFields {
 public:
  struct Hot {
    int32_t aspectWH;
    int32_t aspectHW;
    uint64_t lumaMask;
  };
  struct Cold {
    uint64_t fineMask;
    uint64_t cellTL, cellTR, cellBL, cellBR;
  };

  explicit PairScanFields(const std::vector<ImageSignature*>& records);

  size_t size() const { return records_.size(); }
  // records[i].distanceTo(records[j]), with the first tests run on the arrays
  // and the hardware population count when `hardwarePopcount` is set (it must
  // only be set where hasHardwarePopcount() is true).
  uint32_t distance(size_t i, size_t j, bool hardwarePopcount) const;
  uint32_t distance(size_t i, size_t j) const {
    return distance(i, j, hasHardwarePopcount());
  }

  // True when this processor has a population count instruction.
  static bool hasHardwarePopcount();

  const std::vector<ImageSignature*>& records() const { return records_; }
  const Hot* hot() const { return hot_.data(); }
  const Cold* cold() const { return cold_.data(); }

 private:
  const std::vector<ImageSignature*>& records_;
  std::vector<Hot> hot_;
  std::vector<Cold> cold_;
};

// The all-pairs pass on `workers` threads (0: one per hardware thread; 1 runs
// the same code on the calling thread alone). Maps and counters come out
// exactly as from matchAllPairsWith(v, distanceTo): for every record its
// matches by ascending distance and, within a distance, by ascending position
// of the partner in `v`.
void matchAllPairsParallel(const std::vector<ImageSignature*>& v, unsigned workers);

// The number of threads a worker setting stands for: 0 means one per
// hardware thread; never less than 1.
unsigned matchingWorkers(unsigned workers);

}  // namespace vesko
