/*
 * Gives the distance of two records once the match pass is over and, on request, the orientation
 * of the first that lies closest to the second. The distance comes from the first source that has
 * it: a shared class, a stored match, or a new measurement. The orientation search then measures
 * the first record's turned fields, held or rearranged from its own masks, against the second as
 * it stands.
 */
#include "match/run_distance.h"

#include "match/alike_classes.h"
#include "signature/distance_rules.h"
#include "signature/field_distance.h"
#include "signature/orientations.h"

namespace vesko {

namespace {

// Where the point (row, col) of an n x n grid goes when the grid is turned
// or mirrored by orientation o: mirrored left to right, then top to bottom,
// then transposed, as orientations.h orders the bits.
void movedPoint(unsigned o, int n, int& row, int& col) {
  if (o & kMirrorX) col = n - 1 - col;
  if (o & kMirrorY) row = n - 1 - row;
  // The swap must follow the mirrors: with kMirrorX and kTranspose on an 8 x 8 grid, (0, 0)
  // becomes (0, 7) and then (7, 0), while swapping first would end at (0, 7).
  if (o & kTranspose) {
    const int t = row;
    row = col;
    col = t;
  }
}

// Block 0 is the highest bit of a mask and block 63 the lowest.
bool bitAt(uint64_t mask, int block) { return (mask >> (63 - block)) & 1; }
uint64_t bitFor(int block) { return uint64_t{1} << (63 - block); }

}  // namespace

uint32_t runDistance(const ImageSignature& a, const ImageSignature& b) {
  // Two null classes compare equal too, so null has to be ruled out first.
  if (a.alike != nullptr && a.alike == b.alike) return 0;
  for (const MatchEntry& entry : storedMatches(a))
    if (entry.partner == &b) return entry.distance;
  return a.turned.empty() || b.turned.empty() ? a.distanceTo(b)
                                              : orientedDistance(a, b, kLargestTurnedDistance);
}

DistanceFields rearrangedFields(const DistanceFields& f, unsigned o) {
  DistanceFields out = f;
  if (o & kTranspose) {
    out.aspectHW = f.aspectWH;
    out.aspectWH = f.aspectHW;
  }
  // The loop below only sets bits, so the copied masks must start empty.
  out.lumaMask = out.lumaFineMask = out.cbMask = out.crMask = 0;
  uint64_t* cellsOut[2][2] = {{&out.cellMaskTL, &out.cellMaskTR}, {&out.cellMaskBL, &out.cellMaskBR}};
  const uint64_t cellsIn[2][2] = {{f.cellMaskTL, f.cellMaskTR}, {f.cellMaskBL, f.cellMaskBR}};
  for (auto& row : cellsOut)
    for (uint64_t* mask : row) *mask = 0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      const int from = 8 * i + j;
      int r = i, c = j;
      movedPoint(o, 8, r, c);
      const int to = 8 * r + c;
      const uint64_t bit = bitFor(to);
      if (bitAt(f.lumaMask, from)) out.lumaMask |= bit;
      if (bitAt(f.lumaFineMask, from)) out.lumaFineMask |= bit;
      if (bitAt(f.cbMask, from)) out.cbMask |= bit;
      if (bitAt(f.crMask, from)) out.crMask |= bit;
      for (int k = 0; k < 3; ++k) out.blockMeans[to][k] = f.blockMeans[from][k];
      for (int qr = 0; qr < 2; ++qr)
        for (int qc = 0; qc < 2; ++qc) {
          int tr = qr, tc = qc;
          movedPoint(o, 2, tr, tc);
          if (bitAt(cellsIn[qr][qc], from)) *cellsOut[tr][tc] |= bit;
        }
    }
  return out;
}

DistanceAndOrientation runDistanceAndOrientation(const ImageSignature& a, const ImageSignature& b,
                                                 bool everyOrientation) {
  DistanceAndOrientation result;
  result.distance = runDistance(a, b);
  if (!everyOrientation) return result;
  uint32_t best = fieldDistance(a, b);
  if (best <= result.distance) return result;
  for (unsigned o = 1; o < kOrientations; ++o) {
    const uint32_t d = a.turned.size() == kOrientations - 1
                           ? fieldDistance(a.turned[o - 1], b)
                           : fieldDistance(rearrangedFields(a, o), b);
    // Strictly less, so a tie keeps the lower orientation, 0 included.
    if (d < best) {
      best = d;
      result.orientation = o;
    }
  }
  return result;
}

}  // namespace vesko
