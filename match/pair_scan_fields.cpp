// The copies of the records' distance fields for the all-pairs pass, and
// the kernel chosen for them.
#include "match/pair_scan_fields.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>

#include "match/pair_kernels.h"
#include "platform/workers.h"

namespace vesko {

PairScanFields::PairScanFields(const std::vector<ImageSignature*>& records, unsigned workers)
    : PairScanFields(records, 0, workers) {}

PairScanFields::PairScanFields(const std::vector<ImageSignature*>& records, unsigned orientation,
                               unsigned workers)
    : records_(records) {
  const size_t n = records.size();
  aspectWH_ = std::make_unique_for_overwrite<int32_t[]>(n);
  aspectHW_ = std::make_unique_for_overwrite<int32_t[]>(n);
  lumaMask_ = std::make_unique_for_overwrite<uint64_t[]>(n);
  cold_ = std::make_unique_for_overwrite<Cold[]>(n);
  blocks_ = std::make_unique_for_overwrite<Blocks[]>(n);
  auto copy = [this](size_t k, const DistanceFields& r) {
    aspectWH_[k] = r.aspectWH;
    aspectHW_[k] = r.aspectHW;
    lumaMask_[k] = r.lumaMask;
    Cold& c = cold_[k];
    c.fineMask = r.lumaFineMask;
    c.cellTL = r.cellMaskTL;
    c.cellTR = r.cellMaskTR;
    c.cellBL = r.cellMaskBL;
    c.cellBR = r.cellMaskBR;
    c.cbMask = r.cbMask;
    c.crMask = r.crMask;
    c.meanY8 = r.meanY8;
    c.meanCb8 = r.meanCb8;
    c.meanCr8 = r.meanCr8;
    c.flatChroma = r.flatChroma;
    Blocks& b = blocks_[k];
    for (int block = 0; block < 64; ++block) {
      b.y[block] = r.blockMeans[block][0];
      b.cb[block] = r.blockMeans[block][1];
      b.cr[block] = r.blockMeans[block][2];
    }
  };
  auto fill = [&copy, &records, orientation](size_t k0, size_t k1) {
    for (size_t k = k0; k < k1; ++k) {
      // A record without other orientations stands in its own for each:
      // that adds nothing its own orientation does not already give.
      if (orientation == 0 || records[k]->turned.empty())
        copy(k, *records[k]);
      else
        copy(k, records[k]->turned[orientation - 1]);
    }
  };
  // Slices of records handed out in turn; a thread only for every few
  // thousand records.
  constexpr size_t kRecordsPerSlice = 4096;
  std::atomic<size_t> next{0};
  runOnWorkers(static_cast<unsigned>(std::min<size_t>(std::max(1u, workers),
                                                      1 + n / kRecordsPerSlice)),
               [&](unsigned) {
                 for (size_t k0; (k0 = next.fetch_add(kRecordsPerSlice)) < n;)
                   fill(k0, std::min(n, k0 + kRecordsPerSlice));
               });
}

bool PairScanFields::available(Kernel kernel) {
  switch (kernel) {
    case Kernel::portable: return true;
#if defined(__x86_64__)
    case Kernel::sse2: return true;  // part of the x86-64 base set
    case Kernel::sse2Popcnt: {
      static const bool popcnt = __builtin_cpu_supports("popcnt");
      return popcnt;
    }
    case Kernel::avx2: {
      static const bool avx2 = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx2");
      return avx2;
    }
#else
    case Kernel::sse2:
    case Kernel::sse2Popcnt:
    case Kernel::avx2:
      return false;
#endif
  }
  return false;
}

PairScanFields::Kernel PairScanFields::fastestKernel() {
  Kernel fastest = Kernel::portable;
  for (Kernel k : kKernels)
    if (available(k)) fastest = k;
  return fastest;
}

namespace pair_kernels {

const KernelSet& kernelSet(PairScanFields::Kernel kernel) {
#if defined(__x86_64__)
  static constexpr const KernelSet* kSets[] = {&kPortableKernel, &kSse2Kernel,
                                               &kSse2PopcntKernel, &kAvx2Kernel};
  static_assert(std::size(kSets) == std::size(PairScanFields::kKernels));
  return *kSets[static_cast<size_t>(kernel)];
#else
  (void)kernel;  // the portable kernel is the only one here
  return kPortableKernel;
#endif
}

}  // namespace pair_kernels

}  // namespace vesko
