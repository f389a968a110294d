#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/ref_handle.h"
#include "platform/bit_count.h"
#include "signature/distance_fields.h"
#include "signature/distance_rules.h"
#include "signature/match_map.h"

namespace vesko {

struct AlikeClass;

// The 16 x 16 grid cell values of a picture on the 10-bit scale, row band r
// (0 = top) and column band c (0 = left) at [r][c].
struct CellGrid {
  uint32_t y[16][16];
  uint32_t cb[16][16];
  uint32_t cr[16][16];
};

// The per-picture record: the signature of the decoded picture (the fields
// the distance reads, its base; then sizes, oriented aspect, quad mask and
// 10-bit means), then the match and group state that matching and grouping
// fill in.
//
// Quad (p, q) of the 4x4 grid is bit 15 - (4p + q) of lumaMask4.
struct ImageSignature : DistanceFields {
  int32_t refCount = 0;
  std::string path;
  ImageSignature* groupLeader = nullptr;  // non-owning; null until grouped
  uint32_t groupNo = 0;
  uint32_t subGroupNo = 0;
  uint32_t memberNo = 0;
  uint32_t decodedWidth = 0;
  uint32_t decodedHeight = 0;
  uint32_t longSide = 0;
  uint32_t fileSize = 0;
  uint32_t jpegWidth = 0;
  uint32_t jpegHeight = 0;
  int32_t orientedAspect = 0;
  uint16_t lumaMask4 = 0;
  uint32_t meanY10 = 0;
  uint32_t meanCb10 = 0;
  uint32_t meanCr10 = 0;
  uint32_t sameCount = 0;
  uint32_t nearCount = 0;
  uint32_t weakCount = 0;
  MatchMap matches;
  // Order of the add call that created the record (command-line order after
  // expansion); the deterministic tie-breaker wherever records would otherwise
  // be ordered by address.
  uint32_t loadSeq = 0;
  // Set by the matching of a whole run: the record's position in initial
  // order, and the class of records whose distance fields equal its own
  // (null when no other record of the run has the same). Such records are at
  // distance 0 from one another; those matches are implied by the class and
  // not stored, and the class holds the members' other matches once for all
  // of them (see match/alike_classes.h).
  uint32_t initialPosition = 0;
  // A reference file (--ref): compared with the other files but never with
  // another reference file, and never moved or re-dated.
  uint8_t isReference = 0;
  // The PictureFormat (formats/picture_format.h) the file's bytes showed;
  // 0 (none) for a file that could not be read.
  uint8_t format = 0;
  const AlikeClass* alike = nullptr;  // non-owning
  // The distance fields of the picture's seven other orientations, computed
  // from the same bitmap: orientation o (signature/orientations.h) at o - 1.
  // Empty unless the run compares pictures in every orientation; a record
  // without a picture keeps it empty then too, and the scan of the pass in
  // every orientation empties the records it measured once it holds their
  // copies (a distance computed after it sees their own orientation alone).
  std::vector<DistanceFields> turned;

  // The all-zero record with an empty path.
  ImageSignature() = default;

  // The fields the distance reads, of the picture as it stands.
  const DistanceFields& distanceFields() const { return *this; }
  // Records are not compared as a whole: the inherited comparison would
  // look at their distance fields alone. Compare distanceFields(), or use
  // sameDistanceFields (match/alike_classes.h) for the other orientations too.
  bool operator==(const ImageSignature&) const = delete;

  // Builds the record from a loaded picture (may be empty) and the file's
  // byte length; with `withTurned`, also `turned` from the same bitmap. The
  // handle is taken by value: the caller's reference is dropped before the
  // constructor returns.
  ImageSignature(ImageFileHandle image, uint32_t fileLength, bool withTurned = false);

  // Computes every signature field from packed rows of W x H pixels,
  // bytesPerPixel 3 (R, G, B) or 1 (grey v read as (v, v, v)). Reads each
  // pixel once; no allocation, no I/O. A picture narrower or lower than 16
  // pixels has grid cells without pixels: those cells count as 0 on all
  // three channels. A side of 0 gives aspect values of 0 where the quotient
  // would divide by it.
  void computeSignature(const uint8_t* pixels, uint32_t width, uint32_t height,
                        uint32_t bytesPerPixel = 3);

  // The part of computeSignature after its pass over the pixels: every
  // signature field from the picture's size and its grid cells.
  void setFromCells(const CellGrid& cells, uint32_t width, uint32_t height);

  // Signature distance: 0 identical; a match up to kLargestMatchDistance,
  // classed by matchClassOf (signature/distance_rules.h); kUnrelatedDistance
  // when an early test rules the pair out. Symmetric; reads only the two
  // records.
  uint32_t distanceTo(const ImageSignature& other) const;

  // Counts one match (at most kLargestMatchDistance) by its class and
  // inserts it into `matches`.
  void recordMatch(uint32_t distance, ImageSignature* partner);

  // Adds `count` matches at `distance` to the counter of its class.
  void addClassCount(uint32_t distance, uint32_t count = 1) {
    switch (matchClassOf(distance)) {
      case MatchClass::same: sameCount += count; return;
      case MatchClass::near: nearCount += count; return;
      case MatchClass::weak: weakCount += count; return;
    }
  }
};

using SignatureHandle = RefHandle<ImageSignature>;

// floor(x + 0.5) for x >= 0, else ceil(x - 0.5).
double roundHalfAway(double x);

// Sizes of the 16 grid bands along a side of `side` pixels: band k covers
// pixels floor(k * side / 16) up to floor((k + 1) * side / 16) - 1, so the
// sizes differ by at most one and add up to `side` (sides below 16 leave
// some bands empty).
void gridBandSizes(uint32_t side, uint32_t sizes[16]);

// The cheap first tests of the distance, over only the fields they need, so
// that they can also run over contiguous arrays of those fields. lumaDiff and
// fineDiff are the XORs of the two records' lumaMask and lumaFineMask;
// cellDiff is the OR of the XORs of the four cell masks. True when the pair
// is unrelated: the aspect values differ too much, too many blocks differ in
// luma class, or too many of the blocks whose luma class agrees differ in
// fine class or in a cell class (the bounds are in distance_rules).
inline bool isUnrelatedPair(int32_t aspectWHa, int32_t aspectWHb, int32_t aspectHWa,
                            int32_t aspectHWb, uint64_t lumaDiff, uint64_t fineDiff,
                            uint64_t cellDiff) {
  using namespace distance_rules;
  // 64-bit differences: no overflow whatever the aspect values.
  const int64_t dWH = static_cast<int64_t>(aspectWHa) - aspectWHb;
  const int64_t dHW = static_cast<int64_t>(aspectHWa) - aspectHWb;
  if (dWH >= kUnrelatedAspectGap || dWH <= -kUnrelatedAspectGap || dHW >= kUnrelatedAspectGap ||
      dHW <= -kUnrelatedAspectGap)
    return true;
  if (popCount64(lumaDiff) > kMostLumaBits) return true;
  const uint64_t keep = ~lumaDiff;
  return popCount64(fineDiff & keep) >= kUnrelatedFineCellBits ||
         popCount64(cellDiff & keep) >= kUnrelatedFineCellBits;
}

inline bool isUnrelatedPair(const DistanceFields& a, const DistanceFields& b) {
  return isUnrelatedPair(a.aspectWH, b.aspectWH, a.aspectHW, b.aspectHW, a.lumaMask ^ b.lumaMask,
                         a.lumaFineMask ^ b.lumaFineMask,
                         (a.cellMaskTL ^ b.cellMaskTL) | (a.cellMaskTR ^ b.cellMaskTR) |
                             (a.cellMaskBL ^ b.cellMaskBL) | (a.cellMaskBR ^ b.cellMaskBR));
}

}  // namespace vesko
