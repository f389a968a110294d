// Bytes -> load path: the JPEG check, decoding (scaled and unscaled) with the
// error manager that never ends the process, and the signature built from
// the decoded picture.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "image/jpeg_loader.h"
#include "signature/image_signature.h"

namespace {

using vesko::DecodeOutcome;
using vesko::ImageSignature;

// Largest picture size (header pixels) decoded here. libjpeg fills a
// truncated picture with grey, so a few bytes claiming 65500 x 65500 pixels
// would spend most of the time budget decoding rows that are not in the
// input; the size limit itself is checked by the ordinary tests.
constexpr uint64_t kMaxHeaderPixels = uint64_t{1} << 22;

// Looks at every byte pair that could start a frame header (SOF0..SOF15
// without DHT, JPG and DAC) and answers the largest size any of them claims.
uint64_t largestClaimedPixels(const uint8_t* data, size_t size) {
  uint64_t largest = 0;
  for (size_t i = 0; i + 8 < size; ++i) {
    if (data[i] != 0xFF) continue;
    const uint8_t m = data[i + 1];
    if (m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    const uint64_t height = (uint64_t{data[i + 5]} << 8) | data[i + 6];
    const uint64_t width = (uint64_t{data[i + 7]} << 8) | data[i + 8];
    if (width * height > largest) largest = width * height;
  }
  return largest;
}

bool endsEveryLine(const std::string& messages) {
  return messages.empty() || messages.back() == '\n';
}

void checkOutcome(const DecodeOutcome& outcome, const uint8_t* data, size_t size, bool scaled) {
  const bool isJpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  if (!isJpeg) {
    FUZZ_CHECK(!outcome.image);
    FUZZ_CHECK(outcome.messages.empty());
    FUZZ_CHECK(!outcome.fatal);
    return;
  }
  FUZZ_CHECK(endsEveryLine(outcome.messages));
  if (outcome.fatal) {
    FUZZ_CHECK(!outcome.image);
    FUZZ_CHECK(!outcome.messages.empty());
  }
  if (!outcome.image) return;
  const vesko::ImageFile& file = *outcome.image;
  const vesko::PixelImage& bmp = file.bitmap;
  FUZZ_CHECK(bmp.pixels != nullptr);
  FUZZ_CHECK(bmp.bitsPerPixel == 8 || bmp.bitsPerPixel == 24);
  FUZZ_CHECK(bmp.width > 0 && bmp.height > 0);
  FUZZ_CHECK(file.jpegWidth > 0 && file.jpegHeight > 0);
  FUZZ_CHECK(bmp.rowStride == static_cast<uint32_t>(bmp.width) * (bmp.bitsPerPixel / 8u));
  if (!scaled) {
    FUZZ_CHECK(bmp.width == file.jpegWidth && bmp.height == file.jpegHeight);
  } else {
    // Scaled output is the header size divided by 1, 2, 4 or 8, rounded up.
    bool fits = false;
    for (int32_t denom = 1; denom <= 8; denom *= 2) {
      fits = fits || (bmp.width == (file.jpegWidth + denom - 1) / denom &&
                      bmp.height == (file.jpegHeight + denom - 1) / denom);
    }
    FUZZ_CHECK(fits);
  }
  // Every pixel byte is read: uninitialised or out-of-bounds rows show up
  // under the sanitizers.
  const size_t bytes = static_cast<size_t>(bmp.rowStride) * static_cast<size_t>(bmp.height);
  volatile uint8_t sink = 0;
  for (size_t i = 0; i < bytes; ++i) sink = sink ^ bmp.pixels[i];
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (largestClaimedPixels(data, size) > kMaxHeaderPixels) return 0;
  const auto fileSize = static_cast<uint32_t>(size);

  DecodeOutcome whole = vesko::decodeJpegFile("fuzz.jpg", data, size, false);
  checkOutcome(whole, data, size, false);
  DecodeOutcome scaled = vesko::decodeJpegFile("fuzz.jpg", data, size, true);
  checkOutcome(scaled, data, size, true);
  // Decoding is deterministic: the same bytes give the same outcome.
  FUZZ_CHECK(static_cast<bool>(whole.image) == static_cast<bool>(scaled.image));
  FUZZ_CHECK(whole.fatal == scaled.fatal);

  const bool hadWhole = static_cast<bool>(whole.image);
  ImageSignature a(std::move(whole.image), fileSize);
  ImageSignature b(std::move(scaled.image), fileSize);
  FUZZ_CHECK(!whole.image && !scaled.image);
  FUZZ_CHECK(a.distanceTo(a) == 0 && b.distanceTo(b) == 0);
  FUZZ_CHECK(a.distanceTo(b) == b.distanceTo(a));
  if (hadWhole) {
    FUZZ_CHECK(a.path == "fuzz.jpg" && a.fileSize == fileSize);
  } else {
    // A file without a picture gives the all-zero record.
    const ImageSignature empty;
    FUZZ_CHECK(a.distanceTo(empty) == 0);
    FUZZ_CHECK(a.jpegWidth == 0 && a.decodedWidth == 0 && a.lumaMask == 0);
  }
  return 0;
}
