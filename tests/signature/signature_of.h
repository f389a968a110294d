#pragma once
// The signature of a test bitmap.
#include <cstdint>

#include "signature/image_signature.h"
#include "support/test_support.h"

namespace vesko::test {

// The record computeSignature makes of the bitmap's pixels.
inline ImageSignature signatureOf(const Bitmap& bmp) {
  ImageSignature s;
  s.computeSignature(bmp.pixels.data(), static_cast<uint32_t>(bmp.width),
                     static_cast<uint32_t>(bmp.height), static_cast<uint32_t>(bmp.channels));
  return s;
}

}  // namespace vesko::test
