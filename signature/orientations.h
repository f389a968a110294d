#pragma once
// The eight orientations of a picture (the four quarter turns and the mirror
// image of each), and the distance of two pictures in their best
// orientation.
#include <cstdint>

#include "signature/image_signature.h"

namespace vesko {

// An orientation is three bits applied in this order: kMirrorX mirrors the
// picture left to right, kMirrorY top to bottom, and kTranspose then
// exchanges its rows and columns (a turn by a quarter swaps width and
// height). The eight values:
//   0 the picture itself             4 transposed (about the main diagonal)
//   1 mirrored left to right         5 turned a quarter counter-clockwise
//   2 mirrored top to bottom         6 turned a quarter clockwise
//   3 turned by half                 7 transversed (about the other diagonal)
inline constexpr unsigned kMirrorX = 1;
inline constexpr unsigned kMirrorY = 2;
inline constexpr unsigned kTranspose = 4;
inline constexpr unsigned kOrientations = 8;

// Width and height of a W x H picture in orientation o.
inline uint32_t orientedWidth(unsigned o, uint32_t width, uint32_t height) {
  return (o & kTranspose) ? height : width;
}
inline uint32_t orientedHeight(unsigned o, uint32_t width, uint32_t height) {
  return (o & kTranspose) ? width : height;
}

// The grid cells of the picture in each orientation, cells[o] exactly those
// computeSignature finds in the bitmap turned or mirrored by o (the grid
// bands of a mirrored side are not the mirrored bands, so a mirrored grid is
// not merely the cells in another order). Packed rows as computeSignature
// reads them; one pass over the pixels, no allocation.
void computeOrientedCells(const uint8_t* pixels, uint32_t width, uint32_t height,
                          uint32_t bytesPerPixel, CellGrid cells[kOrientations]);

// The distance of a and b in their best orientation: the least of the plain
// distance, of each other orientation of a against b and of a against each
// other orientation of b (a record without `turned` has only its own). A
// distance found in another orientation counts only up to `turnedBound`
// (kLargestTurnedDistance in a run, signature/distance_rules.h). Symmetric:
// both directions are tried because the mirrored grid bands make a mirrored
// signature differ slightly from the signature mirrored.
uint32_t orientedDistance(const ImageSignature& a, const ImageSignature& b,
                          uint32_t turnedBound);

}  // namespace vesko
