// The signature of one decoded picture: a 16 x 16 grid of mean Y, Cb, Cr
// values on a 10-bit scale, reduced to 8 x 8 blocks and 4 x 4 quads, from
// which the means, masks and block colours of the record are taken.
#include <algorithm>
#include <limits>
#include <vector>

#include "signature/image_signature.h"
#include "signature/pixel_values.h"

namespace vesko {

namespace {

using pixel_values::blueDiff64;
using pixel_values::addPixelRun;
using pixel_values::cellValue;
using pixel_values::kGreyChroma64;
using pixel_values::luma64;
using pixel_values::redDiff64;

inline uint32_t toEightBit(uint32_t tenBit) { return tenBit * 255u / 1023u; }

// round(numerator x 1000 / denominator) as a signed 32-bit value; 0 when the
// denominator is 0, saturated where the rounded value would not fit.
int32_t aspectValue(uint32_t numerator, uint32_t denominator) {
  if (denominator == 0) return 0;
  const double rounded =
      roundHalfAway(static_cast<double>(numerator) * 1000.0 / static_cast<double>(denominator));
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(rounded);
}

}  // namespace

void gridBandSizes(uint32_t side, uint32_t sizes[16]) {
  // Band ends are a running sum of the side shifted right by 4. The sum is
  // kept in 64 bits so that no side can wrap it.
  uint64_t running = 0;
  uint64_t start = 0;
  for (int k = 0; k < 16; ++k) {
    running += side;
    const uint64_t end = running >> 4;
    sizes[k] = static_cast<uint32_t>(end - start);
    start = end;
  }
}

namespace {

// Band sums of one row band: Y, Cb and Cr summed over each of the 16
// column bands, on the pixel scale.
struct BandSums {
  uint64_t y[16] = {};
  uint64_t cb[16] = {};
  uint64_t cr[16] = {};
};

// Bands of at most this many rows, in pictures at most this wide, are
// summed a column at a time: every row adds each pixel's values into the
// running sums of its column (16320 x 65536 fits 32 bits), so that the
// per-pixel work runs over whole rows and the compiler can vectorise it;
// the band's columns are added up into its cells at its end. The sums are
// exact either way, so both ways give the same cells.
constexpr uint32_t kColumnPassMaxRows = 65536;
constexpr uint32_t kColumnPassMaxWidth = 1u << 16;

// Adds one row's pixel values into the column sums. Without AVX2's byte
// shuffles the compiler does not vectorise the three-byte loads, so x86-64
// has a copy compiled for AVX2, taken where the processor has it.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void addRgbRowBody(const uint8_t* __restrict row, size_t width, uint32_t* __restrict accY,
                          uint32_t* __restrict accCb, uint32_t* __restrict accCr) {
  for (size_t x = 0; x < width; ++x) {
    const uint32_t R = row[3 * x];
    const uint32_t G = row[3 * x + 1];
    const uint32_t B = row[3 * x + 2];
    accY[x] += luma64(R, G, B);
    accCb[x] += blueDiff64(R, G, B);
    accCr[x] += redDiff64(R, G, B);
  }
}

using RgbRowAdder = void (*)(const uint8_t*, size_t, uint32_t*, uint32_t*, uint32_t*);

void addRgbRowPortable(const uint8_t* __restrict row, size_t width, uint32_t* __restrict accY,
                       uint32_t* __restrict accCb, uint32_t* __restrict accCr) {
  addRgbRowBody(row, width, accY, accCb, accCr);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void addRgbRowAvx2(const uint8_t* __restrict row, size_t width,
                                                   uint32_t* __restrict accY,
                                                   uint32_t* __restrict accCb,
                                                   uint32_t* __restrict accCr) {
  addRgbRowBody(row, width, accY, accCb, accCr);
}
#endif

RgbRowAdder rgbRowAdder() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const RgbRowAdder adder =
      __builtin_cpu_supports("avx2") ? addRgbRowAvx2 : addRgbRowPortable;
  return adder;
#else
  return addRgbRowPortable;
#endif
}

void addGreyRow(const uint8_t* __restrict row, size_t width, uint32_t* __restrict accY) {
  for (size_t x = 0; x < width; ++x) accY[x] += row[x];
}

void sumBandByColumns(const uint8_t* row, size_t rowBytes, uint32_t width, uint32_t rows,
                      bool grey, const uint32_t colW[16], uint32_t* columns, BandSums& band) {
  uint32_t* accY = columns;
  uint32_t* accCb = columns + width;
  uint32_t* accCr = columns + 2 * static_cast<size_t>(width);
  std::fill(columns, columns + 3 * static_cast<size_t>(width), 0u);
  const RgbRowAdder addRgbRow = rgbRowAdder();
  for (uint32_t y = 0; y < rows; ++y, row += rowBytes) {
    if (grey)
      addGreyRow(row, width, accY);
    else
      addRgbRow(row, width, accY, accCb, accCr);
  }
  size_t at = 0;
  for (int c = 0; c < 16; ++c) {
    uint64_t sy = 0, scb = 0, scr = 0;
    for (const size_t end = at + colW[c]; at < end; ++at) {
      sy += accY[at];
      scb += accCb[at];
      scr += accCr[at];
    }
    band.y[c] = sy;
    if (!grey) {
      band.cb[c] = scb;
      band.cr[c] = scr;
    }
  }
}

void sumBandByCells(const uint8_t* row, size_t rowBytes, uint32_t rows, bool grey,
                    const uint32_t colW[16], BandSums& band) {
  const uint32_t bytesPerPixel = grey ? 1 : 3;
  for (uint32_t y = 0; y < rows; ++y, row += rowBytes) {
    const uint8_t* p = row;
    for (int c = 0; c < 16; ++c) {
      addPixelRun(p, colW[c], grey, band.y[c], band.cb[c], band.cr[c]);
      p += static_cast<size_t>(colW[c]) * bytesPerPixel;
    }
  }
}

}  // namespace

void ImageSignature::computeSignature(const uint8_t* pixels, uint32_t width, uint32_t height,
                                      uint32_t bytesPerPixel) {
  const bool grey = bytesPerPixel == 1;

  // Grid cells, in one pass over the rows: every row band's pixels are
  // summed into its 16 cells, and the cells are finished at the band's end.
  uint32_t colW[16];
  uint32_t rowH[16];
  gridBandSizes(width, colW);
  gridBandSizes(height, rowH);

  CellGrid cells;
  const size_t rowBytes = static_cast<size_t>(width) * (grey ? 1u : 3u);
  // No band has more than height / 16 + 1 rows.
  const bool byColumns = width <= kColumnPassMaxWidth && height / 16 + 1 <= kColumnPassMaxRows;
  std::vector<uint32_t> columns(byColumns ? 3 * static_cast<size_t>(width) : 0);
  const uint8_t* row = pixels;
  for (int r = 0; r < 16; ++r) {
    BandSums band;
    if (byColumns)
      sumBandByColumns(row, rowBytes, width, rowH[r], grey, colW, columns.data(), band);
    else
      sumBandByCells(row, rowBytes, rowH[r], grey, colW, band);
    row += rowBytes * rowH[r];
    for (int c = 0; c < 16; ++c) {
      const uint64_t n = static_cast<uint64_t>(rowH[r]) * colW[c];
      if (grey) {
        // A grey byte v is the pixel (v, v, v): Y64 = 64 v, Cb64 = Cr64 = 8160.
        // Only the bytes are summed; the rest follows from the counts.
        band.y[c] *= 64;
        band.cb[c] = band.cr[c] = n * kGreyChroma64;
      }
      cells.y[r][c] = cellValue(band.y[c], n);
      cells.cb[r][c] = cellValue(band.cb[c], n);
      cells.cr[r][c] = cellValue(band.cr[c], n);
    }
  }
  setFromCells(cells, width, height);
}

void ImageSignature::setFromCells(const CellGrid& cells, uint32_t width, uint32_t height) {
  // Sizes and aspect.
  decodedWidth = width;
  decodedHeight = height;
  aspectHW = aspectValue(height, width);
  aspectWH = aspectValue(width, height);
  if (width < height) {
    longSide = height;
    orientedAspect = aspectHW;
  } else {
    longSide = width;
    orientedAspect = -aspectWH;
  }

  const auto& cellY = cells.y;
  const auto& cellCb = cells.cb;
  const auto& cellCr = cells.cr;
  uint64_t totalY = 0;
  uint64_t totalCb = 0;
  uint64_t totalCr = 0;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      totalY += cellY[r][c];
      totalCb += cellCb[r][c];
      totalCr += cellCr[r][c];
    }
  }

  // Picture means: the plain average of the 256 cells, not weighted by their
  // pixel counts.
  meanY10 = static_cast<uint32_t>(totalY >> 8);
  meanCb10 = static_cast<uint32_t>(totalCb >> 8);
  meanCr10 = static_cast<uint32_t>(totalCr >> 8);
  meanY8 = static_cast<uint8_t>(toEightBit(meanY10));
  meanCb8 = static_cast<uint8_t>(toEightBit(meanCb10));
  meanCr8 = static_cast<uint8_t>(toEightBit(meanCr10));

  // Blocks: 2 x 2 cells each. Block (i, j) is bit 63 - (8i + j) of every
  // block mask; "at or above the mean" includes equality.
  uint64_t luma = 0, blue = 0, red = 0;
  uint64_t topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      const uint64_t bit = uint64_t{1} << (63 - (8 * i + j));
      const int r0 = 2 * i, r1 = 2 * i + 1, c0 = 2 * j, c1 = 2 * j + 1;
      const uint32_t blockY = (cellY[r0][c0] + cellY[r0][c1] + cellY[r1][c0] + cellY[r1][c1]) / 4;
      const uint32_t blockCb =
          (cellCb[r0][c0] + cellCb[r0][c1] + cellCb[r1][c0] + cellCb[r1][c1]) / 4;
      const uint32_t blockCr =
          (cellCr[r0][c0] + cellCr[r0][c1] + cellCr[r1][c0] + cellCr[r1][c1]) / 4;
      if (blockY >= meanY10) luma |= bit;
      if (blockCb >= meanCb10) blue |= bit;
      if (blockCr >= meanCr10) red |= bit;
      if (cellY[r0][c0] >= meanY10) topLeft |= bit;
      if (cellY[r0][c1] >= meanY10) topRight |= bit;
      if (cellY[r1][c0] >= meanY10) bottomLeft |= bit;
      if (cellY[r1][c1] >= meanY10) bottomRight |= bit;
      uint8_t* entry = blockMeans[8 * i + j];
      entry[0] = static_cast<uint8_t>(toEightBit(blockY));
      entry[1] = static_cast<uint8_t>(toEightBit(blockCb));
      entry[2] = static_cast<uint8_t>(toEightBit(blockCr));
    }
  }
  lumaMask = luma;
  cbMask = blue;
  crMask = red;
  cellMaskTL = topLeft;
  cellMaskTR = topRight;
  cellMaskBL = bottomLeft;
  cellMaskBR = bottomRight;
  flatChroma = (blue == ~uint64_t{0} && red == ~uint64_t{0}) ? 1 : 0;

  // Quads: 2 x 2 blocks. The sum of four Y bytes runs to 1020, so the mean is
  // brought to that range first.
  const uint32_t quadThreshold = meanY10 * 1020u / 1023u;
  uint16_t quads = 0;
  for (int p = 0; p < 4; ++p) {
    for (int q = 0; q < 4; ++q) {
      const int top = 8 * (2 * p) + 2 * q;
      const int bottom = top + 8;
      const uint32_t s = blockMeans[top][0] + blockMeans[top + 1][0] + blockMeans[bottom][0] +
                         blockMeans[bottom + 1][0];
      if (s >= quadThreshold) quads = static_cast<uint16_t>(quads | (1u << (15 - (4 * p + q))));
    }
  }
  lumaMask4 = quads;

  // Fine luma: each block against the average Y byte of its own luma class
  // (index 1 bright, 0 dark); a class without blocks averages 0.
  uint64_t classSum[2] = {0, 0};
  uint64_t classCount[2] = {0, 0};
  for (int k = 0; k < 64; ++k) {
    const int bright = static_cast<int>((luma >> (63 - k)) & 1);
    classSum[bright] += blockMeans[k][0];
    ++classCount[bright];
  }
  uint64_t classAverage[2];
  for (int c = 0; c < 2; ++c) classAverage[c] = classCount[c] ? classSum[c] / classCount[c] : 0;
  uint64_t fine = 0;
  for (int k = 0; k < 64; ++k) {
    const int bright = static_cast<int>((luma >> (63 - k)) & 1);
    if (blockMeans[k][0] >= classAverage[bright]) fine |= uint64_t{1} << (63 - k);
  }
  lumaFineMask = fine;
}

}  // namespace vesko
