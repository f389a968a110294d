#include "signature/image_signature.h"

#include <cmath>

#include "signature/orientations.h"

namespace vesko {

namespace {

// The bitmap is one the signature can read: packed 24-bit RGB or 8-bit grey
// rows, with pixels whenever it has any.
bool isReadableBitmap(const PixelImage& bmp) {
  if (bmp.bitsPerPixel != 8 && bmp.bitsPerPixel != 24) return false;
  if (bmp.width < 0 || bmp.height < 0) return false;
  const uint64_t packedRow = static_cast<uint64_t>(bmp.width) * (bmp.bitsPerPixel / 8u);
  if (bmp.rowStride != packedRow) return false;
  return bmp.pixels != nullptr || bmp.width == 0 || bmp.height == 0;
}

}  // namespace

ImageSignature::ImageSignature(ImageFileHandle image, uint32_t fileLength, bool withTurned) {
  if (image) {
    path = image->path;
    fileSize = fileLength;
    const PixelImage& bmp = image->bitmap;
    if (isReadableBitmap(bmp)) {
      const uint32_t w = static_cast<uint32_t>(bmp.width);
      const uint32_t h = static_cast<uint32_t>(bmp.height);
      if (!withTurned) {
        computeSignature(bmp.pixels, w, h, bmp.bitsPerPixel / 8u);
      } else {
        // One pass gives the cells of every orientation; the picture's own
        // are exactly those computeSignature finds.
        CellGrid cells[kOrientations];
        computeOrientedCells(bmp.pixels, w, h, bmp.bitsPerPixel / 8u, cells);
        setFromCells(cells[0], w, h);
        turned.reserve(kOrientations - 1);
        ImageSignature other;
        for (unsigned o = 1; o < kOrientations; ++o) {
          other.setFromCells(cells[o], orientedWidth(o, w, h), orientedHeight(o, w, h));
          turned.push_back(other.distanceFields());
        }
      }
    }
    jpegWidth = static_cast<uint32_t>(image->jpegWidth);
    jpegHeight = static_cast<uint32_t>(image->jpegHeight);
  }
  // The caller's reference ends here: the picture and its pixels go with the
  // last one.
  image.reset();
}

void ImageSignature::recordMatch(uint32_t distance, ImageSignature* partner) {
  addClassCount(distance);
  matches.insert(distance, partner);
}

double roundHalfAway(double x) { return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }

}  // namespace vesko
