#pragma once
// A DNG file made at test time: a camera RAW whose picture LibRaw can decode.
#include <cstdint>
#include <vector>

#include "support/test_support.h"

namespace vesko::test {

// A little-endian DNG holding `picture` (RGB) as the raw mosaic of a
// sensor: an RGGB Bayer pattern of 16-bit linear samples (the picture's
// sRGB values taken to linear light), uncompressed, with a colour matrix
// that makes the sensor's colours sRGB, a neutral white balance, black 0
// and white 65535, so that a decode gives the picture back. withPreview
// adds what cameras write: IFD0 a JPEG preview of the whole picture at its
// full size (NewSubFileType 1) and the mosaic in a SubIFD; without it the
// mosaic is IFD0.
std::vector<uint8_t> makeDng(const Bitmap& picture, bool withPreview);
// The same with `preview` as the JPEG preview instead of the picture.
std::vector<uint8_t> makeDngWithPreview(const Bitmap& picture, const Bitmap& preview);

}  // namespace vesko::test
