#pragma once
// The fields of a signature that the distance reads, in one struct: the
// record is one (ImageSignature derives from it), each of a picture's other
// orientations is one, and the distance, the copies of the all-pairs pass,
// the store and the test for alike records all read them through it.
//
// Mask bit order: block (i, j) of the 8x8 grid (i row from the top, j column
// from the left) is bit 63 - (8i + j).
#include <cstdint>

namespace vesko {

struct DistanceFields {
  int32_t aspectHW = 0;    // round(1000 x height / width); 0 for a width of 0
  int32_t aspectWH = 0;    // round(1000 x width / height); 0 for a height of 0
  uint8_t flatChroma = 0;  // 1 when every block is at or above both chroma means
  uint8_t meanY8 = 0;      // mean colour, 8-bit scale
  uint8_t meanCb8 = 0;
  uint8_t meanCr8 = 0;
  uint64_t lumaMask = 0;      // blocks at or above the mean Y
  uint64_t lumaFineMask = 0;  // blocks at or above the mean Y byte of their luma class
  uint64_t cbMask = 0;        // blocks at or above the mean Cb
  uint64_t crMask = 0;        // blocks at or above the mean Cr
  uint64_t cellMaskTL = 0;    // per block, its top-left cell at or above the mean Y
  uint64_t cellMaskTR = 0;    // ... top-right cell
  uint64_t cellMaskBL = 0;    // ... bottom-left cell
  uint64_t cellMaskBR = 0;    // ... bottom-right cell
  uint8_t blockMeans[64][3] = {};  // per block (i, j) in order: Y, Cb, Cr, 8-bit scale

  // Equal in every field: two such pictures are at the same distance from
  // any other picture. Compares every member, so no field can be left out.
  friend bool operator==(const DistanceFields&, const DistanceFields&) = default;
};

// A hash of every field: equal fields give equal hashes.
uint64_t distanceFieldsHash(const DistanceFields& f);

// Calls visit(field) for every field in declaration order, `f` a
// DistanceFields or a const one. The binding names every member, so a field
// added to the struct stops this from compiling until it is named here too:
// the hash and the store walk the fields through it.
template <typename Fields, typename Visit>
constexpr void forEachDistanceField(Fields& f, Visit&& visit) {
  auto& [aspectHW, aspectWH, flatChroma, meanY8, meanCb8, meanCr8, lumaMask, lumaFineMask, cbMask,
         crMask, cellMaskTL, cellMaskTR, cellMaskBL, cellMaskBR, blockMeans] = f;
  visit(aspectHW);
  visit(aspectWH);
  visit(flatChroma);
  visit(meanY8);
  visit(meanCb8);
  visit(meanCr8);
  visit(lumaMask);
  visit(lumaFineMask);
  visit(cbMask);
  visit(crMask);
  visit(cellMaskTL);
  visit(cellMaskTR);
  visit(cellMaskBL);
  visit(cellMaskBR);
  visit(blockMeans);
}

}  // namespace vesko
