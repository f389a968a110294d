#pragma once
// The quantized DCT coefficients of one component of a JPEG file, as the
// entropy decoder leaves them: no inverse transform, no pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesko {

// One component's blocks, row after row, 64 coefficients each in natural
// (row-major) order, with the component's quantization steps in the same
// order.
struct ComponentCoefficients {
  int widthInBlocks = 0;
  int heightInBlocks = 0;
  std::vector<int16_t> blocks;
  uint16_t steps[64] = {};
};

// Reads the first component of the JPEG in bytes[0, byteCount) (the luma
// of a YCbCr or grey file). False, with `out` left in an unspecified state,
// when the bytes are not a JPEG libjpeg reads, when libjpeg reports corrupt
// or missing data (a picture with blocks filled in is no evidence of
// anything), when the component's table is missing, or when the
// coefficients of the whole picture would exceed the decoder's allocation
// limit. Never prints, never ends the process; safe on many threads.
//
// With enoughBlocks (0: all), a file of one scan (baseline) is read only
// up to the first rows of blocks that hold at least that many blocks of the
// component, and `out` holds those rows (heightInBlocks counts them, whole
// MCU rows); nothing past them is looked at. A progressive Huffman file
// has each of its scans read up to those rows (image/progressive_rows.h),
// `out` holding exactly them, and the data past them looked at no further
// than to find where each scan ends; a progressive file that reader leaves
// to libjpeg is read whole, its scans covering the whole picture each.
bool readFirstComponentCoefficients(const uint8_t* bytes, size_t byteCount,
                                    ComponentCoefficients& out, size_t enoughBlocks = 0);

}  // namespace vesko
