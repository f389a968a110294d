#pragma once
#include <cstdint>

namespace vesko {

// Monotonic 64-bit tick counter (nanoseconds since an arbitrary start).
uint64_t tickCounter();

// Ticks per second of tickCounter(); read once on first use and cached
// process-wide (a cached 0 means "not read yet").
uint64_t tickFrequency();

// Elapsed seconds of a tick difference: the unsigned difference converted to
// double, divided by the frequency converted to double.
double ticksToSeconds(uint64_t ticks);

}  // namespace vesko
