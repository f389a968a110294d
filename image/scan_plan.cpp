#include "image/scan_plan.h"

#include <algorithm>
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
      for (int32_t& slot : slots) slot = -1;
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
        if (code == 0xDB && !plan_.scans.empty()) plan_.quantizationAfterScan = true;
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
      current_[tableClass][slot] = static_cast<int32_t>(plan_.tables.size());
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
  int32_t current_[2][kHuffmanSlots];     // DC and AC slots: ScanPlan::tables index
};

}  // namespace

ScanPlan planScans(const uint8_t* bytes, size_t size, uint32_t unreadAc, int maxScans) {
  ScanPlan plan;
  Walker(bytes, size, unreadAc, maxScans, plan).run();
  return plan;
}

}  // namespace vesko
