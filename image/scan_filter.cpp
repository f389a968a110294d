#include "image/scan_filter.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "image/entropy_reader.h"

namespace vesko {

namespace {

// Bits k..se set (none when k > se; k, se below 64).
inline uint64_t band(int k, int se) {
  if (k > se) return 0;
  const uint64_t upTo = se >= 63 ? ~uint64_t{0} : (uint64_t{2} << se) - 1;
  return upTo & (~uint64_t{0} << k);
}

// Finds the set bit of a given rank in a 64-bit word without a loop: the
// running count of set bits byte by byte tells the byte, a table the bit.
struct SelectTable {
  uint8_t bit[256][8];
  SelectTable() {
    for (int v = 0; v < 256; ++v) {
      int n = 0;
      for (int b = 0; b < 8; ++b) {
        bit[v][b] = 0;
        if ((v >> b) & 1) bit[v][n++] = static_cast<uint8_t>(b);
      }
    }
  }
};
const SelectTable kSelect;

class ZeroRanks {
 public:
  explicit ZeroRanks(uint64_t x) {
    uint64_t c = x - ((x >> 1) & 0x5555555555555555ull);
    c = (c & 0x3333333333333333ull) + ((c >> 2) & 0x3333333333333333ull);
    c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    running_ = c * 0x0101010101010101ull;  // byte i: set bits in bytes 0..i (at most 64)
  }
  // The position of the set bit of rank `rank` (0 for the lowest) of x,
  // which has more than `rank` set bits.
  int select(uint64_t x, int rank) const {
    // Bytes whose running count exceeds rank get their top bit set.
    const uint64_t over = (running_ + (0x7Full - static_cast<uint64_t>(rank)) * 0x0101010101010101ull) &
                          0x8080808080808080ull;
    const int byte = std::countr_zero(over) >> 3;
    const int before = static_cast<int>(((running_ << 8) >> (8 * byte)) & 0xFF);
    return 8 * byte + kSelect.bit[(x >> (8 * byte)) & 0xFF][rank - before];
  }

 private:
  uint64_t running_;
};

// The coefficient a band position k stands for: libjpeg's natural-order
// table maps the positions past 63 (reached with corrupt runs) to 63.
inline int slot(int k) { return k > 63 ? 63 : k; }

class ScanChecker {
 public:
  ScanChecker(const uint8_t* bytes, const ScanPlan& plan) : b_(bytes), plan_(plan) {}

  bool run() {
    bool everyScan = false;
    for (const PlannedScan& s : plan_.scans)
      if (!s.dropped && s.restartInterval != 0 && s.mcus > s.restartInterval) everyScan = true;
    // Nonzero flags for the components whose checked AC refinements read them.
    nonzero_.resize(plan_.components.size());
    for (const PlannedScan& s : plan_.scans)
      if ((everyScan || s.dropped) && s.ss > 0 && s.ah > 0 && nonzero_[s.component[0]].empty()) {
        const PlannedComponent& comp = plan_.components[s.component[0]];
        nonzero_[s.component[0]].assign(uint64_t{comp.widthInBlocks} * comp.heightInBlocks, 0);
      }
    for (const PlannedScan& s : plan_.scans)
      if ((everyScan || s.dropped) && !check(s)) return false;
    return true;
  }

 private:
  bool check(const PlannedScan& s) {
    std::vector<HuffmanDecoder> tables;
    if (s.ss == 0 && s.ah == 0) {
      for (int i = 0; i < s.count; ++i) {
        if (s.dcTable[i] < 0) return false;
        const HuffmanTable& t = plan_.tables[s.dcTable[i]];
        if (!t.decodable || !t.dcSymbols) return false;
        tables.emplace_back(t, HuffmanDecoder::Use::dc);
      }
    } else if (s.ss > 0) {
      if (s.acTable[0] < 0 || !plan_.tables[s.acTable[0]].decodable) return false;
      tables.emplace_back(plan_.tables[s.acTable[0]],
                          s.ah == 0 ? HuffmanDecoder::Use::acFirst : HuffmanDecoder::Use::acRefine);
    }
    const uint8_t* const scanEnd = b_ + s.data.end;
    Bits in = startBits(b_ + s.data.begin, scanEnd);
    uint64_t left = s.mcus;
    uint64_t block = 0;  // of the component, for AC scans
    int restart = 0;
    while (left > 0) {
      const uint64_t n = s.restartInterval != 0 ? std::min<uint64_t>(s.restartInterval, left) : left;
      bool ok;
      if (s.ss == 0)
        ok = s.ah == 0 ? dcFirst(s, tables, in, n) : dcRefine(s, in, n);
      else
        ok = s.ah == 0 ? acFirst(s, tables[0], in, n, block) : acRefine(s, tables[0], in, n, block);
      if (!ok || !endsCleanly(in)) return false;
      left -= n;
      block += n;
      if (left > 0) {
        if (in.marker != 0xD0 + (restart & 7)) return false;
        ++restart;
        in = startBits(in.p + 1, scanEnd);
      } else if (in.marker != kScanEnd) {
        return false;  // a restart marker after the last interval
      }
    }
    return true;
  }

  bool dcFirst(const PlannedScan& s, const std::vector<HuffmanDecoder>& tables, Bits& io,
               uint64_t mcus) {
    Bits in = io;
    int blocks[4];
    for (int i = 0; i < s.count; ++i) {
      const PlannedComponent& comp = plan_.components[s.component[i]];
      blocks[i] = s.count == 1 ? 1 : comp.h * comp.v;
    }
    for (uint64_t m = 0; m < mcus; ++m) {
      for (int i = 0; i < s.count; ++i) {
        for (int k = 0; k < blocks[i]; ++k) {
          refill(in);
          const int size = tables[i].decode(in);
          if (size < 0) return false;
          refill(in);
          dropBits(in, size);
        }
      }
      if (in.bits < 0) return false;
    }
    io = in;
    return true;
  }

  bool dcRefine(const PlannedScan& s, Bits& io, uint64_t mcus) {
    int perMcu = 0;
    for (int i = 0; i < s.count; ++i) {
      const PlannedComponent& comp = plan_.components[s.component[i]];
      perMcu += s.count == 1 ? 1 : comp.h * comp.v;
    }
    // One bit a block.
    Bits in = io;
    for (uint64_t total = mcus * static_cast<uint64_t>(perMcu); total > 0;) {
      const int n = static_cast<int>(std::min<uint64_t>(total, 32));
      refill(in);
      dropBits(in, n);
      total -= static_cast<uint64_t>(n);
      if (in.bits < 0) return false;
    }
    io = in;
    return true;
  }

  // An AC first scan: libjpeg's decode_mcu_AC_first, keeping only whether
  // each stored coefficient is nonzero (as a 16-bit value) when a later
  // refinement reads it.
  bool acFirst(const PlannedScan& s, const HuffmanDecoder& table, Bits& io, uint64_t blocks,
               uint64_t firstBlock) {
    uint64_t* flags = nonzero_[s.component[0]].empty() ? nullptr : nonzero_[s.component[0]].data() + firstBlock;
    const int ss = s.ss, se = s.se, al = s.al;
    // Below 7 a coefficient of up to 9 bits stays nonzero when shifted into
    // 16 bits, so the lookup's coefficients need no look at their value.
    const bool quick = flags == nullptr || al < 7;
    Bits in = io;
    uint32_t eobRun = 0;
    for (uint64_t i = 0; i < blocks;) {
      if (eobRun > 0) {
        const uint64_t run = std::min<uint64_t>(eobRun, blocks - i);
        eobRun -= static_cast<uint32_t>(run);
        i += run;
        continue;
      }
      uint64_t nz = flags ? flags[i] : 0;
      for (int k = ss; k <= se;) {
        refill(in);
        const uint32_t e = quick ? table.lookup(in) : 0;
        if (e & HuffmanDecoder::kCoefficient) {
          dropBits(in, static_cast<int>(e & HuffmanDecoder::kShiftMask));
          k += static_cast<int>(e >> HuffmanDecoder::kRunShift & 15);
          nz |= uint64_t{1} << slot(k);
          ++k;
          continue;
        }
        if (e & HuffmanDecoder::kZeroRun) {
          dropBits(in, static_cast<int>(e & HuffmanDecoder::kShiftMask));
          k += 16;
          continue;
        }
        if (e & HuffmanDecoder::kEndOfBand) {
          dropBits(in, static_cast<int>(e & HuffmanDecoder::kShiftMask));
          eobRun = (e >> HuffmanDecoder::kValueShift) - 1;
          break;
        }
        const int symbol = table.decode(in);
        if (symbol < 0) return false;
        const int r = symbol >> 4;
        const int size = symbol & 15;
        refill(in);
        if (size != 0) {
          k += r;
          const uint32_t raw = static_cast<uint32_t>(in.buf >> (64 - size));
          dropBits(in, size);
          const int32_t value = raw < (1u << (size - 1)) ? static_cast<int32_t>(raw) - ((1 << size) - 1)
                                                         : static_cast<int32_t>(raw);
          const uint16_t stored = static_cast<uint16_t>(static_cast<uint32_t>(value) << al);
          const uint64_t bit = uint64_t{1} << slot(k);
          nz = stored != 0 ? (nz | bit) : (nz & ~bit);
          ++k;
        } else if (r == 15) {
          k += 16;
        } else {
          eobRun = 1u << r;
          if (r != 0) {
            eobRun += static_cast<uint32_t>(in.buf >> (64 - r));
            dropBits(in, r);
          }
          --eobRun;
          break;
        }
      }
      if (in.bits < 0) return false;
      if (flags) flags[i] = nz;
      ++i;
    }
    io = in;
    return true;
  }

  // An AC refinement scan: libjpeg's decode_mcu_AC_refine. A correction bit
  // follows every coefficient of the band that is already nonzero, so the
  // bits read depend on those flags. libjpeg steps over the nonzero
  // coefficients and r zero ones and stops at the next zero one: counted
  // among the band's zero coefficients at the start of the block, each
  // symbol moves r + 1 zeros on, and the correction bits it is followed by
  // are the nonzero coefficients in between.
  bool acRefine(const PlannedScan& s, const HuffmanDecoder& table, Bits& io, uint64_t blocks,
                uint64_t firstBlock) {
    uint64_t* flags = nonzero_[s.component[0]].data() + firstBlock;
    const int ss = s.ss, se = s.se;
    const uint64_t wholeBand = band(ss, se);
    const int pastBand = slot(se + 1);
    Bits in = io;
    uint32_t eobRun = 0;
    for (uint64_t i = 0; i < blocks; ++i) {
      uint64_t nz = flags[i];
      const int nonzeros = std::popcount(nz & wholeBand);
      if (eobRun > 0) {
        skipBits(in, nonzeros);
        --eobRun;
        if (in.bits < 0) return false;
        continue;
      }
      const uint64_t zeros = ~nz & wholeBand;
      const ZeroRanks ranks(zeros);
      const int zeroCount = se - ss + 1 - nonzeros;
      int rank = -1;         // of the zero libjpeg stopped at last
      int position = ss - 1;  // that zero's position
      int nonzerosPassed = 0;
      uint64_t nonzerosAhead = nz & wholeBand;
      for (;;) {
        refill(in);
        const uint32_t e = table.lookup(in);
        int r;
        bool newlyNonzero;
        if (e & (HuffmanDecoder::kCoefficient | HuffmanDecoder::kZeroRun)) {
          dropBits(in, static_cast<int>(e & HuffmanDecoder::kShiftMask));
          r = static_cast<int>(e >> HuffmanDecoder::kRunShift & 15);
          newlyNonzero = (e & HuffmanDecoder::kCoefficient) != 0;
        } else if (e & HuffmanDecoder::kEndOfBand) {
          dropBits(in, static_cast<int>(e & HuffmanDecoder::kShiftMask));
          eobRun = e >> HuffmanDecoder::kValueShift;
          break;
        } else {
          const int symbol = table.decode(in);
          if (symbol < 0) return false;
          r = symbol >> 4;
          const int size = symbol & 15;
          refill(in);
          if (size != 0) {
            // libjpeg warns when a newly nonzero coefficient has another size.
            if (size != 1) return false;
            dropBits(in, 1);
            newlyNonzero = true;
          } else if (r != 15) {
            eobRun = 1u << r;
            if (r != 0) {
              eobRun += static_cast<uint32_t>(in.buf >> (64 - r));
              dropBits(in, r);
            }
            break;
          } else {
            newlyNonzero = false;
          }
        }
        rank += r + 1;
        if (rank >= zeroCount) {
          // No zero left to stop at: libjpeg runs past the band.
          skipBits(in, nonzeros - nonzerosPassed);
          nonzerosPassed = nonzeros;
          if (newlyNonzero) nz |= uint64_t{1} << pastBand;
          break;
        }
        if (nonzerosAhead == 0) {
          // Only zero coefficients ahead: no select, no correction bits.
          position += r + 1;
        } else {
          position = ranks.select(zeros, rank);
          const int passed = position - ss - rank;  // nonzero coefficients before it
          skipBits(in, passed - nonzerosPassed);
          nonzerosPassed = passed;
          nonzerosAhead &= ~((uint64_t{2} << position) - 1);
        }
        if (newlyNonzero) nz |= uint64_t{1} << position;
        if (position >= se) break;
      }
      if (eobRun > 0) {
        skipBits(in, nonzeros - nonzerosPassed);
        --eobRun;
      }
      if (in.bits < 0) return false;
      flags[i] = nz;
    }
    io = in;
    return true;
  }

  const uint8_t* b_;
  const ScanPlan& plan_;
  std::vector<std::vector<uint64_t>> nonzero_;  // per component, a bit per coefficient of each block
};

}  // namespace

bool scansDecodeCleanly(const uint8_t* bytes, const ScanPlan& plan) {
  if (!plan.usable()) return false;
  return ScanChecker(bytes, plan).run();
}

}  // namespace vesko
