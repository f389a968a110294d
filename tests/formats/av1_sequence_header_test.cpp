// The largest frame an AV1 stream declares, read from its sequence headers:
// each header layout, several headers, none, a cut header, and a real
// file's stream.
#include <gtest/gtest.h>

#include "formats/av1_sequence_header.h"
#include "formats/tool_fixtures.h"

namespace vesko {
namespace {

// Bits written most significant first.
struct BitWriter {
  std::vector<uint8_t> bytes;
  size_t bit = 0;
  void put(uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      if (bit % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
      ++bit;
    }
  }
};

// A sequence header OBU (with its size field) declaring width x height.
// full: the long form with timing information, a decoder model and two
// operating points; else the reduced still-picture form.
std::vector<uint8_t> sequenceHeader(uint32_t width, uint32_t height, bool full) {
  BitWriter b;
  b.put(0, 3);  // seq_profile
  b.put(1, 1);  // still_picture
  b.put(full ? 0 : 1, 1);
  if (!full) {
    b.put(8, 5);  // seq_level_idx
  } else {
    b.put(1, 1);  // timing_info_present_flag
    b.put(1000, 32);
    b.put(30000, 32);
    b.put(1, 1);     // equal_picture_interval
    b.put(0b00101, 5);  // uvlc: two zeros, a one, then 01
    b.put(1, 1);     // decoder_model_info_present_flag
    b.put(9, 5);     // buffer_delay_length_minus_1: 10-bit delays
    b.put(1, 32);
    b.put(3, 5);
    b.put(3, 5);
    b.put(1, 1);  // initial_display_delay_present_flag
    b.put(1, 5);  // two operating points
    for (int i = 0; i < 2; ++i) {
      b.put(0x101, 12);
      b.put(i == 0 ? 9 : 4, 5);  // a level above 7 has a tier bit
      if (i == 0) b.put(0, 1);
      b.put(1, 1);  // decoder_model_present_for_this_op
      b.put(100, 10);
      b.put(200, 10);
      b.put(0, 1);
      b.put(1, 1);  // initial_display_delay_present_for_this_op
      b.put(5, 4);
    }
  }
  b.put(15, 4);  // frame_width_bits_minus_1
  b.put(15, 4);
  b.put(width - 1, 16);
  b.put(height - 1, 16);
  b.put(0xff, 8);  // what follows in a real header
  std::vector<uint8_t> obu;
  obu.push_back(0x0a);  // obu_type 1 with a size field
  obu.push_back(static_cast<uint8_t>(b.bytes.size()));
  for (uint8_t byte : b.bytes) obu.push_back(byte);
  return obu;
}

std::vector<uint8_t> joined(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(Av1SequenceHeader, LargestDeclaredFrame) {
  const std::vector<uint8_t> delimiter = {0x12, 0x00};  // temporal delimiter, empty
  const std::vector<uint8_t> frame = {0x32, 0x03, 1, 2, 3};  // a frame OBU
  const std::vector<uint8_t> reduced = sequenceHeader(4000, 3000, false);
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    bool found;
    uint32_t width, height;
  };
  const Case cases[] = {
      {"reduced still picture", reduced, true, 4000, 3000},
      {"full form", sequenceHeader(640, 65536, true), true, 640, 65536},
      {"after a delimiter, before a frame", joined({delimiter, reduced, frame}), true, 4000, 3000},
      {"two headers", joined({reduced, frame, sequenceHeader(100, 5000, true)}), true, 4000, 5000},
      {"none", joined({delimiter, frame}), false, 0, 0},
      {"cut short", {reduced.begin(), reduced.begin() + 6}, false, 0, 0},
      {"empty", {}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t width = 7, height = 7;
    EXPECT_EQ(av1MaxFrameSize(c.stream.data(), c.stream.size(), width, height), c.found);
    if (c.found) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    }
  }
}

TEST(Av1SequenceHeader, RealStreamDeclaresItsSize) {
  test::TempDir dir;
  test::writePnm(dir.file("source.ppm"), test::scene(200, 120, 9));
  const std::string png = dir.file("source.png"), avif = dir.file("source.avif");
  ASSERT_EQ(test::runTool(test::kConvert, test::quoted(dir.file("source.ppm")) + " " +
                                              test::quoted(png), png), "");
  ASSERT_EQ(test::runTool(test::kAvifenc, "-s 8 " + test::quoted(png) + " " + test::quoted(avif),
                          avif), "");
  const std::vector<uint8_t> bytes = test::readFile(avif);
  // The media data box's payload: the picture's OBUs.
  const size_t mdat = test::findBytes(bytes, "mdat");
  ASSERT_LT(mdat + 4, bytes.size());
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(av1MaxFrameSize(bytes.data() + mdat + 4, bytes.size() - mdat - 4, width, height));
  EXPECT_EQ(width, 200u);
  EXPECT_EQ(height, 120u);
}

}  // namespace
}  // namespace vesko
