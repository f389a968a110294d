#pragma once
#include <cstddef>
#include <cstdint>

namespace vesko {

// The EXIF orientation tag (1 to 8) of a JPEG file's bytes: the first APP1
// "Exif" segment before the first scan, its TIFF header in either byte
// order, tag 0x0112 of the first IFD. 1 (upright) when the file has no such
// tag, the tag's value lies outside 1..8, or anything is cut short. Pure;
// reads only inside the bytes.
int exifOrientation(const uint8_t* bytes, size_t byteCount);

}  // namespace vesko
