#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

constexpr uint64_t kFileTimeMinute = 600000000ull;  // 100-ns units

// The next file time to assign; starts at the current minute minus
// (N + 1) minutes, N the number of records.
struct TimestampSequence {
  // From the current time (file-time units) and the run's record count.
  TimestampSequence(uint64_t nowFileTime, size_t recordCount);
  uint64_t nextTime = 0;
};

// Re-dates every picture's file in result order, one minute apart; files
// that cannot be opened are passed over silently, their minute used up.
// Reference files (isReference) are never re-dated; their minute is used up
// all the same, so every time still tells the file's place in result order.
// Writes nothing to the run's output streams.
void stampFiles(const std::vector<ImageSignature*>& resultOrder, TimestampSequence& sequence);

}  // namespace vesko
