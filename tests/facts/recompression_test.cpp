// The recompression check on pictures encoded once and on copies decoded
// and encoded again, made here with libjpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "facts/recompression.h"
#include "image/jpeg_coefficients.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::Bitmap;
using test::JpegEncoding;
using test::texture;

// The libjpeg manager must stay the first member: libjpeg hands back a pointer to it, and
// error_exit casts that to the whole struct to reach the jump buffer.
struct DecodeErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// The file's pixels as libjpeg decodes them (RGB or grey), empty on error.
Bitmap decoded(const std::vector<uint8_t>& jpeg) {
  Bitmap out;
  jpeg_decompress_struct cinfo{};
  DecodeErrors errors{};
  cinfo.err = jpeg_std_error(&errors.pub);
  // libjpeg's own error_exit ends the process, and a replacement must not return to the library.
  // The jump leads back to the setjmp below, which then yields 1.
  errors.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<DecodeErrors*>(c->err)->jump, 1); };
  jpeg_create_decompress(&cinfo);
  // The first pass yields 0 and goes on. After an error the decompressor is released here and an
  // empty bitmap returned, so rows decoded before the error never reach the caller.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Bitmap{};
  }
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // The output size and component count are settled once jpeg_start_decompress has run, so the
  // bitmap can only be sized after it.
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.channels = cinfo.output_components;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * out.channels);
  // jpeg_read_scanlines advances output_scanline itself, which ends the loop. Each row is decoded
  // straight into its place in the bitmap.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.at(0, static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// The same coefficients written again as a progressive file, with no
// decoding: what a lossless transcoder makes.
std::vector<uint8_t> losslessProgressiveCopy(const std::vector<uint8_t>& jpeg) {
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  // Both sides keep libjpeg's standard error handling, which exits the program on a fatal error,
  // so the input must be a whole, readable JPEG.
  jpeg_error_mgr inErrors{}, outErrors{};
  in.err = jpeg_std_error(&inErrors);
  out.err = jpeg_std_error(&outErrors);
  jpeg_create_decompress(&in);
  jpeg_create_compress(&out);
  jpeg_mem_src(&in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&in, TRUE);
  // These arrays belong to the decompressor, so it must stay alive until the compressor has
  // written them. That is why compression is finished first below.
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&out, &buffer, &size);
  // This brings over the quantization tables and sampling that give the coefficients their
  // meaning. It also resets the other settings to defaults, so the progressive scan script has to
  // be set after it or would be lost.
  jpeg_copy_critical_parameters(&in, &out);
  jpeg_simple_progression(&out);
  jpeg_write_coefficients(&out, coefficients);
  jpeg_finish_compress(&out);
  jpeg_finish_decompress(&in);
  // The buffer may be replaced as it grows, and its final address and size are set when
  // compression finishes, so the bytes are copied only now. libjpeg leaves the buffer to the
  // caller to free.
  std::vector<uint8_t> copy(buffer, buffer + size);
  jpeg_destroy_compress(&out);
  jpeg_destroy_decompress(&in);
  std::free(buffer);
  return copy;
}

JpegEncoding encoding(int quality, bool progressive = false, bool fullChroma = false) {
  JpegEncoding e;
  e.quality = quality;
  e.progressive = progressive;
  // One by one sampling for all three components is 4:4:4. Otherwise the sampling stays at
  // JpegEncoding's default.
  if (fullChroma) e.sampling = {{1, 1}, {1, 1}, {1, 1}};
  return e;
}

// Verdicts are compared as words so that a failed row reads as yes, no or unknown.
const char* name(Tristate t) { return t == Tristate::yes ? "yes" : t == Tristate::no ? "no" : "unknown"; }

TEST(Recompression, OriginalsAndTheirCopies) {
  struct Case {
    const char* what;
    int quality;         // of the original
    bool progressive;
    bool fullChroma;
    bool grey;
    int copyQuality;     // 0: judge the original itself
    Tristate expected;
  };
  const Case cases[] = {
      {"original q60", 60, false, false, false, 0, Tristate::no},
      {"original q75 progressive", 75, true, false, false, 0, Tristate::no},
      {"original q85 4:4:4", 85, false, true, false, 0, Tristate::no},
      {"original q95", 95, false, false, false, 0, Tristate::no},
      {"original q100", 100, true, false, false, 0, Tristate::no},
      {"original q80 grey", 80, false, false, true, 0, Tristate::no},
      {"recompressed lower 85 to 70", 85, false, false, false, 70, Tristate::yes},
      {"recompressed lower 75 to 60", 75, true, false, false, 60, Tristate::yes},
      {"recompressed higher 70 to 90", 70, false, false, false, 90, Tristate::yes},
      {"recompressed higher 60 to 100", 60, false, true, false, 100, Tristate::yes},
      {"recompressed higher grey 75 to 95", 75, false, false, true, 95, Tristate::yes},
      {"recompressed same 95", 95, false, false, false, 95, Tristate::yes},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    // The seed grows with each row, from 1 to 12, so no two rows ask for the same one.
    Bitmap picture = texture(640, 480, seed++);
    if (c.grey) {
      Bitmap grey;
      grey.width = picture.width;
      grey.height = picture.height;
      grey.channels = 1;
      // The grey picture takes the green sample of each RGB triple, which makes 307200 samples of
      // a 640 x 480 picture.
      for (size_t i = 0; i < picture.pixels.size(); i += 3) grey.pixels.push_back(picture.pixels[i + 1]);
      picture = grey;
    }
    std::vector<uint8_t> file = test::encodeJpegWith(picture, encoding(c.quality, c.progressive, c.fullChroma));
    if (c.copyQuality != 0) {
      const Bitmap pixels = decoded(file);
      ASSERT_FALSE(pixels.pixels.empty()) << c.what;
      // The copy is baseline even where the original was progressive, but keeps its chroma
      // sampling. The first file is dropped, so only the copy is judged.
      file = test::encodeJpegWith(pixels, encoding(c.copyQuality, false, c.fullChroma));
    }
    EXPECT_STREQ(name(checkRecompressed(file.data(), file.size())), name(c.expected)) << c.what;
  }
}

TEST(Recompression, ALosslessCopyHasItsSourcesVerdict) {
  for (int quality : {75, 95}) {
    const std::vector<uint8_t> original = test::encodeJpegWith(texture(480, 360, 40u + quality), encoding(quality));
    const std::vector<uint8_t> copy = losslessProgressiveCopy(original);
    // Different bytes show that the file really was rewritten. Otherwise the same verdict twice
    // would prove nothing.
    ASSERT_NE(copy, original);
    EXPECT_EQ(checkRecompressed(copy.data(), copy.size()), Tristate::no) << quality;
    EXPECT_EQ(checkRecompressed(original.data(), original.size()), Tristate::no) << quality;
  }
  // And a lossless copy of a recompressed file is still recompressed.
  const std::vector<uint8_t> original = test::encodeJpegWith(texture(480, 360, 9), encoding(70));
  const std::vector<uint8_t> recompressed = test::encodeJpegWith(decoded(original), encoding(90));
  const std::vector<uint8_t> copy = losslessProgressiveCopy(recompressed);
  EXPECT_EQ(checkRecompressed(recompressed.data(), recompressed.size()), Tristate::yes);
  EXPECT_EQ(checkRecompressed(copy.data(), copy.size()), Tristate::yes);
}

TEST(Recompression, ATiledPatternIsNotJudged) {
  // Its few repeated blocks fill some histogram bins and leave others empty,
  // as an earlier quantization would: encoded once, it must not be called
  // recompressed.
  Bitmap tile = texture(24, 40, 5);
  // Only the size of this picture matters, since the loop below overwrites every pixel.
  Bitmap tiled = texture(640, 480, 6);
  // Both sides of the tile are multiples of 8, so the pattern lines up with the luma blocks: 3 x 5
  // = 15 different blocks fill all 4800 of the picture.
  for (int y = 0; y < tiled.height; ++y)
    for (int x = 0; x < tiled.width; ++x)
      for (int c = 0; c < 3; ++c) tiled.at(x, y)[c] = tile.at(x % 24, y % 40)[c];
  for (int quality : {60, 85, 95}) {
    const std::vector<uint8_t> file = test::encodeJpegWith(tiled, encoding(quality));
    EXPECT_EQ(checkRecompressed(file.data(), file.size()), Tristate::unknown) << quality;
  }
}

TEST(Recompression, BytesThatAreNoWholeJpegAreUnknown) {
  const std::vector<uint8_t> good = test::encodeJpegWith(texture(320, 240, 7), encoding(80));
  std::vector<uint8_t> noise(4000, 0x5a);
  // By the table size noted further down, about 620 bytes, 600 bytes end before the picture data.
  // The next buffer, half the file, ends inside it.
  std::vector<uint8_t> header(good.begin(), good.begin() + 600);
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> badMarker = good;
  // The start marker FF D8 becomes FF D9, while all the bytes after it stay good.
  badMarker[1] = 0xD9;
  for (const std::vector<uint8_t>* bytes : {&noise, &header, &cut, &badMarker})
    EXPECT_EQ(checkRecompressed(bytes->data(), bytes->size()), Tristate::unknown) << bytes->size();
  EXPECT_EQ(checkRecompressed(nullptr, 0), Tristate::unknown);
}

TEST(Recompression, FilesAreCheckedInTheirOrder) {
  test::TempDir dir;
  const std::vector<uint8_t> original = test::encodeJpegWith(texture(640, 480, 11), encoding(70));
  const std::vector<uint8_t> copy = test::encodeJpegWith(decoded(original), encoding(90));
  test::writeFile(dir.file("original.jpg"), original);
  test::writeFile(dir.file("copy.jpg"), copy);
  test::writeFile(dir.file("text.jpg"), std::string("not a picture"));
  // The copy stands at both ends, with files that give no verdict in between, so a result that was
  // dropped or moved would show.
  const std::string paths[] = {dir.file("copy.jpg"), dir.file("missing.jpg"), dir.file("original.jpg"),
                               dir.file("text.jpg"), dir.file("copy.jpg")};
  // The list holds pointers into the strings of paths, which must outlive it unchanged.
  std::vector<const char*> list;
  for (const std::string& p : paths) list.push_back(p.c_str());
  const std::vector<Tristate> expected = {Tristate::yes, Tristate::unknown, Tristate::no, Tristate::unknown,
                                          Tristate::yes};
  // Three workers may finish the five files in another order than one does, yet the results must
  // stand in the order of the list.
  for (unsigned workers : {1u, 3u}) EXPECT_EQ(checkRecompressedFiles(list, workers), expected) << workers;
  EXPECT_TRUE(checkRecompressedFiles({}, 2).empty());
}

TEST(JpegCoefficients, FirstComponentAsEncoded) {
  test::Bitmap picture = texture(200, 100, 3);  // 25 x 13 luma blocks, 4:2:0
  const std::vector<uint8_t> file = test::encodeJpegWith(picture, encoding(50));
  ComponentCoefficients c;
  ASSERT_TRUE(readFirstComponentCoefficients(file.data(), file.size(), c));
  EXPECT_EQ(c.widthInBlocks, 25);
  // 100 / 8 is 12.5, rounded up to 13. The fourteenth row, which only fills up the last MCU, is
  // not counted.
  EXPECT_EQ(c.heightInBlocks, 13);
  EXPECT_EQ(c.blocks.size(), 25u * 13u * 64u);
  // libjpeg's luma table at quality 50 is the standard table itself.
  EXPECT_EQ(c.steps[0], 16);
  EXPECT_EQ(c.steps[1], 11);
  // Index 8 is the start of the second row, so the steps lie row by row. In zigzag order this
  // entry would be 13.
  EXPECT_EQ(c.steps[8], 12);
  EXPECT_EQ(c.steps[63], 99);
  // Read up to the rows that hold 60 blocks: three rows, rounded up to the
  // two rows of MCUs (of two rows of blocks each) that hold them, as the
  // whole read has them. A progressive file gives the three rows alone.
  ComponentCoefficients top;
  ASSERT_TRUE(readFirstComponentCoefficients(file.data(), file.size(), top, 60));
  EXPECT_EQ(top.widthInBlocks, 25);
  ASSERT_EQ(top.heightInBlocks, 4);
  // Blocks are stored row by row, so the shorter read must equal the start of the whole one: 4 x
  // 25 x 64 = 6400 values.
  EXPECT_TRUE(std::equal(top.blocks.begin(), top.blocks.end(), c.blocks.begin()));
  EXPECT_EQ(top.steps[63], 99);
  ComponentCoefficients rows;
  const std::vector<uint8_t> progressive = test::encodeJpegWith(picture, encoding(50, true));
  ASSERT_TRUE(readFirstComponentCoefficients(progressive.data(), progressive.size(), rows, 60));
  EXPECT_EQ(rows.heightInBlocks, 3);
  ASSERT_EQ(rows.blocks.size(), 25u * 3u * 64u);
  EXPECT_TRUE(std::equal(rows.blocks.begin(), rows.blocks.end(), c.blocks.begin()));
  EXPECT_EQ(rows.steps[63], 99);
  // A file cut after the rows read still gives them; one cut before fails.
  ASSERT_GT(file.size(), 1500u);  // tables take about 620 bytes
  const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(file.size() * 9 / 10));
  ASSERT_TRUE(readFirstComponentCoefficients(cut.data(), cut.size(), top, 60));
  EXPECT_EQ(top.heightInBlocks, 4);
  // 700 bytes leave only about 80 after the tables, too few for the rows asked for, so the read
  // must fail and not return a part.
  const std::vector<uint8_t> early(file.begin(), file.begin() + 700);
  EXPECT_FALSE(readFirstComponentCoefficients(early.data(), early.size(), top, 60));
  // The lossless copy holds the same coefficients.
  ComponentCoefficients same;
  const std::vector<uint8_t> copy = losslessProgressiveCopy(file);
  ASSERT_TRUE(readFirstComponentCoefficients(copy.data(), copy.size(), same));
  EXPECT_EQ(same.blocks, c.blocks);
}

}  // namespace
}  // namespace vesko
