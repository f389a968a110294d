#pragma once
#include <cstdint>

namespace vesko {

// File times: 100-ns units since 1 January 1601 UTC.
constexpr uint64_t kFileTimeUnitsPerSecond = 10000000ull;
// Seconds from 1 January 1601 to the Unix epoch, 1 January 1970.
constexpr uint64_t kFileTimeUnixEpochSeconds = 11644473600ull;

// Current UTC time as a file time: 100-ns units since 1 January 1601.
uint64_t currentFileTime();

// A Unix time: seconds since 1 January 1970 UTC, rounded down, and the
// nanoseconds past them (0..999999900).
struct UnixTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// The Unix time of a file time. Signed, so that a time before 1970 becomes a
// negative Unix time; the seconds are rounded down so the nanoseconds stay
// non-negative.
constexpr UnixTime fileTimeToUnixTime(uint64_t fileTime) {
  const int64_t perSecond = static_cast<int64_t>(kFileTimeUnitsPerSecond);
  const int64_t units =
      static_cast<int64_t>(fileTime) - static_cast<int64_t>(kFileTimeUnixEpochSeconds) * perSecond;
  int64_t seconds = units / perSecond;
  int64_t rest = units % perSecond;
  if (rest < 0) {
    rest += perSecond;
    --seconds;
  }
  return UnixTime{seconds, static_cast<uint32_t>(rest * 100)};
}

// Sets last-access and last-write time of an existing regular file (opened
// for reading and writing, never created) to one file time. The path may use
// '\' as separator. False on any failure; nothing is printed.
bool setAccessAndWriteTime(const char* path, uint64_t fileTime);

}  // namespace vesko
