// The run driver: option pass, load pass, output phase and timing report.
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "app/run_context.h"
#include "load/ordered_loader.h"
#include "app/file_system_facts.h"
#include "app/reference_files.h"
#include "app/recompression_pass.h"
#include "args/reference_args.h"
#include "output/listings.h"
#include "output/quoting.h"
#include "output/reference_groups.h"
#include "output/timestamps.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_times.h"
#include "platform/path_split.h"
#include "report/report_writer.h"

namespace vesko {

namespace {

// The report's thumbnail of a file made from its picture as it loads.
bool thumbnailWhileLoading(const void*, const PixelImage& bitmap, const uint8_t* bytes,
                           size_t byteCount, std::vector<uint8_t>& jpeg, int& width,
                           int& height) {
  return thumbnailOfBitmap(bitmap, bytes, byteCount, kThumbnailSide, kThumbnailQuality, jpeg,
                           width, height);
}

}  // namespace

int nearOrSameCount(const std::vector<ImageSignature*>& records) {
  int count = 0;
  for (const ImageSignature* s : records)
    if (s->subGroupNo != 0 || s->memberNo != 0) ++count;
  return count;
}

int RunContext::run(int argc, char** argv) {
  if (argc < 2) {
    printUsage();
    return 1;
  }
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
    const OptionOutcome outcome = applyOption(argv[i]);
    if (outcome != OptionOutcome::goOn) return outcome == OptionOutcome::endWithStatus0 ? 0 : 1;
  }
  if (storePrune && storeFile.empty()) {
    std::fputs("ERROR: --db-prune needs --db=FILE\n", err);
    return 1;
  }

  if (checkKeepOptions(keepOptions, rewriteTimestamps != 0, err) != 0) return 1;

  // The report's folder is checked before any work: one the tool did not
  // write is never touched.
  if (!htmlDir.empty() && !prepareReportDir(htmlDir, err)) return 1;

  if (verbose)
    for (const std::string& folder : foldersPassedOver)
      std::fprintf(err, "%s : folder written by vesko, passed over\n",
                   controlsMasked(listedPath(folder)).c_str());
  if (verbose) std::fputs("images loading...\n", err);
  std::vector<RunFile> files;
  for (int i = 1; i < argc; ++i) {
    if (i > optionsEnd || (i < optionsEnd && argv[i][0] != '-'))
      files.push_back({argv[i], false,
                       static_cast<size_t>(i) < foundArguments.size() && foundArguments[i] != 0});
    else if (i < optionsEnd && isReferenceFileOption(argv[i]))
      files.push_back({argv[i] + kReferencePrefix.size(), true});
  }
  PathIdentities identities;  // looked up once, for --ref and the store
  files = referencesOnce(files, workers, identities);
  std::vector<const char*> paths;
  for (const RunFile& f : files) {
    paths.push_back(f.path);
    referenceMarks.push_back(f.reference);
    foundMarks.push_back(f.found);
    if (f.reference) hasReferences = 1;
  }
  if (!storeFile.empty()) openStore(paths, &identities);
  identities = PathIdentities{};  // the store has taken what it needs
  if (!verbose && isTerminal(err)) {
    progress.enable(err, terminalColumns(err));
    if (sameTerminal(out, err)) progress.shareTerminalWith(out);
  }
  filesToLoad = paths.size();
  if (!rewriteTimestamps && htmlDir.empty()) printListingHead(listingOutput());
  // Every file is committed: one that fails to load is passed over.
  const auto commit = [this](LoadedFile& file) { return commitLoaded(file); };
  // A review run keeps the thumbnails of large files from their load.
  DecodedPictureHook thumbnails;
  if (!htmlDir.empty()) thumbnails = {thumbnailWhileLoading, nullptr, kThumbnailWhileLoadingFrom};
  if (store.active())
    store.load(paths, workers, loadBuffer, commit, loadLimits, thumbnails);
  else
    loadInOrder(paths, workers, useScaledDecode != 0, loadBuffer, commit, loadLimits, {}, nullptr,
                allOrientations != 0, thumbnails, formats);

  progress.erase();
  if (verbose && passedOverFiles != 0)
    std::fprintf(err, "%zu files passed over: no picture of the formats asked for\n",
                 passedOverFiles);
  // The store is written while the pictures are matched.
  store.startWrite();
  std::fprintf(err, "\tload      %5d images.\n", static_cast<int>(imageList.recordCount()));
  loadEnd = tickCounter();
  std::fprintf(err, "\tfileLoad: %10.4f sec.\n", ticksToSeconds(fileLoadTicks));
  std::fprintf(err, "\tjpeg-dec: %10.4f sec.\n", ticksToSeconds(jpegDecTicks));
  std::fprintf(err, "\tsort-ini: %10.4f sec.\n", ticksToSeconds(sortIniTicks));

  runOutputPhase();

  std::fprintf(err, "\tnear|same %5d images.\n", nearOrSameCount(imageList.workingVector));
  return outputFailed ? 1 : 0;
}

bool RunContext::commitLoaded(LoadedFile& file) {
  fileLoadTicks += file.readTicks;
  if (file.readOk) jpegDecTicks += file.decodeTicks;
  // libjpeg's lines, then the verdict on a file that could not be read or
  // that libjpeg gave up on; either is passed over with a record of its own.
  if (!file.messages.empty()) progress.erase();
  std::fputs(file.messages.c_str(), err);
  const bool reference = filesLoaded < referenceMarks.size() && referenceMarks[filesLoaded];
  // With --formats, bytes of a format not asked for are no picture: a file
  // the search found is passed over, one named is a load error.
  const bool otherFormat = formatsGiven && file.readOk && !file.fatal && !file.formatRead;
  if (otherFormat && filesLoaded < foundMarks.size() && foundMarks[filesLoaded]) {
    ++passedOverFiles;
    // The store may still write its entry from the record: it stays alive.
    passedOverRecords.push_back(std::move(file.record));
    progress.loading(++filesLoaded, filesToLoad, ticksToSeconds(tickCounter() - runStart));
    return true;
  }
  if (!file.readOk || file.fatal || otherFormat) {
    if (htmlDir.empty()) {
      progress.beforeWriting(out);
      printLoadError(listingOutput(), file.path, reference);
      progress.afterWriting(out);
    } else {
      unloadedPaths.push_back(file.path);
    }
  }

  if (verbose && file.hasImage)
    std::fprintf(err, "%s %d*%d %dbpp\n", listedPath(file.path).c_str(), file.jpegWidth,
                 file.jpegHeight, file.bitsPerPixel);

  // Adding a picture costs its signature computation, done while loading,
  // and the insertion into the list.
  file.record->isReference = reference;
  // The facts of a picture that loaded, for the outputs that show or use
  // them; a load error has none.
  if (keepsFacts() && file.readOk && !file.fatal && !otherFormat)
    pictureFacts[file.record.get()] = std::move(file.facts);
  const uint64_t t3 = tickCounter();
  if (store.active()) placeOfRecord.push_back(static_cast<uint32_t>(filesLoaded));
  imageList.addRecord(file.record.get());
  if (!file.thumbnail.empty() && keptThumbnailBytes + file.thumbnail.size() <= kKeptThumbnailBytes) {
    keptThumbnailBytes += file.thumbnail.size();
    keptThumbnails[file.record.get()] = {std::move(file.thumbnail), file.thumbnailWidth,
                                         file.thumbnailHeight};
  }
  sortIniTicks += file.signatureTicks + (tickCounter() - t3);
  file.record.reset();  // the list now holds the only reference
  progress.loading(++filesLoaded, filesToLoad, ticksToSeconds(tickCounter() - runStart));
  return true;
}

void RunContext::openStore(const std::vector<const char*>& paths,
                           const PathIdentities* identities) {
  // Reading the store is the stored files' load: its time counts as theirs.
  const uint64_t t0 = tickCounter();
  if (store.open(storeFile.c_str(), {useScaledDecode != 0, allOrientations != 0, storePrune != 0,
                  rewriteTimestamps != 0, verbose != 0, formats, keepsFacts()},
                 err))
    store.lookUp(paths, workers, identities);
  fileLoadTicks += tickCounter() - t0;
}

void RunContext::runOutputPhase() {
  if (verbose) std::fputs("sorting...\n", err);
  if (!imageList.fillWorkingVector()) {
    store.finishWrite();
    std::fputs("no file\n", err);
    if (!htmlDir.empty()) writeHtmlReport(imageList.workingVector);
    return;
  }
  progress.matching(imageList.workingVector.size());
  if (store.active() && placeOfRecord.size() == imageList.recordCount()) {
    // The pairs of files the store holds as they were measured together are
    // taken from it; the pass's pairs go back to it, but from a run with
    // reference files, which never compares two of them.
    std::vector<size_t> places;
    places.reserve(imageList.workingVector.size());
    for (const ImageSignature* r : imageList.workingVector)
      places.push_back(placeOfRecord[r->loadSeq]);
    std::vector<uint32_t>().swap(placeOfRecord);
    const EarlierPairs earlier = store.earlierPairs(places);
    PassPairs found;
    imageList.matchAllPairs(workers, allOrientations != 0, &earlier,
                            hasReferences ? nullptr : &found);
    if (!hasReferences) store.startPairsWrite(std::move(places), std::move(found));
  } else {
    imageList.matchAllPairs(workers, allOrientations != 0);
  }
  imageList.buildGroups();
  sortEnd = tickCounter();
  progress.erase();
  std::fprintf(err, "\tsort:     %10.4f sec.\n", ticksToSeconds(sortEnd - loadEnd));
  if (verbose) std::fputs("outputs...\n", err);

  // With reference files, a group of reference files alone is not listed.
  const std::vector<ImageSignature*> shown =
      hasReferences ? groupsWithNewFiles(imageList.workingVector) : std::vector<ImageSignature*>{};
  const auto& result = hasReferences ? shown : imageList.workingVector;
  if (keepsFacts()) addFileSystemFacts(result, printAll != 0, pictureFacts, workers);
  ListingOutput output = listingOutput();
  BatchSources sources;  // copy and move lines name each file once
  output.sources = &sources;
  std::unordered_map<const ImageSignature*, KeepMark> marks;
  std::vector<KeepCandidate> candidates;
  KeepPlan plan;
  // The check reads the files again, so it runs only for the pictures
  // that have a copy, and only when a keep rule uses its verdict.
  if (recompressionCheckWanted(keepOptions.given, keepOptions.rules))
    checkSubGroupMembers(result, pictureFacts, workers);
  if (keepOptions.given) {
    candidates = gatherKeepCandidates(result, keepOptions.wholeGroups, pictureFacts);
    plan = planKeepers(result, candidates, keepOptions);
    marks = keepMarks(result, candidates, plan, keepOptions.wholeGroups);
    output.keepMarks = &marks;
  }
  if (!htmlDir.empty()) {
    // A review run only looks: no listing, nothing re-dated.
    writeHtmlReport(result, keepOptions.given ? &plan : nullptr);
  } else if (keepOptions.quarantine) {
    printQuarantine(candidates, plan, keepOptions, out, err);
  } else if (rewriteTimestamps) {
    TimestampSequence sequence(currentFileTime(), imageList.recordCount());
    store.beforeRedating();
    stampFiles(imageList.workingVector, sequence, verbose ? err : nullptr);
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

void RunContext::writeHtmlReport(const std::vector<ImageSignature*>& result,
                                 const KeepPlan* plan) {
  ReportSettings settings;
  settings.dir = htmlDir;
  settings.listing = printAll     ? ReportListing::all
                     : notSameDir ? ReportListing::notSameDirectory
                     : sameOnly   ? ReportListing::same
                                  : ReportListing::near;
  settings.workers = workers;
  settings.unloaded = unloadedPaths;
  settings.kept = &keptThumbnails;
  settings.keep = plan;
  settings.facts = &pictureFacts;
  settings.everyOrientation = allOrientations != 0;
  settings.quarantineDir = keepOptions.dir;
  if (!writeReport(result, settings, err)) {
    outputFailed = 1;
    return;
  }
  // Where to open it, the folder named as it was given.
  std::fprintf(err, "report written to %s%sindex.html\n", controlsMasked(htmlDir).c_str(),
               isDirectorySeparator(htmlDir.back()) ? "" : "/");
}

}  // namespace vesko
