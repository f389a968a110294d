#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/format_picture.h"

namespace vesko {

// Decodes a WebP file held in memory (lossy, lossless, with or without
// alpha) into 8-bit RGB, alpha dropped: the colour is taken as it is
// stored, never blended. When the request asks for a minimum size smaller
// than the picture, libwebp scales while it decodes to the smallest size of
// the picture's proportions that is at least that large on both sides.
// An animated file is refused (its frames are composed on a canvas, which
// this decoder does not do). Refused before any allocation of its size: a
// picture of more than request.maxPixels pixels (0: no limit but libwebp's
// 16383 x 16383), or one whose bytes request.reserve does not grant. False
// with picture.error on any failure; safe to call on many threads at once.
bool decodeWebp(const uint8_t* bytes, size_t size, const FormatRequest& request,
                FormatPicture& picture);

// The size a picture of width x height is scaled to so that both sides
// reach minWidth x minHeight, its proportions kept (sides rounded up); the
// picture's own size when that is already the smaller, or no minimum is set.
void webpScaledSize(int32_t width, int32_t height, int32_t minWidth, int32_t minHeight,
                    int32_t& scaledWidth, int32_t& scaledHeight);

}  // namespace vesko
