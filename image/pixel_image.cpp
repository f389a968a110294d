/*
 * Allocates and frees a bitmap's pixel and palette buffers, with release() as the common reset
 * that create() runs first. create() records the geometry before checking it, so after a failed
 * size check or allocation the fields still describe the request while both pointers are null.
 */
#include "image/pixel_image.h"

#include <cstdlib>
#include <cstring>

namespace vesko {

namespace {

// Supported depth for a requested depth in 0..32 (1, 2, 4, 8, 16, 24, 32 or
// 0).
uint8_t roundedDepth(int requested) {
  if (requested <= 0) return 0;
  if (requested <= 2) return static_cast<uint8_t>(requested);
  if (requested <= 4) return 4;
  if (requested <= 8) return 8;
  if (requested <= 16) return 16;
  if (requested <= 24) return 24;
  return 32;
}

}  // namespace

void PixelImage::release() {
  if (ownsBuffers & 1) {
    std::free(pixels);
    std::free(palette);
  }
  pixels = nullptr;
  width = height = 0;
  palette = nullptr;
  paletteCount = rowStride = 0;
  bitsPerPixel = created = requestedBits = ownsBuffers = 0;
}

bool PixelImage::create(int32_t w, int32_t h, int requested) {
  release();
  if (requested < 0 || requested > 32 || w < 0 || h < 0) return false;
  width = w;
  height = h;
  bitsPerPixel = roundedDepth(requested);
  created = 1;
  requestedBits = static_cast<uint8_t>(requested);
  ownsBuffers = 1;

  // Rows round up to whole bytes: 10 pixels at 1 bit give 17 / 8 = 2.
  const uint64_t stride = (static_cast<uint64_t>(w) * bitsPerPixel + 7) / 8;
  const uint64_t bytes = stride * static_cast<uint64_t>(h);  // < 2^63: no overflow
  // A stride over 32 bits is cut here, but the check on the full value below then fails the call.
  rowStride = static_cast<uint32_t>(stride);
  paletteCount = bitsPerPixel <= 8 ? (1u << bitsPerPixel) : 0;
  if (stride > UINT32_MAX || bytes > kMaxBytes) return false;

  // calloc gives the zero fill; one byte at least, so an empty image still
  // owns a valid buffer.
  pixels = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
  if (!pixels) return false;
  if (paletteCount == 0) return true;

  // paletteCount is at most 256, so there is room for 256 entries; those past paletteCount stay
  // unwritten.
  palette = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (paletteCount > 256 ? paletteCount : 256)));
  if (!palette) {
    std::free(pixels);
    // ownsBuffers is still 1, so a pointer left here would be freed again by release().
    pixels = nullptr;
    return false;
  }
  for (uint32_t i = 0; i < paletteCount; ++i) palette[i] = 0xFF000000u;
  return true;
}

}  // namespace vesko
