// The marker walk's verdict on the scan parameters libjpeg refuses: a
// progression whose point transform goes beyond what libjpeg takes is left
// to the full read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/scan_plan.h"

namespace vesko {
namespace {

// A one-block grey progressive file as the walk sees it: its DC scan, then
// coefficients 1..63 sent with point transform `al` and refined one bit a
// scan down to 0. Each scan holds one byte of data (the walk decodes none).
std::vector<uint8_t> refinedDownFrom(int al) {
  std::vector<uint8_t> b = {0xFF, 0xD8,
                            // frame: 8-bit, 8 x 8, one component 1 with 1 x 1 sampling
                            0xFF, 0xC2, 0x00, 0x0B, 8, 0, 8, 0, 8, 1, 1, 0x11, 0,
                            // AC table 0: one code of length 1, symbol 0
                            0xFF, 0xC4, 0x00, 0x14, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto scan = [&b](int ss, int se, int ah, int lo) {
    const uint8_t header[] = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, static_cast<uint8_t>(ss),
                              static_cast<uint8_t>(se), static_cast<uint8_t>(ah << 4 | lo), 0x00};
    b.insert(b.end(), header, header + sizeof header);
  };
  scan(0, 0, 0, 0);
  scan(1, 63, 0, al);
  for (int ah = al; ah > 0; --ah) scan(1, 63, ah, ah - 1);
  b.push_back(0xFF);
  b.push_back(0xD9);
  return b;
}

TEST(ScanPlan, PointTransformsBeyond13AreRefused) {
  struct Case {
    int al;
    ScanPlanVerdict verdict;
  };
  const Case cases[] = {
      {0, ScanPlanVerdict::usable},
      {13, ScanPlanVerdict::usable},
      {14, ScanPlanVerdict::scanParameters},
      {15, ScanPlanVerdict::scanParameters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.al);
    const std::vector<uint8_t> bytes = refinedDownFrom(c.al);
    const ScanPlan plan = planScans(bytes.data(), bytes.size(), 1, 100);
    EXPECT_EQ(plan.verdict, c.verdict);
    if (c.verdict == ScanPlanVerdict::usable) {
      EXPECT_EQ(plan.droppedScans, c.al + 1);
    }
  }
}

// The walk numbers the Huffman table definitions in file order, and a file
// may redefine a slot as often as its DHT markers hold tables. Here slot 0
// of the AC tables is first sound, then DC slot 1 is defined 65 535 times,
// then AC slot 0 is redefined unsound: the AC scan that would be dropped uses
// the last definition, so the file is left to the full read.
TEST(ScanPlan, TheLastOfManyTableDefinitionsIsTheOneAScanUses) {
  std::vector<uint8_t> b = {0xFF, 0xD8,
                            // frame: 8-bit, 8 x 8, one component 1 with 1 x 1 sampling
                            0xFF, 0xC2, 0x00, 0x0B, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
  const auto dht = [&b](const std::vector<std::vector<uint8_t>>& tables) {
    size_t length = 2;
    for (const auto& t : tables) length += t.size();
    b.insert(b.end(), {0xFF, 0xC4, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    for (const auto& t : tables) b.insert(b.end(), t.begin(), t.end());
  };
  // Class and slot, the 16 code counts, then the symbols.
  const std::vector<uint8_t> soundAc = {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> unsoundAc = {0x10, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> emptyDc = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  dht({soundAc});
  constexpr size_t kPerMarker = 3000;
  for (size_t left = 65535; left > 0;) {
    const size_t n = std::min(left, kPerMarker);
    dht(std::vector<std::vector<uint8_t>>(n, emptyDc));
    left -= n;
  }
  dht({unsoundAc});
  // The DC scan, then coefficients 1..63 of the one component.
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 0, 0x00, 0x00});
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 1, 63, 0x00, 0x00});
  b.insert(b.end(), {0xFF, 0xD9});
  const ScanPlan plan = planScans(b.data(), b.size(), 1, 100);
  EXPECT_EQ(plan.tables.size(), 65537u);
  EXPECT_EQ(plan.verdict, ScanPlanVerdict::scanParameters);
}

}  // namespace
}  // namespace vesko
