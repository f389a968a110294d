// The run driver: option pass, load pass, output phase and timing report.
#include <cstdio>

#include "app/run_context.h"
#include "image/jpeg_loader.h"
#include "output/listings.h"
#include "output/timestamps.h"
#include "platform/clock.h"

namespace vesko {

int RunContext::run(int argc, char** argv) {
  if (argc < 2) return printUsage();
  runStart = tickCounter();

  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && applyOption(argv[i]) != 0) return 1;

  if (verbose) std::fputs("images loading...\n", err);
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-' && !loadOne(argv[i])) return 1;

  std::fprintf(err, "\tload      %5d images.\n", static_cast<int>(imageList.recordCount()));
  loadEnd = tickCounter();
  std::fprintf(err, "\tfileLoad: %10.4f sec.\n", ticksToSeconds(fileLoadTicks));
  std::fprintf(err, "\tjpeg-dec: %10.4f sec.\n", ticksToSeconds(jpegDecTicks));
  std::fprintf(err, "\tsort-ini: %10.4f sec.\n", ticksToSeconds(sortIniTicks));

  runOutputPhase();

  int nearOrSame = 0;
  for (const ImageSignature* s : imageList.workingVector)
    if (s->subGroupNo != 0 || s->memberNo != 0) ++nearOrSame;
  std::fprintf(err, "\tnear|same %5d images.\n", nearOrSame);
  return 0;
}

bool RunContext::loadOne(const char* path) {
  loadBuffer.clear();
  const uint64_t t0 = tickCounter();
  const bool read = readFileInto(path, loadBuffer);
  const uint64_t t1 = tickCounter();
  fileLoadTicks += t1 - t0;

  DecodeOutcome decoded;
  if (!read) {
    std::fprintf(out, "%s : file load error\n", path);
  } else {
    decoded = decodeJpegFile(path, loadBuffer.data(), loadBuffer.size(), useScaledDecode != 0);
    jpegDecTicks += tickCounter() - t1;
  }
  std::fputs(decoded.messages.c_str(), err);
  if (decoded.fatal) return false;

  if (verbose && decoded.image)
    std::fprintf(err, "%s %d*%d %dbpp\n", path, decoded.image->jpegWidth, decoded.image->jpegHeight,
                 decoded.image->bitmap.bitsPerPixel);

  const uint64_t t3 = tickCounter();
  imageList.add(std::move(decoded.image), static_cast<uint32_t>(loadBuffer.size()));
  sortIniTicks += tickCounter() - t3;
  return true;
}

void RunContext::runOutputPhase() {
  if (verbose) std::fputs("sorting...\n", err);
  if (!imageList.fillWorkingVector()) {
    std::fputs("no file\n", err);
    return;
  }
  imageList.matchAllPairs();
  imageList.buildGroups();
  sortEnd = tickCounter();
  std::fprintf(err, "\tsort:     %10.4f sec.\n", ticksToSeconds(sortEnd - loadEnd));
  if (verbose) std::fputs("outputs...\n", err);

  const auto& result = imageList.workingVector;
  if (rewriteTimestamps) {
    TimestampSequence sequence(*this);
    stampFiles(result, sequence);
  } else if (printAll) {
    printAllNames(result, *this);
  } else if (notSameDir) {
    GroupBuffer buffer(*this);
    printNotSameDirNames(result, buffer);
  } else if (sameOnly) {
    printSameNames(result, *this);
  } else {
    printNearNames(result, *this);
  }

  const uint64_t now = tickCounter();
  std::fprintf(err, "\toutput:   %10.4f sec.\n", ticksToSeconds(now - sortEnd));
  std::fprintf(err, "\tTOTAL:    %10.4f sec.\n", ticksToSeconds(now - runStart));
}

}  // namespace vesko
