#pragma once
// A picture of the samples folder decoded into a test bitmap, for tests
// that write turned or recompressed copies of a sample.
#include <cstdint>
#include <string>
#include <vector>

#include "image/jpeg_loader.h"
#include "support/test_support.h"

namespace vesko::test {

// The sample `name` (a path below the samples folder) decoded to its pixels;
// the sample is expected to decode.
inline Bitmap decodedSample(const std::string& name) {
  const std::vector<uint8_t> bytes = readFile(std::string(VESKO_SAMPLES_DIR) + "/" + name);
  const DecodeOutcome decoded = decodeJpegFile(name.c_str(), bytes.data(), bytes.size(), false);
  const PixelImage& bmp = decoded.image->bitmap;
  Bitmap out;
  out.width = bmp.width;
  out.height = bmp.height;
  out.channels = bmp.bitsPerPixel / 8;
  out.pixels.assign(bmp.pixels, bmp.pixels + static_cast<size_t>(bmp.rowStride) * bmp.height);
  return out;
}

}  // namespace vesko::test
