#pragma once
// The per-pixel values and the cell value of the signature's grid, shared by
// the signature of a picture and those of its turned and mirrored forms.
#include <cstdint>

namespace vesko::pixel_values {

// Per-pixel values lie on 0..16320 (64 x 255); cell and block values on
// 0..1023.
constexpr uint64_t kPixelScaleMax = 16320;
constexpr uint64_t kTenBitMax = 1023;
// Cb64 and Cr64 of any grey pixel.
constexpr uint64_t kGreyChroma64 = 8160;

// The three pixel-scale values of one RGB pixel. The Y weights add up to 2^22
// and each pair of colour-difference weights to 2^21, so every intermediate
// value lies in 0..255 x 2^22 and fits 32 bits unsigned.
inline uint32_t luma64(uint32_t r, uint32_t g, uint32_t b) {
  return (r * 1253696u + g * 2460416u + b * 480192u) >> 16;
}
inline uint32_t blueDiff64(uint32_t r, uint32_t g, uint32_t b) {
  return (((b + 255u) << 21) - r * 707776u - g * 1389376u) >> 16;
}
inline uint32_t redDiff64(uint32_t r, uint32_t g, uint32_t b) {
  return (((r + 255u) << 21) - g * 1756096u - b * 341056u) >> 16;
}

// Adds to y, cb and cr the sums over the n pixels from p, packed as the
// signature reads them: of a grey picture (one byte a pixel) the bytes alone
// into y, cb and cr left as they are (the grey values follow from the
// counts); of an RGB picture (three bytes a pixel) the three pixel-scale
// values.
inline void addPixelRun(const uint8_t* p, uint32_t n, bool grey, uint64_t& y, uint64_t& cb,
                        uint64_t& cr) {
  if (grey) {
    uint64_t s = 0;
    for (uint32_t x = 0; x < n; ++x) s += p[x];
    y += s;
    return;
  }
  uint64_t sy = 0, scb = 0, scr = 0;
  for (uint32_t x = 0; x < n; ++x, p += 3) {
    const uint32_t R = p[0], G = p[1], B = p[2];
    sy += luma64(R, G, B);
    scb += blueDiff64(R, G, B);
    scr += redDiff64(R, G, B);
  }
  y += sy;
  cb += scb;
  cr += scr;
}

// Mean of a cell on the 10-bit scale; a cell without pixels counts as 0.
inline uint32_t cellValue(uint64_t sum, uint64_t pixelCount) {
  if (pixelCount == 0) return 0;
  return static_cast<uint32_t>(sum * kTenBitMax / (pixelCount * kPixelScaleMax));
}

}  // namespace vesko::pixel_values
