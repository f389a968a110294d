/*
 * Measures time with the Windows performance counter, whose raw ticks become seconds once divided
 * by the system's frequency.
 */
#include <windows.h>

#include <atomic>

#include "platform/clock.h"

namespace vesko {

namespace {
// The frequency is fixed while the system runs, so racing first calls store the same value.
std::atomic<uint64_t> cachedFrequency{0};
}

uint64_t tickCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

uint64_t tickFrequency() {
  uint64_t f = cachedFrequency.load(std::memory_order_relaxed);
  if (f == 0) {
    LARGE_INTEGER frequency;
    // Never fails on Windows XP and later; 1 keeps the division defined.
    f = QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0
            ? static_cast<uint64_t>(frequency.QuadPart)
            : 1;
    cachedFrequency.store(f, std::memory_order_relaxed);
  }
  return f;
}

// At 10000000 ticks per second, a difference of 25000000 gives 2.5.
double ticksToSeconds(uint64_t ticks) {
  return static_cast<double>(ticks) / static_cast<double>(tickFrequency());
}

}  // namespace vesko
