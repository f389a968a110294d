#pragma once
// Reading entropy-coded data as libjpeg's Huffman decoder does: bytes most
// significant bit first, 0xFF 0x00 (with any 0xFF before the 0x00) as one
// 0xFF byte, and a marker as the end of the data. Past the end the reader
// hands out zero bits, as libjpeg does after its warning, and counts them:
// `bits` below 0 means libjpeg would have warned.
//
// The decoding loops keep this state in local variables; refills that meet
// a 0xFF byte, the end of the data or a marker go through slowFill, which
// takes and returns the state by value, so the state stays in registers.
#include <bit>
#include <cstdint>
#include <cstring>

#include "image/scan_plan.h"

namespace vesko {

constexpr int kReading = -2;    // Bits::marker while the data goes on
constexpr int kScanEnd = -1;    // the data stopped at the end of the scan

struct Bits {
  const uint8_t* p;    // at a restart marker's code once the data stopped there
  const uint8_t* end;  // the end of the scan's data; p once the data has stopped
  uint64_t buf;        // unread bits at the top; below them zeros or the bits that follow
  int bits;            // unread bits in buf; below 0 past the data
  int marker;          // kReading, kScanEnd or the restart marker the data stopped at
};

inline Bits startBits(const uint8_t* begin, const uint8_t* end) { return Bits{begin, end, 0, 0, kReading}; }

// Takes bytes one at a time while they fit below 64 bits, stopping at the
// end of the data or a marker. Kept out of the decoding loops, but defined
// here where they can see it: a call into another file costs them a few
// percent.
[[gnu::noinline]] inline Bits slowFill(Bits b) {
  while (b.bits < 56 && b.marker == kReading) {
    if (b.p >= b.end) {
      b.marker = kScanEnd;
      break;
    }
    const uint8_t c = *b.p;
    if (c != 0xFF) {
      b.buf |= uint64_t{c} << (56 - b.bits);
      b.bits += 8;
      ++b.p;
      continue;
    }
    const uint8_t* q = b.p + 1;
    while (q < b.end && *q == 0xFF) ++q;
    if (q < b.end && *q == 0x00) {
      b.buf |= uint64_t{0xFF} << (56 - b.bits);
      b.bits += 8;
      b.p = q + 1;
      continue;
    }
    // A restart marker inside the scan's data (the walk ends the data at
    // any other marker).
    b.marker = q < b.end ? *q : kScanEnd;
    b.p = q;
  }
  if (b.marker != kReading) b.end = b.p;
  return b;
}

// Makes at least 32 bits readable (zero bits past the data). Where the next
// eight bytes hold no 0xFF, as many whole bytes as fit go in at once; the
// bits below them are those that follow, which a later refill puts in the
// same places again.
inline void refill(Bits& b) {
  if (b.end - b.p >= 8) [[likely]] {
    uint64_t w;
    std::memcpy(&w, b.p, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    const uint64_t inverted = ~w;
    if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) [[likely]] {
      b.buf |= w >> b.bits;
      b.p += (63 - b.bits) >> 3;
      b.bits |= 56;
      return;
    }
  }
  if (b.bits < 32 && b.marker == kReading) b = slowFill(b);
}

inline void dropBits(Bits& b, int n) {
  b.buf <<= n;
  b.bits -= n;
}

// Skips n bits, any number.
inline void skipBits(Bits& b, int n) {
  if (n <= b.bits) [[likely]] {
    dropBits(b, n);
    return;
  }
  while (n > 32) {
    refill(b);
    dropBits(b, 32);
    n -= 32;
  }
  refill(b);
  dropBits(b, n);
}

// After the last block of a restart interval or scan: libjpeg reads no bit
// past the data and counts no skipped byte when what is left before the
// marker is less than a byte.
inline bool endsCleanly(Bits& b) {
  b = slowFill(b);
  return b.marker != kReading && b.bits >= 0 && b.bits < 8;
}

// A Huffman table as libjpeg decodes with it: canonical codes, the first
// code of a length being one more than the last of the length before,
// shifted; a code matches at the first length where it is at most the
// largest code of that length. For AC scans a table of the first
// kLookupBits bits also reads what follows the code, when it fits: the
// coefficient's bits (its sign in a refinement) or the length of an
// end-of-band run.
class HuffmanDecoder {
 public:
  static constexpr int kBadCode = -1;
  static constexpr int kLookupBits = 11;

  // What a lookup entry says, for AC scans. 0: decode the slow way.
  static constexpr uint32_t kShiftMask = 63;     // bits 0..5: bits to drop
  static constexpr uint32_t kCoefficient = 1u << 6;
  static constexpr uint32_t kZeroRun = 1u << 7;  // sixteen zero coefficients
  static constexpr uint32_t kEndOfBand = 1u << 8;
  static constexpr int kRunShift = 9;            // bits 9..12: the run r
  static constexpr int kValueShift = 16;         // bits 16..31: end-of-band run length

  enum class Use { dc, acFirst, acRefine };

  // The decoding of table t, with the lookup table of the AC scans unless
  // use is dc.
  HuffmanDecoder(const HuffmanTable& t, Use use);

  uint32_t lookup(const Bits& b) const { return lookup_[b.buf >> (64 - kLookupBits)]; }

  // The next symbol, or kBadCode; at least 16 bits must be readable.
  int decode(Bits& b) const {
    for (int l = 1; l <= 16; ++l) {
      const int32_t code = static_cast<int32_t>(b.buf >> (64 - l));
      if (code <= maxCode_[l]) {
        dropBits(b, l);
        return symbols_[code + valueOffset_[l]];
      }
    }
    return kBadCode;
  }

 private:
  const uint8_t* symbols_;
  int32_t maxCode_[17] = {};
  int32_t valueOffset_[17] = {};
  uint32_t lookup_[1 << kLookupBits];
};

}  // namespace vesko
