#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
// that cannot be opened are passed over, their minute used up. With a
// `report` stream, each file passed over gets the line
// "NAME : file times not rewritten" there (NAME as the listings print it; a
// record without a file has no name and no line); without one nothing is
// written. Reference files (isReference) are never re-dated; their minute is
// used up all the same, so every time still tells the file's place in result
// order.
void stampFiles(const std::vector<ImageSignature*>& resultOrder, TimestampSequence& sequence,
                FILE* report = nullptr);

}  // namespace vesko
