/*
 * Serves ticks from CLOCK_MONOTONIC as one nanosecond count, so setting the wall clock does not
 * upset a measured interval.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace vesko {

namespace {
// Relaxed order is enough: threads racing on first use store the same value.
std::atomic<uint64_t> cachedFrequency{0};
}

uint64_t tickCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t tickFrequency() {
  uint64_t f = cachedFrequency.load(std::memory_order_relaxed);
  if (f == 0) {
    f = 1000000000ull;  // CLOCK_MONOTONIC counts nanoseconds
    cachedFrequency.store(f, std::memory_order_relaxed);
  }
  return f;
}

double ticksToSeconds(uint64_t ticks) {
  return static_cast<double>(ticks) / static_cast<double>(tickFrequency());
}

}  // namespace vesko
