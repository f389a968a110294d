// The grid cells of a picture in all eight orientations from one pass over
// its pixels. Mirroring a side moves its band ends: with e(k) =
// floor(k side / 16) the first pixel of band k, band k of the mirrored side
// holds the pixels side - e(k + 1) up to side - e(k) - 1 of the side
// itself, and the band sizes differ by one pixel unless 16 divides the
// side, so a mirrored grid is not the grid mirrored. The pass sums the
// pixels into the segments between every band end of both the side and its
// mirror image (at most 32 per side); each cell of each orientation is then
// a sum of whole segments, taken from prefix sums, so it is the exact sum a
// pass over the turned bitmap would give. Transposing exchanges rows and
// columns of the bitmap and of the grid alike (a side keeps its bands), so
// the transposed orientations reuse the cells of the others.
#include "signature/orientations.h"

#include <algorithm>

#include "signature/field_distance.h"
#include "signature/pixel_values.h"

namespace vesko {

namespace {

using pixel_values::addPixelRun;
using pixel_values::cellValue;
using pixel_values::kGreyChroma64;

constexpr int kMaxSegments = 32;

// The band ends of a side and of its mirror image, merged.
struct SideSegments {
  uint32_t bandStart[17];        // band k of the side: bandStart[k] .. bandStart[k+1] - 1
  uint32_t ends[kMaxSegments + 1];  // segment s: ends[s] .. ends[s+1] - 1
  int count = 0;                 // segments

  explicit SideSegments(uint32_t side) {
    uint32_t sizes[16];
    gridBandSizes(side, sizes);
    bandStart[0] = 0;
    for (int k = 0; k < 16; ++k) bandStart[k + 1] = bandStart[k] + sizes[k];
    uint32_t all[34];
    for (int k = 0; k <= 16; ++k) {
      all[k] = bandStart[k];
      all[17 + k] = side - bandStart[k];
    }
    std::sort(all, all + 34);
    const int distinct = static_cast<int>(std::unique(all, all + 34) - all);
    std::copy(all, all + distinct, ends);
    count = distinct - 1;
  }
  // The segment that begins at `at` (a band end of either kind); count for
  // the side's end.
  int segmentAt(uint32_t at) const {
    return static_cast<int>(std::lower_bound(ends, ends + count + 1, at) - ends);
  }
  // Band k of the side, or of its mirror image, as [first, last) pixels.
  void band(int k, bool mirrored, uint32_t& first, uint32_t& last) const {
    const uint32_t side = bandStart[16];
    first = mirrored ? side - bandStart[k + 1] : bandStart[k];
    last = mirrored ? side - bandStart[k] : bandStart[k + 1];
  }
};

}  // namespace

void computeOrientedCells(const uint8_t* pixels, uint32_t width, uint32_t height,
                          uint32_t bytesPerPixel, CellGrid cells[kOrientations]) {
  const bool grey = bytesPerPixel == 1;
  const SideSegments across(width);
  const SideSegments down(height);

  // Sums per segment pair, stored one place down and right so that the
  // prefix sums below need no border case.
  static_assert(kMaxSegments + 1 <= 33);
  uint64_t sumY[33][33] = {};
  uint64_t sumCb[33][33] = {};
  uint64_t sumCr[33][33] = {};
  const uint32_t pixelBytes = grey ? 1 : 3;
  const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
  const uint8_t* row = pixels;
  for (int rs = 0; rs < down.count; ++rs) {
    for (uint32_t y = down.ends[rs]; y < down.ends[rs + 1]; ++y, row += rowBytes) {
      const uint8_t* p = row;
      for (int cs = 0; cs < across.count; ++cs) {
        const uint32_t n = across.ends[cs + 1] - across.ends[cs];
        addPixelRun(p, n, grey, sumY[rs + 1][cs + 1], sumCb[rs + 1][cs + 1],
                    sumCr[rs + 1][cs + 1]);
        p += static_cast<size_t>(n) * pixelBytes;
      }
    }
  }
  for (int r = 1; r <= down.count; ++r) {
    for (int c = 1; c <= across.count; ++c) {
      sumY[r][c] += sumY[r - 1][c] + sumY[r][c - 1] - sumY[r - 1][c - 1];
      sumCb[r][c] += sumCb[r - 1][c] + sumCb[r][c - 1] - sumCb[r - 1][c - 1];
      sumCr[r][c] += sumCr[r - 1][c] + sumCr[r][c - 1] - sumCr[r - 1][c - 1];
    }
  }
  auto area = [](const uint64_t (&sum)[33][33], int r0, int r1, int c0, int c1) {
    return sum[r1][c1] - sum[r0][c1] - sum[r1][c0] + sum[r0][c0];
  };

  // The four mirror states of the picture's own grid, then their transposes.
  for (unsigned o = 0; o < kTranspose; ++o) {
    CellGrid& g = cells[o];
    for (int r = 0; r < 16; ++r) {
      uint32_t y0, y1;
      down.band(r, (o & kMirrorY) != 0, y0, y1);
      const int r0 = down.segmentAt(y0), r1 = down.segmentAt(y1);
      for (int c = 0; c < 16; ++c) {
        uint32_t x0, x1;
        across.band(c, (o & kMirrorX) != 0, x0, x1);
        const int c0 = across.segmentAt(x0), c1 = across.segmentAt(x1);
        // A mirrored band holds the same pixels in the other order: the sums
        // are those of the band's pixels, the cell stands at the band's place.
        const uint64_t n = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
        uint64_t y = area(sumY, r0, r1, c0, c1);
        uint64_t cb = area(sumCb, r0, r1, c0, c1);
        uint64_t cr = area(sumCr, r0, r1, c0, c1);
        if (grey) {
          y *= 64;
          cb = cr = n * kGreyChroma64;
        }
        g.y[r][c] = cellValue(y, n);
        g.cb[r][c] = cellValue(cb, n);
        g.cr[r][c] = cellValue(cr, n);
      }
    }
    CellGrid& t = cells[o | kTranspose];
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) {
        t.y[r][c] = g.y[c][r];
        t.cb[r][c] = g.cb[c][r];
        t.cr[r][c] = g.cr[c][r];
      }
    }
  }
}

uint32_t orientedDistance(const ImageSignature& a, const ImageSignature& b,
                          uint32_t turnedBound) {
  uint32_t best = fieldDistance(a, b);
  auto consider = [&best, turnedBound](uint32_t d) {
    if (d <= turnedBound && d < best) best = d;
  };
  for (const DistanceFields& t : a.turned) consider(fieldDistance(t, b));
  for (const DistanceFields& t : b.turned) consider(fieldDistance(a, t));
  return best;
}

}  // namespace vesko
