#include "facts/recompression.h"

namespace vesko {

Tristate checkRecompressed(const uint8_t*, size_t) { return Tristate::unknown; }

std::vector<Tristate> checkRecompressedFiles(const std::vector<const char*>& paths, unsigned) {
  return std::vector<Tristate>(paths.size(), Tristate::unknown);
}

}  // namespace vesko
