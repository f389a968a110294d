#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/format_picture.h"

namespace vesko {

// Decodes a PNG file's bytes whole with libspng: every bit depth (16-bit
// samples taken to 8), palette, grey and alpha pictures (alpha dropped),
// interlaced or not, as 8-bit RGB. The size the header claims is checked
// against request.maxPixels, and the decoded picture and libspng's own
// buffers are reserved, before they are allocated. False with
// picture.error set when the bytes do not decode. No I/O, thread safe.
bool decodePng(const uint8_t* bytes, size_t size, const FormatRequest& request,
               FormatPicture& picture);

}  // namespace vesko
