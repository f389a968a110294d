// The run driver: option pass, load pass, output phase and timing report.
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/run_context.h"
#include "app/load_pipeline.h"
#include "output/listings.h"
#include "output/timestamps.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_times.h"

namespace vesko {

int RunContext::run(int argc, char** argv) {
  if (argc < 2) return printUsage();
  runStart = tickCounter();

  // "--" ends the options: every argument after it is a file, even one
  // beginning with '-'.
  int optionsEnd = argc;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--") == 0) {
      optionsEnd = i;
      break;
    }
  for (int i = 1; i < optionsEnd; ++i) {
    if (argv[i][0] != '-') continue;
    const int result = applyOption(argv[i]);
    if (result != 0) return result == kOptionsDone ? 0 : 1;
  }
  if (storePrune && storeFile.empty()) {
    std::fputs("ERROR: --db-prune needs --db=FILE\n", out);
    return 1;
  }

  if (verbose) std::fputs("images loading...\n", err);
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i)
    if (i > optionsEnd || (i < optionsEnd && argv[i][0] != '-')) paths.push_back(argv[i]);
  if (!storeFile.empty()) openStore(paths);
  if (!verbose && isTerminal(err)) progress.enable(err, terminalColumns(err));
  filesToLoad = paths.size();
  if (!rewriteTimestamps) printListingHead(listingOutput());
  // Every file is committed: one that fails to load is passed over.
  const auto commit = [this](LoadedFile& file) { return commitLoaded(file); };
  if (store.active())
    store.load(paths, workers, loadBuffer, commit, loadLimits);
  else
    loadInOrder(paths, workers, useScaledDecode != 0, loadBuffer, commit, loadLimits, {}, nullptr,
                allOrientations != 0);

  progress.erase();
  // The store is written while the pictures are matched.
  store.startWrite();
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

bool RunContext::commitLoaded(LoadedFile& file) {
  fileLoadTicks += file.readTicks;
  if (file.readOk) jpegDecTicks += file.decodeTicks;
  // libjpeg's lines, then the verdict on a file that could not be read or
  // that libjpeg gave up on; either is passed over with a record of its own.
  if (!file.messages.empty()) progress.erase();
  std::fputs(file.messages.c_str(), err);
  if (!file.readOk || file.fatal) printLoadError(listingOutput(), file.path);

  if (verbose && file.hasImage)
    std::fprintf(err, "%s %d*%d %dbpp\n", file.path, file.jpegWidth, file.jpegHeight,
                 file.bitsPerPixel);

  // Adding a picture costs its signature computation, done while loading,
  // and the insertion into the list.
  const uint64_t t3 = tickCounter();
  imageList.addRecord(file.record.get());
  sortIniTicks += file.signatureTicks + (tickCounter() - t3);
  file.record.reset();  // the list now holds the only reference
  progress.loading(++filesLoaded, filesToLoad, ticksToSeconds(tickCounter() - runStart));
  return true;
}

void RunContext::openStore(const std::vector<const char*>& paths) {
  // Reading the store is the stored files' load: its time counts as theirs.
  const uint64_t t0 = tickCounter();
  if (store.open(storeFile.c_str(), {useScaledDecode != 0, allOrientations != 0, storePrune != 0,
                  rewriteTimestamps != 0},
                 err))
    store.lookUp(paths, workers);
  fileLoadTicks += tickCounter() - t0;
}

void RunContext::runOutputPhase() {
  if (verbose) std::fputs("sorting...\n", err);
  if (!imageList.fillWorkingVector()) {
    store.finishWrite();
    std::fputs("no file\n", err);
    return;
  }
  progress.matching(imageList.workingVector.size());
  imageList.matchAllPairs(workers, allOrientations != 0);
  imageList.buildGroups();
  sortEnd = tickCounter();
  progress.erase();
  std::fprintf(err, "\tsort:     %10.4f sec.\n", ticksToSeconds(sortEnd - loadEnd));
  if (verbose) std::fputs("outputs...\n", err);

  const auto& result = imageList.workingVector;
  const ListingOutput output = listingOutput();
  if (rewriteTimestamps) {
    TimestampSequence sequence(currentFileTime(), imageList.recordCount());
    store.beforeRedating();
    stampFiles(result, sequence);
    store.afterRedating();
  } else if (printAll) {
    printAllNames(result, output);
  } else if (notSameDir) {
    GroupBuffer buffer(output);
    printNotSameDirNames(result, buffer);
  } else if (sameOnly) {
    printSameNames(result, output);
  } else {
    printNearNames(result, output);
  }

  store.finishWrite();
  const uint64_t now = tickCounter();
  std::fprintf(err, "\toutput:   %10.4f sec.\n", ticksToSeconds(now - sortEnd));
  std::fprintf(err, "\tTOTAL:    %10.4f sec.\n", ticksToSeconds(now - runStart));
}

}  // namespace vesko
