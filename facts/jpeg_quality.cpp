/*
 * Estimates a JPEG's quality by trying all hundred. The standard tables are scaled for each
 * quality by ijgQuantTable and kept in one shared set, built on first use; estimateJpegQuality
 * then sums the differences from the file's tables and keeps the quality with the smallest sum.
 */
#include "facts/jpeg_quality.h"

#include <cstdint>
#include <cstdlib>

namespace vesko {

namespace {

// The example tables of the JPEG standard (its Annex K), which the IJG
// encoder scales; natural order.
constexpr uint16_t kLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint16_t kChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

constexpr uint64_t kLuminanceWeight = 3;

// libjpeg's jpeg_quality_scaling: the percentage the standard tables are
// scaled by.
long qualityScaling(int quality) {
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  // Quality 25 gives 200 percent, 50 gives 100, 75 gives 50 and 100 gives 0.
  return quality < 50 ? 5000L / quality : 200L - quality * 2L;
}

bool fitsInBytes(const uint16_t* table) {
  for (int i = 0; i < 64; ++i)
    if (table[i] > 255) return false;
  return true;
}

uint64_t difference(const uint16_t* a, const uint16_t* b) {
  uint64_t sum = 0;
  for (int i = 0; i < 64; ++i) sum += static_cast<uint64_t>(std::abs(int{a[i]} - int{b[i]}));
  return sum;
}

}  // namespace

void ijgQuantTable(int quality, bool chrominance, bool baseline, uint16_t out[64]) {
  const long scale = qualityScaling(quality);
  const uint16_t* base = chrominance ? kChrominance : kLuminance;
  for (int i = 0; i < 64; ++i) {
    // Adding 50 rounds to the nearest: the entry 16 at quality 75 is (16 * 50 + 50) / 100 = 8.
    long value = (base[i] * scale + 50L) / 100L;
    // At quality 100 the scale is 0 and every entry comes out 0; a quantization step must be at
    // least 1.
    if (value <= 0) value = 1;
    if (value > 32767) value = 32767;
    if (baseline && value > 255) value = 255;
    out[i] = static_cast<uint16_t>(value);
  }
}

namespace {

// Every quality's scaled tables, made once: [baseline][chrominance][quality - 1].
struct ScaledTables {
  uint16_t table[2][2][100][64];
  ScaledTables() {
    for (int baseline = 0; baseline < 2; ++baseline)
      for (int chrominance = 0; chrominance < 2; ++chrominance)
        for (int quality = 1; quality <= 100; ++quality)
          ijgQuantTable(quality, chrominance != 0, baseline != 0, table[baseline][chrominance][quality - 1]);
  }
};

const ScaledTables& scaledTables() {
  // A function-local static is initialized once even when several threads make the first call;
  // afterwards the tables are only read.
  static const ScaledTables tables;
  return tables;
}

}  // namespace

uint8_t estimateJpegQuality(const QuantTables& tables) {
  if (!tables.luminance) return 0;
  // One entry above 255 in either table selects the unclamped set for both, so the two are
  // compared under the same limit.
  const bool baseline =
      fitsInBytes(tables.luminance) && (!tables.chrominance || fitsInBytes(tables.chrominance));
  const auto& scaled = scaledTables().table[baseline ? 1 : 0];
  uint8_t best = 0;
  uint64_t bestDifference = UINT64_MAX;
  for (int quality = 1; quality <= 100; ++quality) {
    uint64_t d = kLuminanceWeight * difference(tables.luminance, scaled[0][quality - 1]);
    if (tables.chrominance) d += difference(tables.chrominance, scaled[1][quality - 1]);
    // The strict comparison keeps the lowest quality when two are equally near.
    if (d < bestDifference) {
      bestDifference = d;
      best = static_cast<uint8_t>(quality);
    }
  }
  return best;
}

}  // namespace vesko
