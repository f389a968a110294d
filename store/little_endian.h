#pragma once
// Unsigned integers of 1 to 8 bytes, least significant byte first: the byte
// order of the store's packed values, whatever the machine's.
#include <cstdint>
#include <string>

namespace vesko::little_endian {

inline void put(std::string& out, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// Reads `bytes` bytes at `at` and moves `at` past them.
inline uint64_t get(const unsigned char*& at, int bytes) {
  uint64_t v = 0;
  for (int k = 0; k < bytes; ++k) v |= uint64_t{at[k]} << (8 * k);
  at += bytes;
  return v;
}

}  // namespace vesko::little_endian
