#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "image/damaged_jpegs.h"
#include "image/jpeg_loader.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::Bitmap;
using test::encodeJpeg;

DecodeOutcome decode(const std::vector<uint8_t>& bytes, bool scaled = true) {
  return decodeJpegFile("x.jpg", bytes.data(), bytes.size(), scaled);
}

TEST(JpegLoaderTest, ScaleChoice) {
  struct Case {
    int w, h;
    bool scaled;
    int outW, outH;
  };
  const Case cases[] = {
      {511, 4000, true, 511, 4000},   // one side below 512: full size
      {512, 512, true, 256, 256},     // both at least 512, narrower than 1024: 1/2
      {900, 4000, true, 450, 2000},   // the width alone picks 1/2
      {1023, 600, true, 512, 300},    // 1/2 rounds up
      {3000, 1500, true, 750, 375},   // width >= 1024: 1/4
      {2048, 2047, true, 512, 512},   // not both >= 2048: 1/4
      {2048, 2048, true, 256, 256},   // both >= 2048: 1/8
      {4000, 3000, true, 500, 375},
      {2048, 2048, false, 2048, 2048},  // -i: always full size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.scaled ? "" : " -i"));
    const auto jpeg = encodeJpeg(test::solid(c.w, c.h, 90, 140, 200), 50);
    DecodeOutcome d = decode(jpeg, c.scaled);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.image->jpegWidth, c.w);
    EXPECT_EQ(d.image->jpegHeight, c.h);
    EXPECT_EQ(d.image->bitmap.width, c.outW);
    EXPECT_EQ(d.image->bitmap.height, c.outH);
    EXPECT_EQ(d.image->bitmap.bitsPerPixel, 24);
    EXPECT_EQ(d.image->bitmap.rowStride, static_cast<uint32_t>(3 * c.outW));
    EXPECT_EQ(d.image->path, "x.jpg");
    EXPECT_EQ(d.messages, "");
    const uint8_t* px = d.image->bitmap.pixels;
    EXPECT_NEAR(px[0], 90, 3);
    EXPECT_NEAR(px[1], 140, 3);
    EXPECT_NEAR(px[2], 200, 3);
  }
}

TEST(JpegLoaderTest, GreyStaysEightBits) {
  Bitmap grey = test::solidGrey(40, 30, 77);
  DecodeOutcome d = decode(encodeJpeg(grey));
  ASSERT_TRUE(d.image);
  EXPECT_EQ(d.image->bitmap.bitsPerPixel, 8);
  EXPECT_EQ(d.image->bitmap.rowStride, 40u);
  for (int i = 0; i < 40 * 30; ++i) ASSERT_NEAR(d.image->bitmap.pixels[i], 77, 1);
}

TEST(JpegLoaderTest, CmykDecodesToItsRgbTwin) {
  const Bitmap rgb = test::scene(64, 48, 7);
  DecodeOutcome fromRgb = decode(encodeJpeg(rgb, 95));
  DecodeOutcome fromCmyk = decode(test::encodeCmykJpeg(rgb, 95));
  ASSERT_TRUE(fromRgb.image);
  ASSERT_TRUE(fromCmyk.image);
  EXPECT_EQ(fromCmyk.image->bitmap.bitsPerPixel, 24);
  EXPECT_EQ(fromCmyk.image->bitmap.rowStride, 64u * 3);
  // Each CMYK pixel becomes one RGB pixel close to the original one; taking
  // the first three bytes of each CMYK pixel would be far off.
  auto meanError = [&](const uint8_t* px) {
    long total = 0;
    for (size_t i = 0; i < rgb.pixels.size(); ++i) total += std::abs(px[i] - rgb.pixels[i]);
    return total / static_cast<long>(rgb.pixels.size());
  };
  EXPECT_LE(meanError(fromCmyk.image->bitmap.pixels), 3);
  EXPECT_LE(meanError(fromRgb.image->bitmap.pixels), 6);
}

TEST(JpegLoaderTest, DataThatIsNotAJpegYieldsNothingSilently) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0xFF}},
      {"end-of-image marker first", {0xFF, 0xD9, 0x00, 0x01}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeOutcome d = decode(c.bytes);
    EXPECT_FALSE(d.image);
    EXPECT_FALSE(d.fatal);
    EXPECT_EQ(d.messages, "");
  }
}

TEST(JpegLoaderTest, TruncatedDataWarnsOnceAndStillDecodes) {
  auto jpeg = encodeJpeg(test::scene(200, 150, 3));
  jpeg.resize(jpeg.size() / 2);
  DecodeOutcome d = decode(jpeg);
  ASSERT_TRUE(d.image);
  EXPECT_FALSE(d.fatal);
  ASSERT_FALSE(d.messages.empty());
  EXPECT_EQ(d.messages.find('\n'), d.messages.size() - 1) << "exactly one line: " << d.messages;
}

TEST(JpegLoaderTest, StartMarkerFollowedByGarbageIsFatal) {
  std::vector<uint8_t> bytes = {0xFF, 0xD8};
  for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<uint8_t>(i * 37));
  DecodeOutcome d = decode(bytes);
  EXPECT_TRUE(d.fatal);
  EXPECT_FALSE(d.image);
  ASSERT_FALSE(d.messages.empty());
  EXPECT_EQ(d.messages.back(), '\n');
}

TEST(JpegLoaderTest, LibjpegMessagesAreKeptInItsOwnWords) {
  const std::vector<uint8_t> good = encodeJpeg(test::scene(120, 90, 6));
  auto truncated = [](std::vector<uint8_t> b) { b.resize(b.size() * 2 / 3); return b; };
  std::vector<uint8_t> strayBytes = good;
  const size_t huffman = test::markerOffset(good, 0xC4);
  strayBytes.insert(strayBytes.begin() + static_cast<std::ptrdiff_t>(huffman), {1, 2, 3});

  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string messages;
    bool fatal;
  };
  std::vector<Case> cases = {
      {"truncated data", truncated(good), "Corrupt JPEG data: premature end of data segment\n", false},
      {"stray bytes, then truncated: only the first warning",
       truncated(strayBytes), "Corrupt JPEG data: 3 extraneous bytes before marker 0xc4\n", false},
  };
  // Files libjpeg gives up on, some after a warning; libjpeg's lines are all
  // that is left of them.
  for (test::DamagedJpeg& d : test::damagedJpegs())
    cases.push_back({d.name, std::move(d.bytes), std::move(d.messages), true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeOutcome d = decode(c.bytes);
    EXPECT_EQ(d.messages, c.messages);
    EXPECT_EQ(d.fatal, c.fatal);
    EXPECT_EQ(static_cast<bool>(d.image), !c.fatal);
  }
}

TEST(JpegLoaderTest, HugeClaimedSizeYieldsNoImage) {
  // A valid tiny picture whose frame header claims 65500 x 65500 pixels.
  auto jpeg = encodeJpeg(test::solid(16, 16, 10, 20, 30));
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = 0xFF; jpeg[i + 6] = 0xDC;  // height
      jpeg[i + 7] = 0xFF; jpeg[i + 8] = 0xDC;  // width
      break;
    }
  DecodeOutcome d = decode(jpeg, false);
  EXPECT_FALSE(d.image);
  EXPECT_FALSE(d.fatal);
}

TEST(ReadFileIntoTest, ReadsRegularFilesOnly) {
  test::TempDir dir;
  test::writeFile(dir.file("a.jpg"), std::vector<uint8_t>{1, 2, 3, 4, 5});
  test::writeFile(dir.file("small.jpg"), std::vector<uint8_t>{9, 8});
  test::writeFile(dir.file("empty.jpg"), std::vector<uint8_t>{});
  std::filesystem::create_directory(dir.file("sub"));
  test::writeFile(dir.file("sub/b.jpg"), std::vector<uint8_t>{7, 7, 7});

  std::vector<uint8_t> buffer;
  ASSERT_TRUE(readFileInto(dir.file("a.jpg").c_str(), buffer));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // The same buffer, a smaller file: exactly its own bytes.
  buffer.clear();
  ASSERT_TRUE(readFileInto(dir.file("small.jpg").c_str(), buffer));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{9, 8}));
  // A backslash separates directories too.
  buffer.clear();
  ASSERT_TRUE(readFileInto((dir.path() + test::keptPath("\\sub\\b.jpg")).c_str(), buffer));
  EXPECT_EQ(buffer.size(), 3u);

  // A FIFO: jpeg_loader_posix_test.cpp.
  for (const char* name : {"missing.jpg", "empty.jpg", "sub"}) {
    SCOPED_TRACE(name);
    buffer.clear();
    EXPECT_FALSE(readFileInto(dir.file(name).c_str(), buffer));
  }
}

TEST(ReadFileIntoTest, TheBufferKeepsItsStorage) {
  // Storage kept for smaller files and grown for larger ones, and a buffer
  // larger than the gate keeps reserved at the gate before it is made.
  test::TempDir dir;
  std::vector<uint8_t> big(5000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  test::writeFile(dir.file("big.bin"), big);
  test::writeFile(dir.file("small.bin"), std::vector<uint8_t>{9, 8, 7});
  std::vector<uint8_t> buffer;
  ASSERT_TRUE(readFileInto(dir.file("small.bin").c_str(), buffer));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{9, 8, 7}));
  buffer.clear();
  ASSERT_TRUE(readFileInto(dir.file("big.bin").c_str(), buffer));
  EXPECT_EQ(buffer, big);
  const uint8_t* storage = buffer.data();
  buffer.clear();
  ASSERT_TRUE(readFileInto(dir.file("small.bin").c_str(), buffer));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(buffer.data(), storage);
  EXPECT_EQ(buffer.capacity(), 5000u);
}

}  // namespace
}  // namespace vesko

namespace vesko {
namespace {

// The file is cut to `shrunkTo` bytes between the size lookup and the read.
std::string gShrinkPath;
uint64_t gShrinkTo = 0;
void shrinkFile(const char* path) {
  if (gShrinkPath == path) std::filesystem::resize_file(gShrinkPath, gShrinkTo);
}

struct SeamReset {
  ~SeamReset() { readFileSizeTakenSeam = nullptr; }
};

// A file that shrinks while it is read: the bytes read are the bytes kept,
// and they decode as the same bytes read whole
// (a truncated file, with libjpeg's warning), never with the unwritten rest.
TEST(ReadFileIntoTest, FileShrunkDuringTheReadKeepsOnlyTheBytesRead) {
  test::TempDir dir;
  const std::vector<uint8_t> jpeg = encodeJpeg(test::scene(200, 150, 3));
  std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  test::writeFile(dir.file("whole-half.jpg"), half);
  const DecodeOutcome expected = decode(half);
  ASSERT_TRUE(expected.image);
  ASSERT_FALSE(expected.messages.empty());

  const SeamReset reset;
  readFileSizeTakenSeam = shrinkFile;
  gShrinkPath = dir.file("shrinks.jpg");
  for (const uint64_t to : {uint64_t{half.size()}, uint64_t{0}}) {
    SCOPED_TRACE(to);
    gShrinkTo = to;
    test::writeFile(gShrinkPath, jpeg);
    std::vector<uint8_t> vec(jpeg.size() * 2, 0xAB);  // stale bytes of an earlier file
    vec.clear();
    const bool vecOk = readFileInto(gShrinkPath.c_str(), vec);
    if (to == 0) {  // nothing left to read: an empty file, a load error
      EXPECT_FALSE(vecOk);
      continue;
    }
    ASSERT_TRUE(vecOk);
    EXPECT_EQ(vec, half);
    const DecodeOutcome got = decode(vec);
    ASSERT_TRUE(got.image);
    EXPECT_EQ(got.messages, expected.messages);
    const PixelImage& a = got.image->bitmap;
    const PixelImage& b = expected.image->bitmap;
    ASSERT_EQ(a.rowStride * a.height, b.rowStride * b.height);
    EXPECT_EQ(std::vector<uint8_t>(a.pixels, a.pixels + a.rowStride * a.height),
              std::vector<uint8_t>(b.pixels, b.pixels + b.rowStride * b.height));
  }
}

}  // namespace
}  // namespace vesko
