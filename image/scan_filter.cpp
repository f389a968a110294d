#include "image/scan_filter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vesko {

namespace {

constexpr int kMaxScanComponents = 4;  // libjpeg's MAX_COMPS_IN_SCAN
constexpr int kMaxBlocksInMcu = 10;    // libjpeg's D_MAX_BLOCKS_IN_MCU
constexpr int kHuffmanSlots = 4;       // libjpeg's NUM_HUFF_TBLS

uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

uint32_t divideUp(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

// The checks of libjpeg's jpeg_make_d_derived_tbl: at most 256 codes, and
// the canonical codes of each length fit in it without the all-ones code.
void judgeTable(HuffmanTable& t) {
  int total = 0;
  uint32_t code = 0;
  t.decodable = true;
  for (int l = 1; l <= 16; ++l) {
    total += t.counts[l];
    code += t.counts[l];
    if (total > 256 || code >= (1u << l)) t.decodable = false;
    code <<= 1;
  }
  t.dcSymbols = true;
  for (int i = 0; i < std::min(total, 256); ++i)
    if (t.symbols[i] > 15) t.dcSymbols = false;
}

// The walk over the markers; every member function returns false when the
// walk gives up, with the verdict set.
class Walker {
 public:
  Walker(const uint8_t* bytes, size_t size, uint32_t unreadAc, int maxScans, ScanPlan& plan)
      : b_(bytes), size_(size), unreadAc_(unreadAc), maxScans_(maxScans), plan_(plan) {
    for (auto& row : coefBits_)
      for (int& bits : row) bits = -1;
    for (auto& slots : current_)
      for (int16_t& slot : slots) slot = -1;
  }

  void run() {
    plan_.verdict = walk();
    if (plan_.verdict != ScanPlanVerdict::usable) return;
    for (size_t c = 0; c < plan_.components.size(); ++c)
      for (int k = 0; k < 10; ++k)
        if (coefBits_[c][k] != 0) {
          plan_.verdict = ScanPlanVerdict::incompleteProgression;
          return;
        }
    size_t from = 0;
    for (const PlannedScan& s : plan_.scans) {
      if (!s.dropped) continue;
      plan_.kept.push_back({from, s.markerBegin});
      from = s.data.end;
      ++plan_.droppedScans;
    }
    plan_.kept.push_back({from, end_});
    if (plan_.droppedScans == 0) {
      plan_.kept.clear();
      plan_.verdict = ScanPlanVerdict::nothingToDrop;
    }
  }

 private:
  ScanPlanVerdict walk() {
    if (size_ < 2 || b_[0] != 0xFF || b_[1] != 0xD8) return ScanPlanVerdict::markerLayout;
    size_t pos = 2;
    for (;;) {
      // Fill bytes (0xFF) may come before a marker; anything else libjpeg
      // would skip with a warning.
      if (pos >= size_) return ScanPlanVerdict::noEndOfImage;
      if (b_[pos] != 0xFF) return ScanPlanVerdict::markerLayout;
      const size_t runStart = pos;
      while (pos < size_ && b_[pos] == 0xFF) ++pos;
      if (pos >= size_) return ScanPlanVerdict::noEndOfImage;
      const uint8_t code = b_[pos++];
      if (code == 0xD9) {
        end_ = pos;
        return sawFrame_ ? ScanPlanVerdict::usable : ScanPlanVerdict::markerLayout;
      }
      // Every other marker the walk follows has a length.
      if (pos + 2 > size_) return ScanPlanVerdict::noEndOfImage;
      const size_t length = be16(b_ + pos);
      if (length < 2) return ScanPlanVerdict::markerLayout;
      const size_t next = pos + length;
      if (next > size_) return ScanPlanVerdict::noEndOfImage;
      const uint8_t* body = b_ + pos + 2;
      const size_t bodyLength = length - 2;
      ScanPlanVerdict v = ScanPlanVerdict::usable;
      if (code == 0xC2) {
        v = frame(body, bodyLength);
      } else if ((code >= 0xC0 && code <= 0xCF) && code != 0xC4 && code != 0xCC) {
        // Another process, or arithmetic coding.
        v = ScanPlanVerdict::notProgressiveHuffman;
      } else if (code == 0xC4) {
        v = huffmanTables(body, bodyLength);
      } else if (code == 0xDD) {
        if (bodyLength != 2) return ScanPlanVerdict::markerLayout;
        restartInterval_ = static_cast<uint16_t>(be16(body));
      } else if (code == 0xDA) {
        v = scan(runStart, body, bodyLength);
        if (v != ScanPlanVerdict::usable) return v;
        pos = plan_.scans.back().data.end;
        continue;
      } else if (code == 0xDB || (code >= 0xE0 && code <= 0xEF) || code == 0xFE) {
        // Quantisation tables, application data and comments: libjpeg
        // reads them in both decodes alike.
      } else {
        // Arithmetic conditioning, DNL, hierarchical markers, a restart
        // marker outside a scan, a second start of image, reserved codes.
        return ScanPlanVerdict::markerLayout;
      }
      if (v != ScanPlanVerdict::usable) return v;
      pos = next;
    }
  }

  ScanPlanVerdict frame(const uint8_t* body, size_t length) {
    if (sawFrame_) return ScanPlanVerdict::markerLayout;
    sawFrame_ = true;
    if (length < 6) return ScanPlanVerdict::markerLayout;
    if (body[0] != 8) return ScanPlanVerdict::notProgressiveHuffman;
    plan_.height = be16(body + 1);
    plan_.width = be16(body + 3);
    const int n = body[5];
    if (plan_.width == 0 || plan_.height == 0 || n < 1 || n > kMaxScanComponents ||
        length != 6 + 3u * n)
      return ScanPlanVerdict::markerLayout;
    for (int c = 0; c < n; ++c) {
      PlannedComponent comp;
      comp.id = body[6 + 3 * c];
      comp.h = body[7 + 3 * c] >> 4;
      comp.v = body[7 + 3 * c] & 15;
      if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4) return ScanPlanVerdict::markerLayout;
      for (const PlannedComponent& other : plan_.components)
        if (other.id == comp.id) return ScanPlanVerdict::markerLayout;
      plan_.maxH = std::max(plan_.maxH, comp.h);
      plan_.maxV = std::max(plan_.maxV, comp.v);
      plan_.components.push_back(comp);
    }
    for (PlannedComponent& comp : plan_.components) {
      comp.widthInBlocks = divideUp(uint64_t{plan_.width} * comp.h, 8u * plan_.maxH);
      comp.heightInBlocks = divideUp(uint64_t{plan_.height} * comp.v, 8u * plan_.maxV);
    }
    return ScanPlanVerdict::usable;
  }

  // libjpeg's get_dht: tables one after the other while more than 16
  // bytes are left; any other layout is an error there.
  ScanPlanVerdict huffmanTables(const uint8_t* body, size_t length) {
    size_t at = 0;
    while (length - at > 16) {
      const uint8_t index = body[at];
      HuffmanTable t;
      int count = 0;
      for (int l = 1; l <= 16; ++l) {
        t.counts[l] = body[at + l];
        count += t.counts[l];
      }
      at += 17;
      if (count > 256 || static_cast<size_t>(count) > length - at) return ScanPlanVerdict::markerLayout;
      std::memcpy(t.symbols, body + at, static_cast<size_t>(count));
      at += static_cast<size_t>(count);
      const int tableClass = (index & 0x10) ? 1 : 0;
      const int slot = index - (tableClass ? 0x10 : 0);
      if (slot >= kHuffmanSlots) return ScanPlanVerdict::markerLayout;
      judgeTable(t);
      current_[tableClass][slot] = static_cast<int16_t>(plan_.tables.size());
      plan_.tables.push_back(t);
    }
    if (at != length) return ScanPlanVerdict::markerLayout;
    return ScanPlanVerdict::usable;
  }

  ScanPlanVerdict scan(size_t runStart, const uint8_t* body, size_t length) {
    if (!sawFrame_) return ScanPlanVerdict::markerLayout;
    if (static_cast<int>(plan_.scans.size()) >= maxScans_) return ScanPlanVerdict::tooManyScans;
    PlannedScan s;
    s.markerBegin = runStart;
    if (length < 1) return ScanPlanVerdict::markerLayout;
    const int n = body[0];
    if (n < 1 || n > kMaxScanComponents || length != 4 + 2u * n) return ScanPlanVerdict::markerLayout;
    s.count = static_cast<uint8_t>(n);
    int blocksInMcu = 0;
    for (int i = 0; i < n; ++i) {
      const uint8_t id = body[1 + 2 * i];
      int found = -1;
      for (size_t c = 0; c < plan_.components.size(); ++c)
        if (plan_.components[c].id == id) found = static_cast<int>(c);
      if (found < 0) return ScanPlanVerdict::markerLayout;
      for (int j = 0; j < i; ++j)
        if (s.component[j] == found) return ScanPlanVerdict::markerLayout;
      s.component[i] = static_cast<uint8_t>(found);
      const uint8_t tables = body[2 + 2 * i];
      if ((tables >> 4) < kHuffmanSlots) s.dcTable[i] = current_[0][tables >> 4];
      if ((tables & 15) < kHuffmanSlots) s.acTable[i] = current_[1][tables & 15];
      blocksInMcu += plan_.components[found].h * plan_.components[found].v;
    }
    s.ss = body[1 + 2 * n];
    s.se = body[2 + 2 * n];
    s.ah = body[3 + 2 * n] >> 4;
    s.al = body[3 + 2 * n] & 15;
    s.restartInterval = restartInterval_;
    if (n == 1) {
      const PlannedComponent& comp = plan_.components[s.component[0]];
      s.mcus = uint64_t{comp.widthInBlocks} * comp.heightInBlocks;
    } else {
      if (blocksInMcu > kMaxBlocksInMcu) return ScanPlanVerdict::scanParameters;
      s.mcus = uint64_t{divideUp(plan_.width, 8u * plan_.maxH)} * divideUp(plan_.height, 8u * plan_.maxV);
    }

    // The checks of libjpeg's progressive start of pass: a refused band is
    // a fatal error, a band out of sequence a warning.
    const bool dcBand = s.ss == 0;
    bool bad = dcBand ? s.se != 0 : (s.ss > s.se || s.se >= 64 || n != 1);
    if (s.ah != 0 && s.al != s.ah - 1) bad = true;
    if (s.al > 13) bad = true;
    if (bad) return ScanPlanVerdict::scanParameters;
    for (int i = 0; i < n; ++i) {
      int* bits = coefBits_[s.component[i]];
      if (!dcBand && bits[0] < 0) return ScanPlanVerdict::acBeforeDc;
      for (int k = s.ss; k <= s.se; ++k) {
        const int expected = bits[k] < 0 ? 0 : bits[k];
        if (s.ah != expected) return ScanPlanVerdict::scanParameters;
        bits[k] = s.al;
      }
    }
    s.dropped = !dcBand && ((unreadAc_ >> s.component[0]) & 1u);
    if (s.dropped) {
      // libjpeg builds the scan's decoding table even though nothing of
      // the scan is used: it must be there and sound.
      if (s.acTable[0] < 0 || !plan_.tables[s.acTable[0]].decodable) return ScanPlanVerdict::scanParameters;
    }

    // The entropy-coded data runs up to the next marker that is not a
    // restart marker; 0xFF 0x00 is a stuffed 0xFF, and further 0xFF bytes
    // before either are fill bytes.
    const size_t dataBegin = static_cast<size_t>(body + length - b_);
    size_t pos = dataBegin;
    for (;;) {
      const void* ff = pos < size_ ? std::memchr(b_ + pos, 0xFF, size_ - pos) : nullptr;
      if (!ff) return ScanPlanVerdict::noEndOfImage;
      const size_t markerAt = static_cast<size_t>(static_cast<const uint8_t*>(ff) - b_);
      size_t q = markerAt;
      while (q < size_ && b_[q] == 0xFF) ++q;
      if (q >= size_) return ScanPlanVerdict::noEndOfImage;
      if (b_[q] == 0x00 || (b_[q] >= 0xD0 && b_[q] <= 0xD7)) {
        pos = q + 1;
        continue;
      }
      s.data = {dataBegin, markerAt};
      break;
    }
    plan_.scans.push_back(s);
    return ScanPlanVerdict::usable;
  }

  const uint8_t* b_;
  size_t size_;
  uint32_t unreadAc_;
  int maxScans_;
  ScanPlan& plan_;
  bool sawFrame_ = false;
  uint16_t restartInterval_ = 0;
  size_t end_ = 0;                   // one past the end-of-image marker
  int coefBits_[kMaxScanComponents][64];  // libjpeg's coef_bits: -1 or the last Al
  int16_t current_[2][kHuffmanSlots];     // DC and AC slots: ScanPlan::tables index
};

// ---------------------------------------------------------------------------
// Reading entropy-coded data as libjpeg's Huffman decoder does: bytes most
// significant bit first, 0xFF 0x00 (with any 0xFF before the 0x00) as one
// 0xFF byte, and a marker as the end of the data. Past the end the reader
// hands out zero bits, as libjpeg does after its warning, and counts them:
// `bits` below 0 means libjpeg would have warned.
//
// The decoding loops keep this state in local variables; refills that meet
// a 0xFF byte, the end of the data or a marker go through slowFill, which
// takes and returns the state by value, so the state stays in registers.

constexpr int kReading = -2;    // Bits::marker while the data goes on
constexpr int kScanEnd = -1;    // the data stopped at the end of the scan

struct Bits {
  const uint8_t* p;    // at a restart marker's code once the data stopped there
  const uint8_t* end;  // the end of the scan's data; p once the data has stopped
  uint64_t buf;        // unread bits at the top; below them zeros or the bits that follow
  int bits;            // unread bits in buf; below 0 past the data
  int marker;          // kReading, kScanEnd or the restart marker the data stopped at
};

Bits startBits(const uint8_t* begin, const uint8_t* end) { return Bits{begin, end, 0, 0, kReading}; }

// Takes bytes one at a time while they fit below 64 bits, stopping at the
// end of the data or a marker.
[[gnu::noinline]] Bits slowFill(Bits b) {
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
bool endsCleanly(Bits& b) {
  b = slowFill(b);
  return b.marker != kReading && b.bits >= 0 && b.bits < 8;
}

// Bits set in v (without relying on a popcount instruction).
inline int bitCount(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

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

  HuffmanDecoder(const HuffmanTable& t, Use use) : symbols_(t.symbols) {
    int p = 0;
    int32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
      if (t.counts[l] == 0) {
        maxCode_[l] = -1;
      } else {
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
        if (r <= room) e = kEndOfBand | ((((1u << r) + (r ? follow(r) : 0))) << kValueShift) | static_cast<uint32_t>(l + r);
      } else if (use == Use::acFirst) {
        if (size <= room) e = kCoefficient | (static_cast<uint32_t>(r) << kRunShift) | static_cast<uint32_t>(l + size);
      } else if (size == 1 && room >= 1) {
        e = kCoefficient | (static_cast<uint32_t>(r) << kRunShift) | static_cast<uint32_t>(l + 1);
      }
      lookup_[x] = e;
    }
  }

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
      const int nonzeros = bitCount(nz & wholeBand);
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

ScanPlan planScans(const uint8_t* bytes, size_t size, uint32_t unreadAc, int maxScans) {
  ScanPlan plan;
  Walker(bytes, size, unreadAc, maxScans, plan).run();
  return plan;
}

bool scansDecodeCleanly(const uint8_t* bytes, const ScanPlan& plan) {
  if (!plan.usable()) return false;
  return ScanChecker(bytes, plan).run();
}

std::vector<uint8_t> keptBytes(const uint8_t* bytes, const ScanPlan& plan) {
  std::vector<uint8_t> out;
  for (const ByteSpan& s : plan.kept) out.insert(out.end(), bytes + s.begin, bytes + s.end);
  return out;
}

}  // namespace vesko
