// The format a file's first bytes show, and what the resampling to the
// JPEG path's size gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/box_reduce.h"
#include "formats/format_sniff.h"

namespace vesko {
namespace {

// Copies by the string's length, so zero bytes inside it are kept.
std::vector<uint8_t> bytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// An "ftyp" box of the major brand and compatible brands given.
std::string ftyp(const std::string& major, const std::string& compatible) {
  // The 16 bytes are the size, the word ftyp, the major brand and four zero bytes; with "mif1heic"
  // the box is 24 bytes long. Just the lowest size byte is written, so the box must stay below 256
  // bytes.
  const size_t size = 16 + compatible.size();
  std::string box = {'\0', '\0', '\0', static_cast<char>(size)};
  return box + "ftyp" + major + std::string(4, '\0') + compatible;
}

// A little-endian TIFF whose first directory holds the (tag, SHORT value)
// entries given and, when `subIfd` is set, a SubIFD holding `subPhotometric`.
std::string tiff(const std::vector<std::pair<uint16_t, uint16_t>>& tags, bool subIfd = false,
                 uint16_t subPhotometric = 0) {
  // The explicit lengths keep the zero bytes of the literals. The header takes 8 bytes, and its
  // offset of 8 puts the first directory right after it.
  std::string t = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4);
  const auto u16 = [&t](uint32_t v) { t += char(v & 0xFF), t += char((v >> 8) & 0xFF); };
  const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const uint32_t count = static_cast<uint32_t>(tags.size()) + (subIfd ? 1 : 0);
  u16(count);
  // Each entry is 12 bytes: tag, type 3 for SHORT, a count of 1, and the value padded to four
  // bytes.
  for (const auto& [tag, value] : tags) u16(tag), u16(3), u32(1), u16(value), u16(0);
  // The SubIFD follows the header, the entry count, the entries and the next-directory offset.
  // With one tag and the SubIFD entry that is 8 + 2 + 24 + 4 = 38.
  const uint32_t subOffset = 8 + 2 + count * 12 + 4;
  if (subIfd) u16(330), u16(4), u32(1), u32(subOffset);
  // A next-directory offset of 0 ends the chain, so the SubIFD is reachable only through its
  // entry.
  u32(0);
  if (subIfd) u16(1), u16(262), u16(3), u32(1), u16(subPhotometric), u16(0), u32(0);
  return t;
}

TEST(FormatSniff, FirstBytesDecide) {
  using F = PictureFormat;
  struct Case {
    const char* name;
    std::string bytes;
    PictureFormat format;
  };
  // Some rows differ in a single detail: mif1 is HEIF until a compatible brand says av01 or avif,
  // and the "plain tiff" row turns raw with one more tag. A TIFF whose directory lies beyond the
  // bytes given still counts as TIFF.
  const Case cases[] = {
      {"jpeg", "\xFF\xD8\xFF\xE0", F::jpeg},
      {"jpeg start alone", "\xFF\xD8", F::jpeg},
      {"png", "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", F::png},
      {"png signature cut", "\x89PNG\r\n", F::none},
      {"webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), F::webp},
      {"riff of another kind", std::string("RIFF\x10\0\0\0AVI LIST", 16), F::none},
      {"heic", ftyp("heic", "mif1heic"), F::heif},
      {"mif1 alone", ftyp("mif1", "mif1"), F::heif},
      {"msf1 sequence", ftyp("msf1", "msf1hevc"), F::heif},
      {"avif", ftyp("avif", "mif1avif"), F::avif},
      {"mif1 with av01", ftyp("mif1", "mif1av01"), F::avif},
      {"mif1 with avif", ftyp("mif1", "avifmiaf"), F::avif},
      {"cr3", ftyp("crx ", "crx isom"), F::raw},
      {"mp4 video", ftyp("isom", "isomiso2mp41"), F::none},
      {"quicktime", ftyp("qt  ", "qt  "), F::none},
      {"raf", "FUJIFILMCCD-RAW 0201", F::raw},
      {"orf", std::string("IIRO\x08\0\0\0", 8), F::raw},
      {"rw2", std::string("IIU\0\x08\0\0\0", 8), F::raw},
      {"cr2", std::string("II*\0\x10\0\0\0CR\x02\0", 12), F::raw},
      {"plain tiff", tiff({{262, 2}}), F::tiff},
      {"big-endian tiff", std::string("MM\0*\0\0\0\x08\0\0", 10), F::tiff},
      {"dng", tiff({{262, 2}, {50706, 1}}), F::raw},
      {"cfa in the first directory", tiff({{262, 32803}}), F::raw},
      {"cfa in a SubIFD", tiff({{262, 6}}, true, 32803), F::raw},
      {"linear raw in a SubIFD", tiff({{262, 6}}, true, 34892), F::raw},
      {"rgb SubIFD", tiff({{262, 6}}, true, 2), F::tiff},
      {"tiff directory beyond the bytes", std::string("II*\0\xFF\xFF\0\0", 8), F::tiff},
      {"text", "hello", F::none},
      {"empty", "", F::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = bytesOf(c.bytes);
    EXPECT_EQ(sniffFormat(bytes.data(), bytes.size()), c.format);
  }
}

TEST(FormatSniff, JpegDecodeSizeIsLibjpegsScaledSize) {
  struct Case {
    int32_t w, h;
    bool scaled;
    int32_t expectW, expectH;
  };
  // Sizes round up: 4033 / 8 is 504.125 and gives 505. The scaled rows show an eighth, a quarter
  // for 1500 x 1000, a half for 700 x 600 and no reduction for 511 x 4000; without scaling the
  // size stays as it is.
  const Case cases[] = {
      {4032, 3024, true, 504, 378}, {4033, 3025, true, 505, 379}, {1500, 1000, true, 375, 250},
      {700, 600, true, 350, 300},   {511, 4000, true, 511, 4000}, {4032, 3024, false, 4032, 3024},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    jpegDecodeSize(c.w, c.h, c.scaled, w, h);
    EXPECT_EQ(w, c.expectW);
    EXPECT_EQ(h, c.expectH);
  }
}

TEST(FormatSniff, BoxResampleAveragesEachArea) {
  // 4 x 2 RGB: left pair black and white, right pair red; to 2 x 1.
  const uint8_t pixels[] = {0,   0, 0, 255, 255, 255, 255, 0, 0, 255, 0, 0,
                            255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0};
  PixelImage out;
  // The arguments after the pixels are the size 4 x 2, 3 channels, a stride of 12 bytes and the
  // target 2 x 1. The left 2 x 2 area holds two black and two white pixels, so a channel averages
  // 510 / 4 = 127.5, rounded up to 128.
  ASSERT_TRUE(boxResample(pixels, 4, 2, 3, 12, 2, 1, out));
  EXPECT_EQ(out.bitsPerPixel, 24);
  const uint8_t expected[] = {128, 128, 128, 255, 0, 0};
  EXPECT_EQ(std::memcmp(out.pixels, expected, sizeof expected), 0);
  // Enlarging repeats pixels.
  const uint8_t grey[] = {10, 200};
  // The same image object takes the new result. Each grey pixel fills a 2 x 2 area, and the
  // comparison below expects the two rows of four bytes to follow each other without padding.
  ASSERT_TRUE(boxResample(grey, 2, 1, 1, 2, 4, 2, out));
  const uint8_t repeated[] = {10, 10, 200, 200, 10, 10, 200, 200};
  EXPECT_EQ(std::memcmp(out.pixels, repeated, sizeof repeated), 0);
}

}  // namespace
}  // namespace vesko
