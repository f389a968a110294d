#include "facts/recompression.h"

#include <atomic>
#include <new>

#include "facts/recompression_evidence.h"
#include "image/jpeg_coefficients.h"
#include "image/jpeg_loader.h"
#include "platform/workers.h"

namespace vesko {

bool gatherFileEvidence(const uint8_t* bytes, size_t byteCount, RecompressionEvidence& evidence) {
  ComponentCoefficients coefficients;
  if (!readFirstComponentCoefficients(bytes, byteCount, coefficients, kCheckedBlocks)) return false;
  // The same rows whether the file is baseline (read up to them) or
  // progressive (read whole): a lossless progressive copy gets its
  // original's verdict.
  const size_t width = static_cast<size_t>(coefficients.widthInBlocks);
  size_t rows = static_cast<size_t>(coefficients.heightInBlocks);
  if (width > 0 && rows > (kCheckedBlocks + width - 1) / width) rows = (kCheckedBlocks + width - 1) / width;
  CoefficientBlocks blocks;
  blocks.blocks = coefficients.blocks.data();
  blocks.blockCount = rows * width;
  blocks.steps = coefficients.steps;
  evidence = gatherEvidence(blocks);
  return true;
}

Tristate checkRecompressed(const uint8_t* bytes, size_t byteCount) {
  RecompressionEvidence evidence;
  if (!gatherFileEvidence(bytes, byteCount, evidence)) return Tristate::unknown;
  return judgeRecompression(evidence);
}

std::vector<Tristate> checkRecompressedFiles(const std::vector<const char*>& paths, unsigned workers) {
  std::vector<Tristate> verdicts(paths.size(), Tristate::unknown);
  std::atomic<size_t> next{0};
  unsigned threads = workerCount(workers);
  if (threads > paths.size()) threads = paths.empty() ? 1u : static_cast<unsigned>(paths.size());
  runOnWorkers(threads, [&](unsigned) {
                 std::vector<uint8_t> bytes;
                 for (size_t i = next++; i < paths.size(); i = next++) {
                   // A file whose bytes or coefficients find no memory is
                   // left unknown, as one that cannot be read: the check
                   // is a fact for ranking, not worth ending the run for.
                   try {
                     if (paths[i] == nullptr || !readFileInto(paths[i], bytes)) continue;
                     verdicts[i] = checkRecompressed(bytes.data(), bytes.size());
                   } catch (const std::bad_alloc&) {
                     bytes = std::vector<uint8_t>();
                   }
                 }
               });
  return verdicts;
}

}  // namespace vesko
