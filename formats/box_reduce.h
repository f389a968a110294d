#pragma once
#include <cstddef>
#include <cstdint>

#include "image/pixel_image.h"

namespace vesko {

// The size the JPEG path decodes a picture of `fullWidth` x `fullHeight` at
// (image/decode_scale.h): each side divided by the chosen denominator,
// rounded up, as libjpeg scales. Pure.
void jpegDecodeSize(int32_t fullWidth, int32_t fullHeight, bool useScaledDecode,
                    int32_t& width, int32_t& height);

// Resamples packed 8-bit pixels (`channels` 3 or 1, rows `rowStride` bytes
// apart) to `width` x `height` into `target` (24 or 8 bits a pixel): each
// target pixel is the mean of the source pixels its area covers (at least
// one), so a reduction is a box filter and an enlargement repeats pixels.
// False when the target cannot be made. Touches only `target`.
bool boxResample(const uint8_t* pixels, int32_t sourceWidth, int32_t sourceHeight, int channels,
                 size_t rowStride, int32_t width, int32_t height, PixelImage& target);

}  // namespace vesko
