// STUB: to be replaced by the signature implementation.
#include "signature/image_signature.h"

#include <cmath>

namespace vesko {

ImageSignature::ImageSignature(ImageFileHandle image, uint32_t fileLength) {
  if (image) {
    path = image->path;
    fileSize = fileLength;
    jpegWidth = static_cast<uint32_t>(image->jpegWidth);
    jpegHeight = static_cast<uint32_t>(image->jpegHeight);
  }
  image.reset();
}

void ImageSignature::computeSignature(const uint8_t*, uint32_t, uint32_t, uint32_t) {}
uint32_t ImageSignature::distanceTo(const ImageSignature&) const { return 10000; }
void ImageSignature::recordMatch(uint32_t distance, ImageSignature* partner) {
  if (distance <= 6) ++sameCount; else if (distance <= 20) ++nearCount; else ++weakCount;
  matches.insert(distance, partner);
}
double roundHalfAway(double x) { return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }
uint32_t popCount64(uint32_t low, uint32_t high) {
  return static_cast<uint32_t>(__builtin_popcount(low) + __builtin_popcount(high));
}

}  // namespace vesko
