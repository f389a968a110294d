#pragma once
// The date a picture was taken, as the taken rule compares it.
#include <cstdint>
#include <string_view>

namespace vesko {

// A moment, in seconds and nanoseconds since 1970-01-01T00:00:00 of the
// clock the date was written in (UTC when it carried an offset).
struct TakenInstant {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// Reads "YYYY-MM-DDTHH:MM:SS", then an optional ".fraction" (digits past
// the ninth are dropped) and an optional "+hh:mm", "-hh:mm" or "Z". With an
// offset the moment is in UTC; without one it is the date as written. False
// (and `instant` left as it was) for anything else, or a field out of its
// range (month 1-12, day 1-31, hour 0-23, minute 0-59, second 0-60).
bool readTakenDate(std::string_view text, TakenInstant& instant);

// -1 when `a` is earlier, 1 when later, 0 when the same moment.
inline int compareInstants(const TakenInstant& a, const TakenInstant& b) {
  if (a.seconds != b.seconds) return a.seconds < b.seconds ? -1 : 1;
  if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds ? -1 : 1;
  return 0;
}

}  // namespace vesko
