#include "report/report_writer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>

#include "image/jpeg_loader.h"
#include "platform/dir_make.h"
#include "platform/file_identity.h"
#include "platform/file_open.h"
#include "platform/link_facts.h"
#include "platform/own_folder.h"
#include "platform/path_split.h"
#include "platform/workers.h"
#include "report/leader_facts.h"
#include "report/page_files.h"
#include "report/report_folder.h"
#include "report/thumbnail.h"

namespace vesko {

namespace {

// The name within the report of the k-th listed picture's thumbnail.
std::string thumbnailName(size_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "t/%06u.jpg", static_cast<unsigned>(k + 1));
  return name;
}

// The name within the report of the k-th listed picture's preview.
std::string previewName(size_t k) {
  std::string name = thumbnailName(k);
  name[0] = 'p';
  return name;
}

// Replaces the report's own file `name` of `folder`: the old one is
// removed and a new one made, so that a link put in its place since the
// folder was checked fails the write instead of being written through.
bool replaceFile(const OpenFolder& folder, const std::string& name, const void* bytes, size_t size) {
  return removeFileIn(folder, name.c_str()) && writeNewFile(folder, name.c_str(), bytes, size);
}

bool writeMarker(const OpenFolder& top, const std::set<std::string>& names) {
  const std::string text = reportMarkerText(names);
  return replaceFile(top, kReportMarker, text.data(), text.size());
}

// Opens the sub-folder `name` of the report, made first when it is missing.
// Anything else standing at that name fails it.
bool openReportSubfolder(const OpenFolder& top, const char* name, OpenFolder& folder) {
  if (openSubfolder(top, name, folder)) return true;
  return makeSubfolder(top, name) && openSubfolder(top, name, folder);
}

// The folder's path without the separators that end it: with a trailing
// separator the system would follow a link standing at that path. A root
// ("/", "C:\\") keeps its own.
std::string withoutTrailingSeparators(std::string dir) {
  while (dir.size() > 1 && isDirectorySeparator(dir.back()) &&
         !(kDirectorySeparator == '\\' && dir[dir.size() - 2] == ':'))
    dir.pop_back();
  return dir;
}

// Opens the report's folder and checks what it holds; false, with one line
// on `err`, when it is not a report folder.
bool openCheckedFolder(const std::string& dir, OpenFolder& top, ReportFolderCheck& check,
                       FILE* err) {
  const std::string path = withoutTrailingSeparators(dir);
  if (!openFolder(path.c_str(), top)) {
    const EntryKind kind = entryKindAt(path.c_str());
    check.reason = kind == EntryKind::link ? std::string("it is a link")
                   : kind == EntryKind::directory ? std::string("it cannot be read")
                                                  : std::string("no ") + kReportMarker + " in it";
    check.accepted = false;
  } else {
    check = checkReportFolder(top);
  }
  if (!check.accepted) std::fputs(reportFolderRefusal(dir, check.reason).c_str(), err);
  return check.accepted;
}

// A name for the report's stored choice in the browser: the time it was
// written, so that a new report over the same folder starts afresh.
std::string newReportId() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string id = "r";
  id += std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
  return id;
}

}  // namespace

bool prepareReportDir(const std::string& dir, FILE* err) {
  const std::string path = withoutTrailingSeparators(dir);
  if (entryKindAt(path.c_str()) == EntryKind::missing) {
    if (makeDirectory(path.c_str())) return true;
    std::fprintf(err, "ERROR: --html: cannot create the folder %s\n", dir.c_str());
    return false;
  }
  OpenFolder top;
  ReportFolderCheck check;
  return openCheckedFolder(dir, top, check, err);
}

bool writeReport(const std::vector<ImageSignature*>& resultOrder, const ReportSettings& settings,
                 FILE* err) {
  const std::string& dir = settings.dir;
  // The folder is looked at again: the run may have taken long enough for
  // anything to have been put into it.
  OpenFolder top;
  ReportFolderCheck check;
  if (!openCheckedFolder(dir, top, check, err)) return false;
  const std::vector<size_t> positions = listedPositions(resultOrder, settings.listing);
  // The marker lists what the folder may hold at every moment, so that a
  // run cut short leaves a folder the next run takes again: first what is
  // there and what the page and the thumbnails add, later the data files.
  std::set<std::string> mayHold = check.found;
  for (size_t i = 0; i < kPageFileCount; ++i) mayHold.insert(kPageFiles[i].name);
  mayHold.insert("t/");
  mayHold.insert("d/");
  for (size_t k = 0; k < positions.size(); ++k) mayHold.insert(thumbnailName(k));
  // Previews only for the formats that need them; an earlier report's
  // folder of them is opened to remove what this one does not write again.
  bool anyPreview = false;
  for (size_t k = 0; k < positions.size(); ++k)
    if (wantsPreview(resultOrder[positions[k]]->format)) {
      anyPreview = true;
      mayHold.insert(previewName(k));
    }
  const bool withPreviews = anyPreview || check.found.count("p/") != 0;
  if (withPreviews) mayHold.insert("p/");
  OpenFolder thumbnails, previews, data;
  if (!writeMarker(top, mayHold) || !openReportSubfolder(top, "t", thumbnails) ||
      !openReportSubfolder(top, "d", data) ||
      (withPreviews && !openReportSubfolder(top, "p", previews))) {
    std::fprintf(err, "ERROR: --html: cannot create the folders of %s\n", dir.c_str());
    return false;
  }
  ReportInput input;
  input.resultOrder = &resultOrder;
  input.keep = settings.keep;
  input.quarantineDir = settings.quarantineDir;
  input.unloaded = settings.unloaded;
  input.reportId = newReportId();
  for (const ImageSignature* p : resultOrder)
    if (p->isReference) input.references = true;
  input.listed.resize(positions.size());
  std::vector<CountedFile> counted(positions.size());
  const std::string currentDir = currentDirectory();
  input.madeIn = currentDir;

  // Each listed file is read and decoded again: the pictures' pixels are
  // gone once their signatures are built.
  std::atomic<size_t> next{0};
  std::atomic<bool> writeFailed{false};
  runOnWorkers(workerCount(settings.workers), [&](unsigned) {
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> jpeg;
    for (size_t k = next++; k < positions.size(); k = next++) {
      ListedFacts& facts = input.listed[k];
      const ImageSignature& p = *resultOrder[positions[k]];
      facts.position = positions[k];
      facts.fileUrl = fileUrlOf(p.path, currentDir);
      CountedFile& file = counted[k];
      file.size = p.fileSize;
      bool linkKnown = false;
      if (settings.facts != nullptr) {
        const auto known = settings.facts->find(&p);
        if (known != settings.facts->end()) {
          facts.factsLine = factsLine(known->second);
          linkKnown = known->second.link != Tristate::unknown;
          file.symbolicLink = known->second.link == Tristate::yes;
        }
      }
      if (!linkKnown) file.symbolicLink = linkFactsOf(p.path.c_str()).symbolicLink;
      FileIdentity identity;
      if (regularFileIdentity(p.path.c_str(), identity)) {
        file.size = identity.size;
        file.hasFileNo = identity.hasFileNo;
        file.device = identity.device;
        file.fileNo = identity.fileNo;
        facts.hasWriteTime = true;
        facts.writeTimeSeconds = identity.writeTimeNs >= 0
                                     ? identity.writeTimeNs / 1000000000
                                     : -((-identity.writeTimeNs + 999999999) / 1000000000);
      }
      int width = 0, height = 0;
      const KeptThumbnail* kept = nullptr;
      if (settings.kept != nullptr) {
        const auto found = settings.kept->find(&p);
        if (found != settings.kept->end()) kept = &found->second;
      }
      // A kept thumbnail is written as it is, without a copy.
      const std::vector<uint8_t>* thumbnail = &jpeg;
      bool read = false;
      bool made = true;
      if (kept != nullptr) {
        thumbnail = &kept->jpeg;
        width = kept->width;
        height = kept->height;
      } else {
        read = readFileInto(p.path.c_str(), buffer);
        made = read && makeThumbnailOf(p.path.c_str(), buffer.data(), buffer.size(), p.format,
                                       p.jpegWidth, p.jpegHeight, kThumbnailSide,
                                       kThumbnailQuality, jpeg, width, height);
      }
      if (made) {
        const std::string name = thumbnailName(k);
        if (!replaceFile(thumbnails, name.substr(2), thumbnail->data(), thumbnail->size())) {
          writeFailed = true;
          continue;
        }
        facts.thumbnail = name;
        facts.thumbWidth = width;
        facts.thumbHeight = height;
      }
      if (!wantsPreview(p.format)) continue;
      if (!read && !readFileInto(p.path.c_str(), buffer)) continue;
      if (!makePreviewOf(buffer.data(), buffer.size(), p.format, p.jpegWidth, p.jpegHeight,
                         kPreviewSide, kPreviewQuality, jpeg, width, height))
        continue;
      const std::string name = previewName(k);
      if (!replaceFile(previews, name.substr(2), jpeg.data(), jpeg.size())) {
        writeFailed = true;
        continue;
      }
      facts.preview = name;
      facts.previewWidth = width;
      facts.previewHeight = height;
    }
  });
  if (writeFailed) {
    std::fprintf(err, "ERROR: --html: cannot write the thumbnails into %s\n", dir.c_str());
    return false;
  }

  // The bytes each file counts for, in listing order, and how each stands
  // to its group's first picture.
  const std::vector<Counted> bytes = countedBytesOf(counted);
  for (size_t k = 0; k < bytes.size(); ++k) {
    input.listed[k].countedBytes = bytes[k].bytes;
    input.listed[k].countedAs = bytes[k].as;
  }
  fillLeaderFacts(resultOrder, settings.everyOrientation, input.listed);

  std::set<std::string> written = {"t/", "d/"};
  if (withPreviews) written.insert("p/");
  for (const ListedFacts& facts : input.listed) {
    if (!facts.thumbnail.empty()) written.insert(facts.thumbnail);
    if (!facts.preview.empty()) written.insert(facts.preview);
  }
  const std::vector<DataFile> dataFiles = reportDataFiles(input);
  for (const DataFile& file : dataFiles) mayHold.insert(file.name);
  bool ok = writeMarker(top, mayHold);
  for (const DataFile& file : dataFiles) {
    // Every data file is named "d/...".
    ok = ok && replaceFile(data, file.name.substr(2), file.text.data(), file.text.size());
    written.insert(file.name);
  }
  for (size_t i = 0; i < kPageFileCount; ++i) {
    ok = ok && replaceFile(top, kPageFiles[i].name, kPageFiles[i].bytes, kPageFiles[i].size);
    written.insert(kPageFiles[i].name);
  }
  if (!ok) {
    std::fprintf(err, "ERROR: --html: cannot write the report into %s\n", dir.c_str());
    return false;
  }
  // The files an earlier report wrote and this one did not write again go;
  // the marker then lists what stays.
  for (const std::string& name : check.found) {
    if (written.count(name) != 0 || name.back() == '/') continue;
    const bool inThumbnails = name.compare(0, 2, "t/") == 0;
    const bool inPreviews = name.compare(0, 2, "p/") == 0;
    const bool inData = name.compare(0, 2, "d/") == 0;
    const OpenFolder& folder = inThumbnails ? thumbnails
                               : inPreviews ? previews
                               : inData     ? data
                                            : top;
    const std::string entry = inThumbnails || inPreviews || inData ? name.substr(2) : name;
    if (!removeFileIn(folder, entry.c_str())) written.insert(name);
  }
  if (!writeMarker(top, written)) {
    std::fprintf(err, "ERROR: --html: cannot write the report into %s\n", dir.c_str());
    return false;
  }
  return true;
}

}  // namespace vesko
