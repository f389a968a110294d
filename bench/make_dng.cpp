// Writes a DNG copy of a JPEG picture through the test suite's DNG writer
// (tests/support/dng_writer.cpp): a raw RGGB mosaic of the picture, with the
// picture as a full-size JPEG preview or without one.
//
//   make_dng IN.jpg OUT.dng preview|nopreview
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/jpeg_loader.h"
#include "image/picture_ops.h"
#include "support/dng_writer.h"

namespace {

bool readWhole(const char* path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t block[1 << 16];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
  std::fclose(f);
  return !bytes.empty();
}

// The picture at its full size as RGB (a grey one's sample taken three
// times), through the tool's own JPEG decoder.
bool decodeRgb(const char* path, const std::vector<uint8_t>& bytes, vesko::test::Bitmap& out) {
  const vesko::DecodeOutcome decoded = vesko::decodeJpegFile(path, bytes.data(), bytes.size(), false);
  if (!decoded.image) return false;
  const vesko::PixelImage& bitmap = decoded.image->bitmap;
  out.width = bitmap.width;
  out.height = bitmap.height;
  out.channels = 3;
  out.pixels.clear();
  const int samples = bitmap.bitsPerPixel / 8;
  if (samples != 1 && samples != 3) return false;
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.pixels + static_cast<size_t>(y) * bitmap.rowStride;
    for (int32_t x = 0; x < bitmap.width; ++x)
      for (int c = 0; c < 3; ++c) out.pixels.push_back(row[x * samples + (samples == 3 ? c : 0)]);
  }
  return true;
}

}  // namespace

namespace vesko::test {

// The JPEG encoder the DNG writer takes its preview from: the tool's own
// encoder (image/picture_ops.h; the test suite's lives in test_support.cpp, which
// needs GoogleTest).
std::vector<uint8_t> encodeJpeg(const Bitmap& bmp, int quality) {
  const SmallPicture picture{bmp.width, bmp.height, bmp.channels, bmp.pixels};
  std::vector<uint8_t> jpeg;
  encodeSmallJpeg(picture, quality, jpeg);
  return jpeg;
}

}  // namespace vesko::test

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "preview") != 0 && std::strcmp(argv[3], "nopreview") != 0)) {
    std::fprintf(stderr, "usage: make_dng IN.jpg OUT.dng preview|nopreview\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  vesko::test::Bitmap picture;
  if (!readWhole(argv[1], bytes) || !decodeRgb(argv[1], bytes, picture)) {
    std::fprintf(stderr, "make_dng: cannot read %s as a JPEG\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> dng = vesko::test::makeDng(picture, std::strcmp(argv[3], "preview") == 0);
  FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(dng.data(), 1, dng.size(), f) != dng.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_dng: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
