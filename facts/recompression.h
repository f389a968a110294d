#pragma once
// Whether a JPEG file was decoded and encoded again: the traces an earlier
// quantization leaves in the DCT coefficients.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "facts/picture_facts.h"
#include "facts/recompression_evidence.h"

namespace vesko {

// The check of one file's bytes: Tristate::yes when it shows an earlier
// quantization, no when it does not, unknown when the bytes are not a JPEG
// the check can read (libjpeg reports corrupt or missing data too) or when
// the picture has too little detail to judge or repeats its blocks (a
// drawing, a tiled pattern). Reads the first component's coefficients (no
// pixels; facts/recompression_evidence.h judges them); safe on many
// threads at once.
//
// Only the first rows of blocks holding kCheckedBlocks luma blocks (4
// megapixels) are judged, and of a baseline file only they are read: the
// traces are in every part of the picture, the entropy decoding of the
// rest would cost more than the tests themselves, and the tests'
// thresholds hold for that many blocks at most (with more, a smooth
// picture's own small bumps in its histograms grow significant).
inline constexpr size_t kCheckedBlocks = 65536;
Tristate checkRecompressed(const uint8_t* bytes, size_t byteCount);

// The evidence checkRecompressed judges, for measurements; false when
// checkRecompressed answers unknown because the bytes cannot be read.
bool gatherFileEvidence(const uint8_t* bytes, size_t byteCount, RecompressionEvidence& evidence);

// The check of the files at `paths`, on up to `workers` threads (0 one per
// processor): one verdict per path, in their order, unknown for a file that
// cannot be read or whose check finds no memory.
std::vector<Tristate> checkRecompressedFiles(const std::vector<const char*>& paths,
                                             unsigned workers);

}  // namespace vesko
