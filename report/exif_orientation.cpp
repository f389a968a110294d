#include "report/exif_orientation.h"

#include <cstring>

namespace vesko {

namespace {

// The TIFF block of an Exif segment, read in its own byte order.
struct TiffBlock {
  const uint8_t* data;
  size_t size;
  bool bigEndian;

  bool has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
  uint32_t u16(size_t offset) const {
    const uint8_t* p = data + offset;
    return bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
  }
  uint32_t u32(size_t offset) const {
    const uint32_t hi = u16(offset + (bigEndian ? 0 : 2));
    const uint32_t lo = u16(offset + (bigEndian ? 2 : 0));
    return hi << 16 | lo;
  }
};

int orientationOfTiff(const TiffBlock& tiff) {
  if (!tiff.has(0, 8) || tiff.u16(2) != 42) return 1;
  const size_t ifd = tiff.u32(4);
  if (!tiff.has(ifd, 2)) return 1;
  const uint32_t entries = tiff.u16(ifd);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t entry = ifd + 2 + size_t{12} * i;
    if (!tiff.has(entry, 12)) return 1;
    if (tiff.u16(entry) != 0x0112) continue;
    // A SHORT (type 3) of count 1 sits in the first two bytes of the value.
    if (tiff.u16(entry + 2) != 3 || tiff.u32(entry + 4) < 1) return 1;
    const uint32_t value = tiff.u16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace

int exifOrientation(const uint8_t* bytes, size_t byteCount) {
  if (byteCount < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
  size_t at = 2;
  while (at + 4 <= byteCount) {
    if (bytes[at] != 0xFF) return 1;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // The markers without a length, and the first scan or the end: no
    // Exif segment comes after them.
    if (marker == 0xDA || marker == 0xD9) return 1;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const size_t length = static_cast<size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    if (length < 2 || length > byteCount - at - 2) return 1;
    const uint8_t* segment = bytes + at + 4;
    const size_t segmentSize = length - 2;
    if (marker == 0xE1 && segmentSize >= 6 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
      const uint8_t* tiff = segment + 6;
      const size_t tiffSize = segmentSize - 6;
      if (tiffSize < 8) return 1;
      if (tiff[0] == 'I' && tiff[1] == 'I') return orientationOfTiff({tiff, tiffSize, false});
      if (tiff[0] == 'M' && tiff[1] == 'M') return orientationOfTiff({tiff, tiffSize, true});
      return 1;
    }
    at += 2 + length;
  }
  return 1;
}

}  // namespace vesko
