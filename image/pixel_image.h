#pragma once
#include <cstdint>

namespace vesko {

// A decoded bitmap: rows top to bottom, packed to the byte (no alignment).
// In this system pixels are 24-bit R,G,B or 8-bit grey. A zero-initialised
// image owns nothing and is valid to create into or release.
struct PixelImage {
  uint8_t* pixels = nullptr;   // rowStride * height bytes
  int32_t width = 0;
  int32_t height = 0;
  uint32_t* palette = nullptr; // depths up to 8 only; room for at least 256 entries
  uint32_t paletteCount = 0;   // 1 << bitsPerPixel for depths up to 8, else 0
  uint32_t rowStride = 0;      // (width * bitsPerPixel + 7) / 8
  uint8_t bitsPerPixel = 0;    // one of 0, 1, 2, 4, 8, 16, 24, 32
  uint8_t created = 0;         // set to 1 by create
  uint8_t requestedBits = 0;   // the depth create was asked for
  uint8_t ownsBuffers = 0;     // bit 0: pixels and palette are freed by release

  PixelImage() = default;
  PixelImage(const PixelImage&) = delete;
  PixelImage& operator=(const PixelImage&) = delete;
  ~PixelImage() { release(); }

  // (Re)allocates for the size and depth (rounded to a supported depth),
  // zero-filled, palette entries opaque black. False when the size cannot be
  // represented or allocated, or the depth lies outside 0..32; the image then
  // owns nothing.
  bool create(int32_t width, int32_t height, int requestedBits);

  // Frees what the image owns and zeroes every member; safe to repeat.
  void release();

  // Bitmaps larger than this count as ones that cannot be allocated.
  static constexpr uint64_t kMaxBytes = 2ull << 30;
};

}  // namespace vesko
