// How a picture set spreads over the fields that matter for the pair scan:
// per file its decoded size, aspect value, mean luma, the luma mask's bit
// count, the spread of its block lumas (standard deviation of the 64 block
// means: how much texture and contrast it has) and how many other files of
// the set match it (distance at most the largest match distance) and how
// many are near or same. Loads every file through the tool's loader and
// measures all pairs on one thread, so it is meant for sets of a few
// thousand files (a sample of a larger set: pass the first N names).
//
//   signature_spread FILE... | @LISTFILE     (one TSV line per file)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "list_file.h"
#include "image/jpeg_loader.h"
#include "platform/bit_count.h"
#include "signature/distance_rules.h"
#include "signature/image_signature.h"

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '@') {
      files.emplace_back(argv[i]);
      continue;
    }
    if (!readList(argv[i] + 1, files)) {
      std::fprintf(stderr, "signature_spread: cannot read %s\n", argv[i] + 1);
      return 2;
    }
  }

  std::vector<vesko::ImageSignature> records;
  records.reserve(files.size());
  std::vector<uint8_t> buffer;
  for (const std::string& path : files) {
    buffer.clear();
    if (!vesko::readFileInto(path.c_str(), buffer)) continue;
    vesko::DecodeOutcome decoded = vesko::decodeJpegFile(path.c_str(), buffer.data(), buffer.size(), true);
    if (!decoded.image) continue;
    records.emplace_back(std::move(decoded.image), static_cast<uint32_t>(buffer.size()));
  }

  const size_t n = records.size();
  std::vector<uint32_t> matches(n, 0), near(n, 0);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      const uint32_t d = records[i].distanceTo(records[j]);
      if (d > vesko::kLargestMatchDistance) continue;
      ++matches[i];
      ++matches[j];
      if (d <= vesko::kNearDistance) ++near[i], ++near[j];
    }

  std::printf("path\twidth\theight\taspect_wh\tmean_y\tluma_bits\tblock_spread\tbytes\tmatches\tnear\n");
  for (size_t i = 0; i < n; ++i) {
    const vesko::ImageSignature& s = records[i];
    double sum = 0, squares = 0;
    for (const auto& block : s.blockMeans) sum += block[0], squares += static_cast<double>(block[0]) * block[0];
    const double mean = sum / 64;
    const double spread = std::sqrt(squares / 64 - mean * mean > 0 ? squares / 64 - mean * mean : 0);
    std::printf("%s\t%u\t%u\t%d\t%u\t%d\t%.1f\t%u\t%u\t%u\n", s.path.c_str(), s.decodedWidth, s.decodedHeight,
                s.aspectWH, s.meanY8, vesko::popCount64(s.lumaMask), spread, s.fileSize, matches[i], near[i]);
  }
  return 0;
}
