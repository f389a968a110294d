#include "image/progressive_rows.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "image/entropy_reader.h"
#include "image/jpeg_decoder.h"
#include "image/scan_plan.h"

namespace vesko {

namespace {

// libjpeg's jpeg_natural_order: the zigzag position k of a band to the
// natural (row-major) place of its coefficient, with the sixteen places
// past 63 that corrupt runs reach all standing for 63.
constexpr uint8_t kNatural[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The next n bits (0..16), which must be readable.
inline uint32_t takeBits(Bits& in, int n) {
  if (n == 0) return 0;
  const uint32_t v = static_cast<uint32_t>(in.buf >> (64 - n));
  dropBits(in, n);
  return v;
}

inline uint32_t takeBit(Bits& in) {
  if (in.bits < 1) refill(in);
  return takeBits(in, 1);
}

// libjpeg's HUFF_EXTEND: the n raw bits of a coefficient as its value.
inline int32_t extend(uint32_t raw, int n) {
  return raw < (1u << (n - 1)) ? static_cast<int32_t>(raw) - ((1 << n) - 1) : static_cast<int32_t>(raw);
}

inline int16_t shifted(int32_t value, int al) {
  return static_cast<int16_t>(static_cast<uint32_t>(value) << al);
}

// The tables libjpeg builds at the start of the scan: any missing or
// unsound one ends its read with an error.
bool tablesSound(const ScanPlan& plan, const PlannedScan& s) {
  if (s.ss == 0) {
    if (s.ah != 0) return true;
    for (int i = 0; i < s.count; ++i) {
      if (s.dcTable[i] < 0) return false;
      const HuffmanTable& t = plan.tables[s.dcTable[i]];
      if (!t.decodable || !t.dcSymbols) return false;
    }
    return true;
  }
  return s.acTable[0] >= 0 && plan.tables[s.acTable[0]].decodable;
}

// Whether libjpeg's whole read stays within the scan work its progress
// monitor allows (image/jpeg_callbacks.cpp): every scan walks all its rows
// of MCUs, and a file whose scans walk more than kScanWorkPasses passes
// over the picture fails there. Counting every row of every scan, this
// may refuse a file at the very edge that libjpeg reads; never the other
// way round.
bool withinScanWork(const ScanPlan& plan) {
  const uint64_t across = (plan.width + 8u * plan.maxH - 1) / (8u * plan.maxH);
  const uint64_t down = (plan.height + 8u * plan.maxV - 1) / (8u * plan.maxV);
  uint64_t picture = 0;
  if (plan.components.size() == 1) {
    picture = uint64_t{plan.components[0].widthInBlocks} * plan.components[0].heightInBlocks;
  } else {
    for (const PlannedComponent& c : plan.components) picture += across * c.h * down * c.v;
  }
  const uint64_t budget = std::max<uint64_t>(picture * JpegDecoder::kScanWorkPasses, JpegDecoder::kScanWorkFloor);
  uint64_t walked = 0;
  for (const PlannedScan& s : plan.scans) {
    if (s.count == 1) {
      const PlannedComponent& c = plan.components[s.component[0]];
      walked += uint64_t{c.widthInBlocks} * c.v * down;
    } else {
      uint64_t blocksInMcu = 0;
      for (int i = 0; i < s.count; ++i) blocksInMcu += uint64_t{plan.components[s.component[i]].h} * plan.components[s.component[i]].v;
      walked += across * down * blocksInMcu;
    }
  }
  return walked <= budget;
}

class RowReader {
 public:
  RowReader(const uint8_t* bytes, const ScanPlan& plan, uint32_t rows, ComponentCoefficients& out)
      : b_(bytes), plan_(plan), rows_(rows), width_(plan.components[0].widthInBlocks), out_(out) {}

  bool run() {
    out_.widthInBlocks = static_cast<int>(width_);
    out_.heightInBlocks = static_cast<int>(rows_);
    out_.blocks.assign(size_t{width_} * rows_ * 64, 0);
    for (const PlannedScan& s : plan_.scans)
      if (!tablesSound(plan_, s)) return false;
    for (const PlannedScan& s : plan_.scans) {
      bool codesFirst = false;
      for (int i = 0; i < s.count; ++i) codesFirst = codesFirst || s.component[i] == 0;
      if (codesFirst && !read(s)) return false;
    }
    return true;
  }

 private:
  // Decodes the scan's MCUs up to the last that holds a block of the rows,
  // restart interval by restart interval, as libjpeg does.
  bool read(const PlannedScan& s) {
    uint64_t needed;
    if (s.count == 1) {
      needed = uint64_t{width_} * rows_;
    } else {
      const uint64_t perRow = (plan_.width + 8u * plan_.maxH - 1) / (8u * plan_.maxH);
      const uint64_t v = plan_.components[0].v;
      needed = std::min<uint64_t>(s.mcus, (rows_ + v - 1) / v * perRow);
    }
    // The codes alone are decoded (Use::dc builds no lookup of what
    // follows them), the DC tables in scan order, or the one AC table.
    std::vector<HuffmanDecoder> tables;
    if (s.ss == 0 && s.ah == 0) {
      for (int i = 0; i < s.count; ++i) tables.emplace_back(plan_.tables[s.dcTable[i]], HuffmanDecoder::Use::dc);
    } else if (s.ss > 0) {
      tables.emplace_back(plan_.tables[s.acTable[0]], HuffmanDecoder::Use::dc);
    }
    const uint8_t* const scanEnd = b_ + s.data.end;
    Bits in = startBits(b_ + s.data.begin, scanEnd);
    uint64_t done = 0;
    int restart = 0;
    for (;;) {
      const uint64_t left = needed - done;
      const uint64_t n = s.restartInterval != 0 ? std::min<uint64_t>(s.restartInterval, left) : left;
      bool ok;
      if (s.ss == 0)
        ok = s.ah == 0 ? dcFirst(s, tables.data(), in, done, n) : dcRefine(s, in, done, n);
      else
        ok = s.ah == 0 ? acFirst(s, tables[0], in, done, n) : acRefine(s, tables[0], in, done, n);
      if (!ok) return false;
      done += n;
      if (done == needed) return true;
      // A whole interval read: libjpeg warns unless it ends in the last
      // byte before the next restart marker, the one expected.
      if (!endsCleanly(in) || in.marker != 0xD0 + (restart & 7)) return false;
      ++restart;
      in = startBits(in.p + 1, scanEnd);
    }
  }

  // Block (row, column) of the first component, or nullptr outside the rows.
  int16_t* blockAt(uint64_t row, uint64_t column) {
    if (row >= rows_ || column >= width_) return nullptr;
    return out_.blocks.data() + (row * width_ + column) * 64;
  }

  // Calls f(scan component index, block or nullptr) for each block of MCUs
  // [first, first + n) in libjpeg's order; false as soon as f is.
  template <typename F>
  bool eachBlock(const PlannedScan& s, uint64_t first, uint64_t n, F&& f) {
    if (s.count == 1) {
      const bool ours = s.component[0] == 0;
      for (uint64_t u = first; u < first + n; ++u) {
        const PlannedComponent& comp = plan_.components[s.component[0]];
        int16_t* block = ours ? blockAt(u / comp.widthInBlocks, u % comp.widthInBlocks) : nullptr;
        if (!f(0, block)) return false;
      }
      return true;
    }
    const uint64_t perRow = (plan_.width + 8u * plan_.maxH - 1) / (8u * plan_.maxH);
    for (uint64_t m = first; m < first + n; ++m) {
      const uint64_t mcuRow = m / perRow, mcuColumn = m % perRow;
      for (int i = 0; i < s.count; ++i) {
        const PlannedComponent& comp = plan_.components[s.component[i]];
        const bool ours = s.component[i] == 0;
        for (int y = 0; y < comp.v; ++y)
          for (int x = 0; x < comp.h; ++x) {
            int16_t* block = ours ? blockAt(mcuRow * comp.v + y, mcuColumn * comp.h + x) : nullptr;
            if (!f(i, block)) return false;
          }
      }
    }
    return true;
  }

  // libjpeg's decode_mcu_DC_first; the predictions start again at each
  // restart interval.
  bool dcFirst(const PlannedScan& s, const HuffmanDecoder* tables, Bits& in, uint64_t first, uint64_t n) {
    int64_t last[4] = {0, 0, 0, 0};
    const int al = s.al;
    return eachBlock(s, first, n, [&](int i, int16_t* block) {
      refill(in);
      const int size = tables[i].decode(in);
      if (size < 0 || size > 15) return false;
      int32_t diff = 0;
      if (size != 0) diff = extend(takeBits(in, size), size);
      last[i] += diff;
      // libjpeg ends the read when the sum leaves an int.
      if (last[i] > INT_MAX || last[i] < INT_MIN) return false;
      if (block) block[0] = shifted(static_cast<int32_t>(last[i]), al);
      return in.bits >= 0;
    });
  }

  // libjpeg's decode_mcu_DC_refine: one bit a block.
  bool dcRefine(const PlannedScan& s, Bits& in, uint64_t first, uint64_t n) {
    const int16_t p1 = static_cast<int16_t>(1 << s.al);
    return eachBlock(s, first, n, [&](int, int16_t* block) {
      const uint32_t bit = takeBit(in);
      if (block && bit) block[0] = static_cast<int16_t>(block[0] | p1);
      return in.bits >= 0;
    });
  }

  // libjpeg's decode_mcu_AC_first; the end-of-band run starts again at each
  // restart interval.
  bool acFirst(const PlannedScan& s, const HuffmanDecoder& table, Bits& in, uint64_t first, uint64_t n) {
    uint32_t eobRun = 0;
    const int ss = s.ss, se = s.se, al = s.al;
    return eachBlock(s, first, n, [&](int, int16_t* block) {
      if (block == nullptr) return false;
      if (eobRun > 0) {
        --eobRun;
        return true;
      }
      for (int k = ss; k <= se; ++k) {
        refill(in);
        const int symbol = table.decode(in);
        if (symbol < 0) return false;
        const int r = symbol >> 4;
        const int size = symbol & 15;
        if (size != 0) {
          k += r;
          const int32_t value = extend(takeBits(in, size), size);
          block[kNatural[k]] = shifted(value, al);
        } else if (r == 15) {
          k += 15;
        } else {
          eobRun = (1u << r) + takeBits(in, r) - 1;
          break;
        }
      }
      return in.bits >= 0;
    });
  }

  // libjpeg's decode_mcu_AC_refine: a correction bit follows every
  // coefficient of the band that is already nonzero, in band order.
  bool acRefine(const PlannedScan& s, const HuffmanDecoder& table, Bits& in, uint64_t first, uint64_t n) {
    uint32_t eobRun = 0;
    const int ss = s.ss, se = s.se;
    const int p1 = 1 << s.al;
    const int m1 = static_cast<int>(~0u << s.al);
    return eachBlock(s, first, n, [&](int, int16_t* coef) {
      // An AC scan codes one component, and only the rows' blocks are read.
      if (coef == nullptr) return false;
      const auto correct = [&](int16_t& c) {
        if (takeBit(in) && (c & p1) == 0) c = static_cast<int16_t>(c + (c >= 0 ? p1 : m1));
      };
      int k = ss;
      if (eobRun == 0) {
        for (; k <= se; ++k) {
          refill(in);
          const int symbol = table.decode(in);
          if (symbol < 0) return false;
          int r = symbol >> 4;
          int value = 0;
          if ((symbol & 15) != 0) {
            // libjpeg warns about a newly nonzero coefficient of another size.
            if ((symbol & 15) != 1) return false;
            value = takeBits(in, 1) ? p1 : m1;
          } else if (r != 15) {
            eobRun = (1u << r) + takeBits(in, r);
            break;
          }
          do {
            int16_t& c = coef[kNatural[k]];
            if (c != 0) {
              correct(c);
            } else if (--r < 0) {
              break;
            }
            ++k;
          } while (k <= se);
          if (value != 0) coef[kNatural[k]] = static_cast<int16_t>(value);
        }
      }
      if (eobRun > 0) {
        for (; k <= se; ++k) {
          int16_t& c = coef[kNatural[k]];
          if (c != 0) correct(c);
        }
        --eobRun;
      }
      return in.bits >= 0;
    });
  }

  const uint8_t* b_;
  const ScanPlan& plan_;
  uint32_t rows_;
  uint32_t width_;
  ComponentCoefficients& out_;
};

}  // namespace

bool readProgressiveFirstRows(const uint8_t* bytes, size_t size, uint32_t rows, int maxScans,
                              ComponentCoefficients& out) {
  if (bytes == nullptr || rows == 0) return false;
  const ScanPlan plan = planScans(bytes, size, 0, maxScans);
  // With no scan to leave out, a plan the walk followed to its end says
  // so; one whose coefficients lack bits is read as it is by libjpeg too.
  if (plan.verdict != ScanPlanVerdict::nothingToDrop && plan.verdict != ScanPlanVerdict::incompleteProgression)
    return false;
  if (plan.quantizationAfterScan || plan.components.empty() || rows >= plan.components[0].heightInBlocks ||
      !withinScanWork(plan))
    return false;
  return RowReader(bytes, plan, rows, out).run();
}

}  // namespace vesko
