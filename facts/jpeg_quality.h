#pragma once
// The JPEG quality a file was written at, told from its quantization
// tables: the quality whose tables, as the IJG encoder scales its standard
// ones, come nearest to the file's.
#include <cstdint>

namespace vesko {

// The tables of one file, in natural (row by row) order.
struct QuantTables {
  const uint16_t* luminance = nullptr;    // the first component's table; null: none
  const uint16_t* chrominance = nullptr;  // the second component's, when it has another; may be null
};

// The quality 1..100 whose IJG-scaled standard tables (jpeg_quality_scaling,
// entries clamped to 1..255 when every entry of the file's tables fits in a
// byte, to 1..32767 otherwise) differ least from the file's: the sum of the
// entries' absolute differences, the luminance table's counting three times.
// A file whose tables are the IJG ones gives its quality exactly; another
// gives the nearest. 0 when there is no luminance table. Pure.
uint8_t estimateJpegQuality(const QuantTables& tables);

// The IJG encoder's table for `quality` (1..100, clamped): the standard
// luminance (chrominance false) or chrominance table scaled, entries clamped
// to 1..255 with `baseline`, to 1..32767 without. Natural order.
void ijgQuantTable(int quality, bool chrominance, bool baseline, uint16_t out[64]);

}  // namespace vesko
