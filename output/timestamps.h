#pragma once
#include <cstdint>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

struct RunContext;

constexpr uint64_t kFileTimeMinute = 600000000ull;  // 100-ns units

// The next file time to assign; starts at the current minute minus
// (N + 1) minutes, N the number of records.
struct TimestampSequence {
  explicit TimestampSequence(RunContext& run);
  TimestampSequence(RunContext& run, uint64_t nowFileTime);  // for tests
  RunContext& run;
  uint64_t nextTime = 0;
};

// Re-dates every picture's file in result order, one minute apart; files
// that cannot be opened are passed over silently, their minute used up.
void stampFiles(const std::vector<ImageSignature*>& resultOrder, TimestampSequence& sequence);

}  // namespace vesko
