// One decoder decoding file after file gives, for each file, the bitmap,
// the messages and the verdict of a decoder made for that file alone:
// nothing of one file (its tables, its warnings, its failure, its colour
// space or scan layout) reaches the next.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/damaged_jpegs.h"
#include "image/jpeg_decoder.h"
#include "image/jpeg_loader.h"
#include "support/test_support.h"

namespace vesko {
namespace {

struct Decoded {
  bool opened = false;
  bool read = false;
  int32_t width = 0, height = 0, bits = 0, headerWidth = 0;
  std::vector<uint8_t> pixels;
  std::string messages;
  bool fatal = false;

  bool operator==(const Decoded&) const = default;
};

Decoded decodeWith(JpegDecoder& decoder, const std::vector<uint8_t>& bytes) {
  Decoded d;
  d.opened = decoder.open(bytes.data(), bytes.size(), true);
  if (d.opened) {
    d.width = decoder.outputWidth();
    d.height = decoder.outputHeight();
    d.bits = decoder.outputBits();
    d.headerWidth = decoder.headerWidth();
    d.pixels.assign(decoder.outputRowBytes() * static_cast<size_t>(d.height), 0xAA);
    d.read = decoder.readAll(d.pixels.data());
  }
  d.messages = decoder.messages();
  d.fatal = decoder.fatal();
  return d;
}

// The file without any of its segments of marker `code` before the first
// scan (libjpeg's compressor writes each table in a segment of its own).
std::vector<uint8_t> withoutSegments(std::vector<uint8_t> jpeg, uint8_t code) {
  for (size_t i = 2; i + 3 < jpeg.size() && !(jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA);) {
    const size_t length = (size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code)
      jpeg.erase(jpeg.begin() + static_cast<std::ptrdiff_t>(i),
                 jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + length));
    else
      i += 2 + length;
  }
  return jpeg;
}

TEST(DecoderReuse, EachFileDecodesAsWithADecoderOfItsOwn) {
  const test::Bitmap picture = test::scene(120, 90, 11);
  const std::vector<uint8_t> baseline = test::encodeJpeg(picture);
  std::vector<uint8_t> truncated = baseline;
  truncated.resize(truncated.size() / 2);
  struct File {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<File> files = {
      {"baseline", baseline},
      {"truncated (a warning)", truncated},
      {"CMYK", test::encodeCmykJpeg(picture)},
      {"progressive", test::encodeProgressiveJpeg(picture)},
      // Fresh, the standard tables stand in; the progressive file before
      // left tables of its own in the slots.
      {"no Huffman tables", withoutSegments(baseline, 0xC4)},
      {"no quantisation tables (fatal)", withoutSegments(baseline, 0xDB)},
      {"grey", test::encodeJpeg(test::solidGrey(70, 50, 90))},
      {"progressive CMYK", test::encodeCmykJpeg(picture, 80, true)},
      {"large, scaled", test::encodeJpeg(test::scene(1100, 600, 3), 60)},
      {"progressive, large, scaled", test::encodeProgressiveJpeg(test::scene(2100, 2050, 4), 40)},
  };
  for (test::DamagedJpeg& d : test::damagedJpegs()) files.push_back({d.name, d.bytes});
  ASSERT_FALSE(decodeWith(*std::make_unique<JpegDecoder>(), withoutSegments(baseline, 0xDB)).read);

  // More rounds than one libjpeg object serves files.
  const int rounds = JpegDecoder::kFilesPerObject / static_cast<int>(files.size()) + 2;
  JpegDecoder shared, sharedByTheLoader;
  for (int round = 0; round < rounds; ++round) {
    for (const File& f : files) {
      SCOPED_TRACE(std::string(f.name) + ", round " + std::to_string(round));
      JpegDecoder fresh;
      const Decoded expected = decodeWith(fresh, f.bytes);
      const Decoded reused = decodeWith(shared, f.bytes);
      EXPECT_EQ(reused.opened, expected.opened);
      EXPECT_EQ(reused.read, expected.read);
      EXPECT_EQ(reused.messages, expected.messages);
      EXPECT_EQ(reused.fatal, expected.fatal);
      EXPECT_TRUE(reused == expected);
      // A decoder kept across files, as the load uses it.
      const DecodeOutcome outcome = decodeJpegFile("f.jpg", f.bytes.data(), f.bytes.size(), true,
                                                   nullptr, {}, &sharedByTheLoader);
      EXPECT_EQ(outcome.messages, expected.messages);
      EXPECT_EQ(outcome.fatal, expected.fatal);
      ASSERT_EQ(static_cast<bool>(outcome.image), expected.read && !expected.fatal);
      if (outcome.image) {
        const PixelImage& b = outcome.image->bitmap;
        EXPECT_EQ(b.width, expected.width);
        EXPECT_EQ(b.height, expected.height);
        ASSERT_EQ(size_t{b.rowStride} * static_cast<size_t>(b.height), expected.pixels.size());
        EXPECT_EQ(std::memcmp(b.pixels, expected.pixels.data(), expected.pixels.size()), 0);
      }
    }
  }
}

// The work the scans of a file may cost is counted per file: a decoder
// that carried the count of its earlier files would fail a library of
// progressive files after a few of them.
TEST(DecoderReuse, ScanWorkIsCountedPerFile) {
  const std::vector<uint8_t> progressive = test::encodeProgressiveJpeg(test::scene(300, 200, 5));
  // Decodes the file at full size; the work its scans walked.
  const auto decodeFull = [&](JpegDecoder& decoder) -> uint64_t {
    EXPECT_TRUE(decoder.open(progressive.data(), progressive.size(), false));
    std::vector<uint8_t> pixels(decoder.outputRowBytes() *
                                static_cast<size_t>(decoder.outputHeight()));
    EXPECT_TRUE(decoder.readAll(pixels.data()));
    EXPECT_FALSE(decoder.fatal()) << decoder.messages();
    return decoder.scanWork();
  };
  JpegDecoder fresh;
  const uint64_t once = decodeFull(fresh);
  ASSERT_GT(once, 0u);
  JpegDecoder reused;
  for (int file = 0; file < 3; ++file) EXPECT_EQ(decodeFull(reused), once) << "file " << file;
}

}  // namespace
}  // namespace vesko
