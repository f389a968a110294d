// The marker walk's verdict on the scan parameters libjpeg refuses: a
// progression whose point transform goes beyond what libjpeg takes is left
// to the full read.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vesko
