// The recompression check on a set of files: what it measures of each, and
// what it costs against decoding the same file.
//
//   recompression_bench features FILE...   one line per file: the evidence
//                                          and the verdict
//   recompression_bench cost ROUNDS FILE... per megapixel: the check, the
//                                          tool's decode (scaled for large
//                                          pictures) and a full decode
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "facts/recompression.h"
#include "facts/recompression_evidence.h"
#include "image/jpeg_coefficients.h"
#include "image/jpeg_loader.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Any value other than yes or no prints as "unknown".
const char* verdictName(vesko::Tristate t) {
  return t == vesko::Tristate::yes ? "yes" : t == vesko::Tristate::no ? "no" : "unknown";
}

// One buffer serves all the files in turn. A file that fails gets a row of its own and the loop
// goes on, so the result is 0 even when no file could be read.
int features(int count, char** paths) {
  std::vector<uint8_t> bytes;
  std::printf("file\ttested\trising\tstrongest\tonce\tcounted\tstep1\tdistinct\tverdict\n");
  for (int i = 0; i < count; ++i) {
    if (!vesko::readFileInto(paths[i], bytes)) {
      std::printf("%s\tunreadable\n", paths[i]);
      continue;
    }
    vesko::RecompressionEvidence e;
    if (!vesko::gatherFileEvidence(bytes.data(), bytes.size(), e)) {
      std::printf("%s\t-\t-\t-\t-\t-\t-\tunknown\n", paths[i]);
      continue;
    }
    // The verdict is judged from the same evidence that the row prints, so the figures shown are
    // those it rests on.
    std::printf("%s\t%d\t%d\t%.1f\t%.5f\t%zu\t%d\t%.3f\t%s\n", paths[i], e.traces.testedPositions,
                e.traces.risingPositions, e.traces.strongestRise, e.change.changedOnce,
                e.change.countedCoefficients, e.stepOnes, e.traces.distinctShare,
                verdictName(vesko::judgeRecompression(e)));
  }
  return 0;
}

// Holds every file in memory before the first clock starts, so disk reads stay out of the timings.
// One unreadable file ends the run with 1.
int cost(int rounds, int count, char** paths) {
  std::vector<std::vector<uint8_t>> files(static_cast<size_t>(count));
  double megapixels = 0;
  for (int i = 0; i < count; ++i) {
    if (!vesko::readFileInto(paths[i], files[i])) {
      std::fprintf(stderr, "cannot read %s\n", paths[i]);
      return 1;
    }
    vesko::ComponentCoefficients c;
    // A block holds 8 x 8 = 64 samples: 500 x 375 blocks give 187,500 x 64 = 12.0 megapixels. Only
    // the first component counts, so colour adds nothing.
    if (vesko::readFirstComponentCoefficients(files[i].data(), files[i].size(), c))
      megapixels += 64.0 * c.widthInBlocks * c.heightInBlocks / 1e6;
  }
  // Start values above any real round time; the first round replaces them, which needs rounds to
  // be at least 1.
  double check = 1e9, scaled = 1e9, full = 1e9, read = 1e9;
  // Each round times the four passes one after another over the whole set. Each keeps its own
  // minimum, so the best times may come from different rounds.
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    for (auto& f : files) {
      vesko::ComponentCoefficients c;
      vesko::readFirstComponentCoefficients(f.data(), f.size(), c, vesko::kCheckedBlocks);
    }
    read = std::min(read, secondsSince(t));
    // The clock restarts before each pass. The check does its own coefficient read, so its time
    // already includes that work and the two must not be added.
    t = Clock::now();
    for (auto& f : files) vesko::checkRecompressed(f.data(), f.size());
    check = std::min(check, secondsSince(t));
    t = Clock::now();
    for (size_t i = 0; i < files.size(); ++i)
      vesko::decodeJpegFile(paths[i], files[i].data(), files[i].size(), true);
    scaled = std::min(scaled, secondsSince(t));
    t = Clock::now();
    for (size_t i = 0; i < files.size(); ++i)
      vesko::decodeJpegFile(paths[i], files[i].data(), files[i].size(), false);
    full = std::min(full, secondsSince(t));
  }
  std::printf("files %d, %.1f megapixels (luma), best of %d rounds, one thread\n", count, megapixels, rounds);
  // Seconds for the whole set become milliseconds per megapixel: 0.6 s over 12 megapixels is 50
  // ms/MP.
  std::printf("coefficient read  %7.2f ms/MP (as the check reads)\n", 1e3 * read / megapixels);
  std::printf("check (read+test) %7.2f ms/MP\n", 1e3 * check / megapixels);
  std::printf("tool's decode     %7.2f ms/MP  (check / decode %.2f)\n", 1e3 * scaled / megapixels, check / scaled);
  std::printf("full decode       %7.2f ms/MP  (check / decode %.2f)\n", 1e3 * full / megapixels, check / full);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "features") == 0) return features(argc - 2, argv + 2);
  // For "cost 5 a.jpg b.jpg" argc is 5, which leaves 2 paths from argv + 3. A round count that is
  // zero, negative or not a number becomes 1.
  if (argc >= 4 && std::strcmp(argv[1], "cost") == 0)
    return cost(std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 1, argc - 3, argv + 3);
  std::fprintf(stderr, "usage: recompression_bench features FILE... | cost ROUNDS FILE...\n");
  return 2;
}
