/*
 * Splices a TIFF block into a JPEG, copying the remaining bytes unchanged.
 */
#include "support/exif_block.h"

namespace vesko::test {

std::vector<uint8_t> withExifSegment(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& tiff) {
  // The length counts its own two bytes and "Exif\0\0" but not the marker; being 16 bits, it
  // limits tiff to 65527 bytes.
  const size_t length = 2 + 6 + tiff.size();
  const uint8_t head[] = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> out;
  out.reserve(jpeg.size() + sizeof head + tiff.size());
  out.push_back(jpeg.at(0));
  out.push_back(jpeg.at(1));
  for (const uint8_t b : head) out.push_back(b);
  for (const uint8_t b : tiff) out.push_back(b);
  for (size_t i = 2; i < jpeg.size(); ++i) out.push_back(jpeg[i]);
  return out;
}

}  // namespace vesko::test
