#pragma once
// The review report: a folder holding index.html, the page's style and
// script, a thumbnail of every listed picture, the data the page reads and
// a marker that lists what the report wrote.
#include <cstdio>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "args/own_folders.h"
#include "keep/keep_plan.h"
#include "report/report_data.h"
#include "report/thumbnail.h"
#include "signature/image_signature.h"

namespace vesko {

// Files of this size or more get their thumbnail while they load, from the
// picture decoded for the signature: reading and decoding them again would
// cost more than encoding a thumbnail of every one, listed or not. Smaller
// files are read again for the listed pictures only.
inline constexpr uint64_t kThumbnailWhileLoadingFrom = 64 << 10;
// The most bytes of thumbnails kept from the load; files beyond are read
// again.
inline constexpr uint64_t kKeptThumbnailBytes = uint64_t{256} << 20;

// Thumbnails kept from the load, by record.
using KeptThumbnails = std::unordered_map<const ImageSignature*, KeptThumbnail>;

struct ReportSettings {
  std::string dir;
  ReportListing listing = ReportListing::near;
  const KeepPlan* keep = nullptr;  // null without a keeper choice
  std::string quarantineDir = "vesko-quarantine";
  unsigned workers = 0;            // as RunContext::workers
  std::vector<std::string> unloaded;
  const KeptThumbnails* kept = nullptr;  // null: every thumbnail is made afresh
  // Each picture's facts, shown on its card; null or a picture not in it:
  // none shown.
  const std::unordered_map<const ImageSignature*, PictureFacts>* facts = nullptr;
  // The run compared pictures in every orientation (-r): each picture's
  // orientation to its group's first picture is found.
  bool everyOrientation = false;
};

// Makes sure the report can go into `dir` before any work is done: a
// missing folder is created (its parent must exist), an empty one is taken,
// and so is one that holds nothing but what an earlier report wrote there
// (report/report_folder.h). Anything else (a link, at any depth; a file or
// folder the marker does not list), and a folder that cannot be created,
// gets one line on `err` and false; nothing is touched then.
bool prepareReportDir(const std::string& dir, FILE* err);

// Writes the report of the listed pictures into the prepared folder, after
// looking at it again as prepareReportDir does: the thumbnails on the worker
// threads (those kept from the load written out, each other file read and
// decoded again at a reduced scale) and, for a format browsers cannot show,
// a preview in p/ (decoded again in full), then the data and the page files. Each
// file is made new after the earlier report's file of its name is removed,
// never through a link; the files an earlier report wrote that this one does
// not write again are removed, and the marker lists what is there at every
// moment. False, with one line on `err`, when the folder is refused or a
// file cannot be written.
bool writeReport(const std::vector<ImageSignature*>& resultOrder, const ReportSettings& settings,
                 FILE* err);

}  // namespace vesko
