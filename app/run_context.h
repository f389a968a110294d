#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/keep_options.h"
#include "facts/picture_facts.h"
#include "formats/picture_format.h"
#include "image/image_file.h"
#include "load/ordered_loader.h"
#include "match/image_list.h"
#include "output/listings.h"
#include "output/progress.h"
#include "report/report_writer.h"
#include "signature/image_signature.h"
#include "store/store_session.h"

namespace vesko {

// What applying one option leaves the run to do.
enum class OptionOutcome {
  goOn,            // the option is applied; the run goes on
  endWithStatus1,  // a message was printed (a bad option, or -?'s usage text)
  endWithStatus0,  // --help or --version printed what was asked
};
// The records that grouping put in a sub-group or numbered as a member:
// every picture found near or same as another (the "near|same" line).
int nearOrSameCount(const std::vector<ImageSignature*>& records);

// Most threads --threads may ask for.
inline constexpr unsigned kMaxThreads = 1024;

// The run-wide object: options, timers, the reusable load buffer and the
// image list. Results and the usage text go to `out`, progress and timing to
// `err` (standard output and standard error unless a test redirects them).
struct RunContext {
  std::vector<uint8_t> loadBuffer;  // emptied per file, never shrinks (one-thread load)
  ImageList imageList;
  std::string prefix = "tmp\\img";
  uint8_t printAll = 0;
  uint8_t notSameDir = 0;
  uint8_t verbose = 0;
  uint8_t useScaledDecode = 1;
  uint8_t rewriteTimestamps = 0;
  int32_t batchMode = 0;  // a ListingForm: plain, copy/move batch, cp/mv script, JSON
  int32_t sameOnly = 0;
  // -r: pictures are compared in every orientation, so that turned and
  // mirrored copies match.
  uint8_t allOrientations = 0;
  // --html=DIR: the review report goes into DIR instead of a listing; the
  // files that could not be loaded are kept for it.
  std::string htmlDir;
  std::vector<std::string> unloadedPaths;
  KeptThumbnails keptThumbnails;  // made while loading (report/report_writer.h)
  uint64_t keptThumbnailBytes = 0;
  uint8_t outputFailed = 0;  // the output could not be written: status 1
  uint64_t runStart = 0;
  uint64_t loadEnd = 0;
  uint64_t fileLoadTicks = 0;
  uint64_t jpegDecTicks = 0;
  uint64_t sortIniTicks = 0;
  uint64_t sortEnd = 0;
  // Threads for loading and matching: 0 one per processor the process may
  // use, 1 all on the calling thread (no thread is started); --threads sets
  // it. Results do not depend on it.
  unsigned workers = 0;
  // Memory limits of a load on several threads.
  LoadLimits loadLimits;
  // Set once an option gave the prefix; until then each form has its own
  // default ("tmp\\img" for batch lines, "tmp/img" for scripts).
  uint8_t prefixGiven = 0;
  // The line on a terminal that shows how far the load and the matching
  // are; enabled only when `err` is a terminal and -v is off.
  ProgressLine progress;
  size_t filesToLoad = 0;
  size_t filesLoaded = 0;
  // --ref=NAME: per file in load order, whether it is a reference file;
  // set when any is.
  std::vector<uint8_t> referenceMarks;
  uint8_t hasReferences = 0;
  // --keep, --keep-near and the quarantine script.
  KeepOptions keepOptions;

  // The tool's own folders that the wildcard search passed over (args/
  // expand.h); -v names each on `err` before the load.
  std::vector<std::string> foldersPassedOver;
  // Per argument: 1 when a wildcard search found it (args/expand.h).
  std::vector<uint8_t> foundArguments;

  // --formats=LIST: the formats read (JPEG alone without it), and whether
  // it was given: then the output names each picture's format, a file that
  // a wildcard found and that holds no picture of these formats is passed
  // over without a line (counted in passedOverFiles), and one named
  // directly is a load error.
  FormatSet formats = kJpegOnly;
  uint8_t formatsGiven = 0;
  std::vector<uint8_t> foundMarks;  // per file in load order, from foundArguments
  size_t passedOverFiles = 0;
  std::vector<SignatureHandle> passedOverRecords;  // their records, never listed

  // --db=FILE: the signature store, and --db-prune.
  std::string storeFile;
  uint8_t storePrune = 0;
  StoreSession store;
  // Per record by its loadSeq, its file's place in the load order: the
  // store knows the files by place.
  std::vector<uint32_t> placeOfRecord;

  // --facts: JSON lines carry each picture's facts. The facts are kept, per
  // record, only when some output shows or uses them (--facts, --keep,
  // --html).
  uint8_t showFacts = 0;
  std::unordered_map<const ImageSignature*, PictureFacts> pictureFacts;
  bool keepsFacts() const { return showFacts || keepOptions.given || !htmlDir.empty(); }

  FILE* out = stdout;
  FILE* err = stderr;

  // The driver: argument 0 is skipped. Returns the exit status (0 or 1).
  int run(int argc, char** argv);
  // Applies one argument beginning with '-'.
  OptionOutcome applyOption(const char* text);
  // An option beginning with "--": --help, --version, --threads=N and the
  // options of the later features; --ref=NAME is taken (the driver gathers
  // the reference files); anything else is unknown.
  OptionOutcome applyLongOption(const char* text);
  // --threads=N sets `workers`; anything but a number from 1 to kMaxThreads
  // is one line on `err` and the end of the run with status 1.
  OptionOutcome applyThreadsOption(const char* text);
  // --formats=LIST sets `formats` (formats/format_list.h); a bad list is
  // one line on `err` and the end of the run with status 1.
  OptionOutcome applyFormatsOption(const char* text);
  // Prints the usage text on `out`.
  void printUsage();
  // Prints what one loaded file reports, adds its timings and inserts its
  // record; called in command-line order. A file that could not be read or
  // decoded is a load error and still inserts its (empty) record. Always
  // true: no file ends the load pass.
  bool commitLoaded(LoadedFile& file);
  void runOutputPhase();
  // Writes the review page of the listed pictures of `result` (result
  // order); `plan`, when given, is the keeper choice made over `result`.
  void writeHtmlReport(const std::vector<ImageSignature*>& result, const KeepPlan* plan = nullptr);
  // Opens the store of --db and looks up the run's paths in it; a store
  // that fails prints its line and leaves the run without it.
  // `identities`: the paths' identities when they were looked up already
  // (one for each path), or none.
  void openStore(const std::vector<const char*>& paths, const PathIdentities* identities);

  // The streams and batch form the listings write with. A quarantine
  // script takes the place of the listing: the lines of files that could not
  // be loaded then go to `err`, leaving the script as it is.
  ListingOutput listingOutput() const {
    if (keepOptions.quarantine) return {err, err, kPlainLines, prefix};
    const bool script = batchMode == kCopyScript || batchMode == kMoveScript;
    ListingOutput output{out, err, batchMode,
                         script && !prefixGiven ? std::string("tmp/img") : prefix,
                         hasReferences != 0};
    output.nameFormats = formatsGiven != 0;
    if (showFacts || keepOptions.given) output.facts = &pictureFacts;
    return output;
  }
};

}  // namespace vesko
