/*
 * Works out the bitmap size the JPEG path would use and resamples packed pixels to a given size by
 * averaging. boxResample asks span for the source rows and columns behind each target pixel, sums
 * them one target row at a time and divides by their count.
 */
#include "formats/box_reduce.h"

#include <algorithm>
#include <vector>

#include "image/decode_scale.h"

namespace vesko {

void jpegDecodeSize(int32_t fullWidth, int32_t fullHeight, bool useScaledDecode, int32_t& width,
                    int32_t& height) {
  // The sums below are taken in 64 bits, so adding denom - 1 cannot overflow. With a denominator
  // of 8, 1001 becomes 1008 / 8 = 126.
  const int64_t denom = chooseScale(fullWidth, fullHeight, useScaledDecode, 0);
  width = static_cast<int32_t>((int64_t{fullWidth} + denom - 1) / denom);
  height = static_cast<int32_t>((int64_t{fullHeight} + denom - 1) / denom);
}

namespace {

// The source range [first, end) that target index i of n covers over m.
void span(int64_t i, int64_t n, int64_t m, int64_t& first, int64_t& end) {
  // When reducing, neighbouring ranges meet without gap or overlap: 10 over 3 gives [0,3), [3,6),
  // [6,10). When enlarging, 2 over 4 gives an empty [0,0) for i = 0, which is widened to [0,1); as
  // i < n, `first` is below m and the range stays inside the source.
  first = i * m / n;
  end = (i + 1) * m / n;
  if (end <= first) end = first + 1;
}

}  // namespace

bool boxResample(const uint8_t* pixels, int32_t sourceWidth, int32_t sourceHeight, int channels,
                 size_t rowStride, int32_t width, int32_t height, PixelImage& target) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0 ||
      (channels != 1 && channels != 3))
    return false;
  if (!target.create(width, height, channels * 8)) return false;
  std::vector<uint64_t> sums(static_cast<size_t>(width) * channels);
  std::vector<uint32_t> counts(static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    int64_t y0 = 0, y1 = 0;
    span(y, height, sourceHeight, y0, y1);
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counts.begin(), counts.end(), 0);
    for (int64_t sy = y0; sy < y1; ++sy) {
      const uint8_t* row = pixels + static_cast<size_t>(sy) * rowStride;
      for (int32_t x = 0; x < width; ++x) {
        int64_t x0 = 0, x1 = 0;
        span(x, width, sourceWidth, x0, x1);
        uint64_t* sum = &sums[static_cast<size_t>(x) * channels];
        for (int64_t sx = x0; sx < x1; ++sx)
          for (int c = 0; c < channels; ++c) sum[c] += row[sx * channels + c];
        counts[x] += static_cast<uint32_t>(x1 - x0);
      }
    }
    uint8_t* out = target.pixels + static_cast<size_t>(y) * target.rowStride;
    for (int32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        // At least 1, as span never gives an empty range. Adding n / 2 rounds to nearest: a sum of
        // 10 over 4 pixels gives 12 / 4 = 3.
        const uint64_t n = counts[x];
        out[x * channels + c] =
            static_cast<uint8_t>((sums[static_cast<size_t>(x) * channels + c] + n / 2) / n);
      }
  }
  return true;
}

}  // namespace vesko
