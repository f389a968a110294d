#pragma once
// Counting the set bits of a 64-bit word, the same on every processor. On
// x86 the bit-count instruction is not part of the base instruction set, and
// std::popcount without it is a call into the compiler's support library;
// popCount64Arith is a few inline operations instead.
#include <bit>
#include <cstdint>

namespace vesko {

// Number of set bits of x, by arithmetic on the word (bits summed in pairs,
// then nibbles, then bytes, and the bytes added by one multiplication): the
// count for code that may not use the bit-count instruction.
constexpr uint32_t popCount64Arith(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// Number of set bits of x: the processor's instruction where the build's
// instruction set has one, popCount64Arith on x86 without it.
constexpr uint32_t popCount64(uint64_t x) {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
  return popCount64Arith(x);
#else
  return static_cast<uint32_t>(std::popcount(x));
#endif
}

}  // namespace vesko
