// The coefficient buffer of multi-scan files comes from a block each thread
// keeps for its next file, up to kKeptCoefficientBytes; decodes that hold a
// buffer at the same time on one thread get blocks of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// After <cstdio>: the libjpeg header uses FILE without including it.
#include <jpeglib.h>

#include "image/coefficient_memory.h"
#include "image/jpeg_decoder.h"
#include "image/jpeg_loader.h"
#include "support/test_support.h"

namespace vesko {
namespace {

test::JpegEncoding progressive444() {
  test::JpegEncoding e;
  e.progressive = true;
  e.sampling = {{1, 1}, {1, 1}, {1, 1}};
  return e;
}

// A progressive grey file whose frame claims side x side pixels; its data
// covers a corner, libjpeg fills in the rest.
std::vector<uint8_t> claimingSide(uint16_t side) {
  test::JpegEncoding e;
  e.progressive = true;
  std::vector<uint8_t> bytes = test::encodeJpegWith(test::solidGrey(64, 64, 100), e);
  for (size_t i = 2; i + 8 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) {
      bytes[i + 5] = bytes[i + 7] = static_cast<uint8_t>(side >> 8);
      bytes[i + 6] = bytes[i + 8] = static_cast<uint8_t>(side);
      break;
    }
  return bytes;
}

DecodeOutcome decode(const std::vector<uint8_t>& bytes, uint8_t denom) {
  DecodeSettings settings;
  settings.scaleDenom = denom;
  return decodeJpegFile("f.jpg", bytes.data(), bytes.size(), true, nullptr, settings);
}

bool samePixels(const DecodeOutcome& a, const DecodeOutcome& b) {
  const PixelImage& x = a.image->bitmap;
  const PixelImage& y = b.image->bitmap;
  return x.width == y.width && x.height == y.height && x.bitsPerPixel == y.bitsPerPixel &&
         std::memcmp(x.pixels, y.pixels, static_cast<size_t>(x.rowStride) * x.height) == 0;
}

TEST(CoefficientMemory, AThreadKeepsItsBlockUpToTheLimit) {
  // 9000 x 9000 grey: 1125 x 1125 blocks of 128 bytes, over the limit.
  const std::vector<uint8_t> huge = claimingSide(9000);
  ASSERT_GT(1125u * 1125 * 128, kKeptCoefficientBytes);
  const std::vector<uint8_t> large = test::encodeJpegWith(test::scene(200, 120, 1), progressive444());
  const std::vector<uint8_t> small = test::encodeJpegWith(test::scene(40, 24, 2), progressive444());
  const uint64_t largeBytes = 25u * 15 * 3 * 128;
  struct Step {
    const std::vector<uint8_t>* file;
    uint8_t denom;
    uint64_t keptAfter;
  };
  const Step steps[] = {
      {&huge, 8, 0},                 // a block over the limit goes with its file
      {&large, 1, largeBytes},       // kept for the next file
      {&small, 1, largeBytes},       // a smaller file uses it as it is
      {&large, 8, largeBytes},
      {&huge, 8, 0},
  };
  for (const Step& s : steps) {
    const DecodeOutcome d = decode(*s.file, s.denom);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(keptCoefficientBytes(), s.keptAfter);
  }
  // Each thread has its own block, and the pictures do not depend on what
  // a block held before.
  EXPECT_TRUE(decode(large, 1).image);
  const DecodeOutcome reused = decode(small, 1);
  EXPECT_EQ(keptCoefficientBytes(), largeBytes);
  std::thread other([&] {
    EXPECT_EQ(keptCoefficientBytes(), 0u);
    const DecodeOutcome fresh = decode(small, 1);
    EXPECT_TRUE(samePixels(fresh, reused));
    EXPECT_EQ(keptCoefficientBytes(), 5u * 3 * 3 * 128);
  });
  other.join();
  EXPECT_EQ(keptCoefficientBytes(), largeBytes);
}

TEST(CoefficientMemory, TheThreadsTogetherKeepNoMoreThanTheLimit) {
  // 7000 x 7000 grey: 875 x 875 blocks, 98 MB; 5000 x 5000: 50 MB. Each is
  // within one thread's limit, the two together are not.
  const uint64_t largeBytes = 875u * 875 * 128, otherBytes = 625u * 625 * 128;
  ASSERT_LE(largeBytes, kKeptCoefficientBytes);
  ASSERT_GT(largeBytes + otherBytes, kKeptCoefficientBytes);
  const std::vector<uint8_t> large = claimingSide(7000);
  const std::vector<uint8_t> other = claimingSide(5000);
  const std::vector<uint8_t> small = test::encodeJpegWith(test::scene(40, 24, 2), progressive444());
  const uint64_t smallBytes = 5u * 3 * 3 * 128;
  ASSERT_TRUE(decode(large, 8).image);
  EXPECT_EQ(keptCoefficientBytes(), largeBytes);
  EXPECT_EQ(keptCoefficientBytesOfAllThreads(), largeBytes);
  std::thread second([&] {
    // Beyond the sum: freed with its file. A small block still fits.
    ASSERT_TRUE(decode(other, 8).image);
    EXPECT_EQ(keptCoefficientBytes(), 0u);
    EXPECT_EQ(keptCoefficientBytesOfAllThreads(), largeBytes);
    ASSERT_TRUE(decode(small, 1).image);
    EXPECT_EQ(keptCoefficientBytes(), smallBytes);
    EXPECT_EQ(keptCoefficientBytesOfAllThreads(), largeBytes + smallBytes);
  });
  second.join();
  // A thread's block goes with the thread.
  EXPECT_EQ(keptCoefficientBytesOfAllThreads(), largeBytes);
  EXPECT_EQ(keptCoefficientBytes(), largeBytes);
}

TEST(CoefficientMemory, DecodesHoldingBuffersAtOnceGetBlocksOfTheirOwn) {
  const std::vector<uint8_t> a = test::encodeJpegWith(test::scene(120, 96, 3), progressive444());
  const std::vector<uint8_t> b = test::encodeJpegWith(test::scene(120, 96, 4), progressive444());
  const DecodeOutcome aAlone = decode(a, 1);
  const DecodeOutcome bAlone = decode(b, 1);
  JpegDecoder first, second;
  ASSERT_TRUE(first.open(a.data(), a.size(), false));
  ASSERT_TRUE(second.open(b.data(), b.size(), false));
  std::vector<uint8_t> pixelsA(first.outputRowBytes() * static_cast<size_t>(first.outputHeight()));
  std::vector<uint8_t> pixelsB(second.outputRowBytes() * static_cast<size_t>(second.outputHeight()));
  ASSERT_TRUE(second.readAll(pixelsB.data()));
  ASSERT_TRUE(first.readAll(pixelsA.data()));
  EXPECT_EQ(std::memcmp(pixelsA.data(), aAlone.image->bitmap.pixels, pixelsA.size()), 0);
  EXPECT_EQ(std::memcmp(pixelsB.data(), bAlone.image->bitmap.pixels, pixelsB.size()), 0);
}

TEST(CoefficientMemory, ArraysBeginWhereTheSimdRoutinesMayReadThem) {
  // libjpeg-turbo's inverse DCT reads a block with aligned 16-byte loads,
  // and its own manager aligns what it hands out to 32 bytes. Eight
  // decompressions hold arrays at once on this thread: the first gets the
  // kept block, the others blocks of their own, of sizes that put malloc's
  // results at varying places.
  struct Decompression {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    CoefficientMemory memory;
    Decompression() {
      cinfo.err = jpeg_std_error(&jerr);
      jpeg_create_decompress(&cinfo);
      memory.attach(&cinfo);
    }
    ~Decompression() {
      jpeg_destroy_decompress(&cinfo);
      memory.release();
    }
  };
  std::vector<std::unique_ptr<Decompression>> held;
  for (JDIMENSION k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    held.push_back(std::make_unique<Decompression>());
    j_common_ptr common = reinterpret_cast<j_common_ptr>(&held.back()->cinfo);
    jpeg_memory_mgr* mem = common->mem;
    const JDIMENSION rows = 3 + k;
    jvirt_barray_ptr first = mem->request_virt_barray(common, JPOOL_IMAGE, TRUE, 1 + k, rows, rows);
    jvirt_barray_ptr second = mem->request_virt_barray(common, JPOOL_IMAGE, TRUE, 5 + 3 * k, rows, rows);
    mem->realize_virt_arrays(common);
    for (jvirt_barray_ptr array : {first, second}) {
      const JBLOCKARRAY blocks = mem->access_virt_barray(common, array, 0, rows, TRUE);
      for (JDIMENSION r = 0; r < rows; ++r)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[r]) % 32, 0u) << "row " << r;
    }
  }
}

}  // namespace
}  // namespace vesko
