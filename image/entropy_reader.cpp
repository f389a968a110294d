/*
 * Builds the per-length code limits and symbol offsets that decode() searches and, for AC scans, a
 * table indexed by the next 11 bits that resolves short codes together with the bits after them.
 */
#include "image/entropy_reader.h"

namespace vesko {

HuffmanDecoder::HuffmanDecoder(const HuffmanTable& t, Use use) : symbols_(t.symbols) {
  int p = 0;
  int32_t code = 0;
  for (int l = 1; l <= 16; ++l) {
    if (t.counts[l] == 0) {
      maxCode_[l] = -1;
    } else {
      // Added to a code, this gives its symbol's index: with p = 2 and first code 4, code 5 maps
      // to index 3.
      valueOffset_[l] = p - code;
      p += t.counts[l];
      code += t.counts[l];
      maxCode_[l] = code - 1;
    }
    code <<= 1;
  }
  if (use == Use::dc) return;
  for (uint32_t x = 0; x < (1u << kLookupBits); ++x) {
    lookup_[x] = 0;
    int l = 1;
    int32_t c = 0;
    for (; l <= kLookupBits; ++l) {
      c = static_cast<int32_t>(x >> (kLookupBits - l));
      if (c <= maxCode_[l]) break;
    }
    if (l > kLookupBits) continue;
    const int symbol = symbols_[c + valueOffset_[l]];
    const int r = symbol >> 4;
    const int size = symbol & 15;
    const int room = kLookupBits - l;
    const auto follow = [&](int n) { return (x >> (room - n)) & ((1u << n) - 1); };
    uint32_t e = 0;
    if (size == 0 && r == 15) {
      e = kZeroRun | (15u << kRunShift) | static_cast<uint32_t>(l);
    } else if (size == 0) {
      // The run is 2^r plus the r bits after the code: r = 2 followed by 01 gives 5. Without room,
      // e stays 0.
      if (r <= room) e = kEndOfBand | ((((1u << r) + (r ? follow(r) : 0))) << kValueShift) | static_cast<uint32_t>(l + r);
    } else if (use == Use::acFirst) {
      if (size <= room) e = kCoefficient | (static_cast<uint32_t>(r) << kRunShift) | static_cast<uint32_t>(l + size);
    } else if (size == 1 && room >= 1) {
      e = kCoefficient | (static_cast<uint32_t>(r) << kRunShift) | static_cast<uint32_t>(l + 1);
    }
    lookup_[x] = e;
  }
}

}  // namespace vesko
