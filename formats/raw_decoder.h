#pragma once
// Camera RAW files (DNG and the makers' own formats) through LibRaw's
// thread-safe build.
#include <cstddef>
#include <cstdint>

#include "formats/format_picture.h"

namespace vesko {

// How far a RAW's embedded preview may stray from the proportions of its
// sensor's visible area, in per cent: a camera crops its JPEG a few pixels
// inside the area LibRaw reports (6000 x 4000 from 6024 x 4020), while a
// letterboxed or otherwise shaped preview (3:2 in 4:3, 16:9) is off by 10
// per cent or more.
inline constexpr int kRawPreviewSlackPercent = 2;

// Decodes a camera RAW held in `bytes`. The full size is the visible area
// of the sensor (LibRaw's sizes.width x sizes.height) in the sensor's own
// orientation: the file's orientation stays a tag, as a camera JPEG's
// stored pixels do, so that a RAW and the JPEG the camera wrote beside it
// have the same shape. When request.minWidth x minHeight is not 0 x 0 and
// the file's largest embedded preview has the full size's proportions
// (within kRawPreviewSlackPercent) and is at least that large, it is handed
// back: a JPEG preview as its bytes in picture.embeddedJpeg (width, height
// and pixels stay empty), a bitmap preview as pixels. Otherwise the raw
// mosaic is decoded at half size (each 2 x 2 block of the mosaic one
// pixel, no demosaicing), or whole and demosaiced when 0 x 0 is asked or
// half is smaller than asked, with the camera's white balance and sRGB
// output, 8-bit RGB. Pictures claiming more than request.maxPixels are
// refused before the mosaic or the preview is read. False with
// picture.error set when the file holds nothing LibRaw can decode. Prints
// nothing (LibRaw's messages for damaged data are turned off, and a JPEG
// preview is taken from the bytes without LibRaw's libjpeg pass); safe on
// many threads at once.
bool decodeRaw(const uint8_t* bytes, size_t size, const FormatRequest& request,
               FormatPicture& picture);

}  // namespace vesko
