#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/format_picture.h"

namespace vesko {

// Decodes the first page of a TIFF file held in memory through libtiff's
// RGBA reader: any compression libtiff was built with, 1 to 16 bits a
// sample, grey, RGB, palette, YCbCr, CIE L*a*b* and 8-bit CMYK, taken to
// 8-bit samples. Grey pictures come back with one channel, every other one
// as RGB; CMYK becomes R = (255 - C)(255 - K) / 255 (and so on for G and B:
// no colour profile is used); alpha is dropped, the colour taken as it is
// stored (never blended, never multiplied by the alpha). The orientation
// tag is not applied: the rows come as they are stored, as the JPEG path
// takes a JPEG's rows whatever its EXIF orientation says, so that a TIFF
// copy of a JPEG decodes to the JPEG's own bitmap.
// Refused before any allocation of its size: a page (or a tile) of more
// than request.maxPixels pixels (0: no limit), or one whose bytes
// request.reserve does not grant. libtiff prints nothing: its last error
// goes into picture.error. False on any failure; safe to call on many
// threads at once.
bool decodeTiff(const uint8_t* bytes, size_t size, const FormatRequest& request,
                FormatPicture& picture);

}  // namespace vesko
