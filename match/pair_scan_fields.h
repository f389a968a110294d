#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// Copies of every record's distance fields in contiguous arrays, laid out
// for the all-pairs loop, and the distance computed from them. The loop
// streams through the aspect and luma-mask arrays for every pair; the other
// masks and the block colours are read only for the pairs that get past the
// first tests (about one in five in a photo library), and mostly only the
// first cache line of each.
class PairScanFields {
 public:
  // What the first three tests read: aspects and luma mask, each kept in an
  // array of its own so that vectors of consecutive records load at once.
  struct Hot {
    int32_t aspectWH;
    int32_t aspectHW;
    uint64_t lumaMask;
  };
  // The other masks, the mean colour and the flag: one cache line.
  struct alignas(64) Cold {
    uint64_t fineMask;
    uint64_t cellTL, cellTR, cellBL, cellBR;
    uint64_t cbMask, crMask;
    uint8_t meanY8, meanCb8, meanCr8;
    uint8_t flatChroma;
  };
  // The block colours stored planar, so that one vector holds the same
  // channel of 16 blocks: 64 Y, then 64 Cb, then 64 Cr bytes.
  struct alignas(64) Blocks {
    uint8_t y[64];
    uint8_t cb[64];
    uint8_t cr[64];
  };

  // How the distance is computed. All give the same value for every pair.
  enum class Kernel {
    portable,    // bit counts and block comparison in plain C++
    sse2,        // block comparison with SSE2 vectors (x86-64 only)
    sse2Popcnt,  // as sse2, and bit counts with the popcnt instruction
    avx2,        // as sse2Popcnt, and the first tests four columns at a time
  };
  // Every kernel, the slowest first.
  static constexpr Kernel kKernels[] = {Kernel::portable, Kernel::sse2, Kernel::sse2Popcnt,
                                        Kernel::avx2};

  // Copies the fields of `records`, on up to `workers` threads.
  explicit PairScanFields(const std::vector<ImageSignature*>& records, unsigned workers = 1);
  // The same with the fields of orientation `orientation` of every record
  // (signature/orientations.h; 0 the records' own, otherwise their `turned`
  // entry; a record without `turned` gives its own fields for every one).
  PairScanFields(const std::vector<ImageSignature*>& records, unsigned orientation,
                 unsigned workers);

  size_t size() const { return records_.size(); }

  // True when this processor and build can run `kernel`.
  static bool available(Kernel kernel);
  // The fastest available kernel.
  static Kernel fastestKernel();

  const std::vector<ImageSignature*>& records() const { return records_; }
  Hot hot(size_t k) const { return {aspectWH_[k], aspectHW_[k], lumaMask_[k]}; }
  const int32_t* aspectWH() const { return aspectWH_.get(); }
  const int32_t* aspectHW() const { return aspectHW_.get(); }
  const uint64_t* lumaMask() const { return lumaMask_.get(); }
  const Cold* cold() const { return cold_.get(); }
  const Blocks* blocks() const { return blocks_.get(); }

 private:
  const std::vector<ImageSignature*>& records_;
  // Left uninitialised until filled, so that the workers that fill them
  // also take the first touch of their pages.
  std::unique_ptr<int32_t[]> aspectWH_;
  std::unique_ptr<int32_t[]> aspectHW_;
  std::unique_ptr<uint64_t[]> lumaMask_;
  std::unique_ptr<Cold[]> cold_;
  std::unique_ptr<Blocks[]> blocks_;
};

}  // namespace vesko
