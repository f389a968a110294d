#pragma once
#include <cstdint>

namespace vesko {

// Current UTC time as a file time: 100-ns units since 1 January 1601.
uint64_t currentFileTime();

// Sets last-access and last-write time of an existing regular file (opened
// for reading and writing, never created) to one file time. False on any
// failure.
bool setAccessAndWriteTime(const char* path, uint64_t fileTime);

}  // namespace vesko
