/*
 * Takes a checked folder and the run's result order and turns them into a report on disk.
 * prepareReportDir decides whether the folder may be used and comes first, since writeReport makes
 * only the sub-folders t and d. The worker threads then fill one facts slot per listed picture and
 * write its thumbnail. From those slots the data files are built, and the page files and the
 * marker follow. Clearing out leftovers comes last, so a run that fails to write removes nothing.
 */
#include "report/report_writer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>

#include "image/jpeg_loader.h"
#include "platform/dir_make.h"
#include "platform/dir_search.h"
#include "platform/file_identity.h"
#include "platform/file_open.h"
#include "platform/path_split.h"
#include "platform/workers.h"
#include "report/page_files.h"
#include "report/thumbnail.h"

namespace vesko {

namespace {

std::string joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return isDirectorySeparator(dir.back()) ? dir + name : dir + "/" + name;
}

// Even an empty file is created, without passing a possibly null pointer to fwrite.
bool writeWhole(const std::string& path, const void* bytes, size_t size) {
  FILE* f = std::fopen(nativePath(path.c_str()).c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = size == 0 || std::fwrite(bytes, 1, size, f) == size;
  // fclose stands first in the condition so that the file is closed after a short write too. Its
  // result counts because buffered bytes may fail to reach the disk only then.
  return std::fclose(f) == 0 && written;
}

bool writeWhole(const std::string& path, const std::string& text) {
  return writeWhole(path, text.data(), text.size());
}

// Anything at the path that is neither missing nor a directory, such as a plain file, gives false.
bool ensureDirectory(const std::string& path) {
  const PathKind kind = pathKind(path.c_str());
  if (kind == PathKind::directory) return true;
  return kind == PathKind::missing && makeDirectory(path.c_str());
}

// The names a report writes into its sub-folders: thumbnails "NNNNNN.jpg"
// in t/, data files "index.js" and "cNNNNN.js" in d/.
bool isReportFileName(std::string_view name, std::string_view stemStart, size_t digits,
                      std::string_view extension) {
  // The exact length is checked first, which keeps every index and substr below in range.
  // "c00012.js" passes for stem "c" and 5 digits: 1 + 5 + 3 = 9 characters.
  if (name.size() != stemStart.size() + digits + extension.size()) return false;
  if (name.substr(0, stemStart.size()) != stemStart) return false;
  for (size_t i = 0; i < digits; ++i) {
    const char c = name[stemStart.size() + i];
    if (c < '0' || c > '9') return false;
  }
  return name.substr(stemStart.size() + digits) == extension;
}

// Removes what an earlier report wrote into `sub` and this one does not
// write again.
void removeStale(const std::string& dir, const char* sub, const std::set<std::string>& kept) {
  const std::string folder = joined(dir, sub);
  // The kept names carry their sub-folder, as in "t/000001.jpg", while the listing gives bare
  // names, so the prefix is needed for the lookup.
  const std::string prefix = std::string(sub) + "/";
  for (const DirEntry& entry : listDirectory(folder, [](std::string_view name) {
         return isReportFileName(name, "", 6, ".jpg") || isReportFileName(name, "c", 5, ".js") ||
                name == "index.js";
       })) {
    if (entry.isDirectory || kept.count(prefix + entry.name) != 0) continue;
    removeFile(joined(folder, entry.name).c_str());
  }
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
  const PathKind kind = pathKind(dir.c_str());
  if (kind == PathKind::missing) {
    if (makeDirectory(dir.c_str())) return true;
    std::fprintf(err, "ERROR: --html: cannot create the folder %s\n", dir.c_str());
    return false;
  }
  if (kind == PathKind::directory) {
    // The marker alone is enough, whatever else the folder holds. Without it one entry of any name
    // is enough to refuse the folder, and a path that is no directory falls through to the same
    // error.
    if (pathKind(joined(dir, kReportMarker).c_str()) != PathKind::missing) return true;
    if (listDirectory(dir, [](std::string_view) { return true; }).empty()) return true;
  }
  std::fprintf(err,
               "ERROR: --html: %s is not a report folder (no %s in it); give a new or empty "
               "folder\n",
               dir.c_str(), kReportMarker);
  return false;
}

bool writeReport(const std::vector<ImageSignature*>& resultOrder, const ReportSettings& settings,
                 FILE* err) {
  const std::string& dir = settings.dir;
  if (!ensureDirectory(joined(dir, "t")) || !ensureDirectory(joined(dir, "d"))) {
    std::fprintf(err, "ERROR: --html: cannot create the folders of %s\n", dir.c_str());
    return false;
  }
  ReportInput input;
  input.resultOrder = &resultOrder;
  input.keep = settings.keep;
  input.quarantineDir = settings.quarantineDir;
  input.unloaded = settings.unloaded;
  input.reportId = newReportId();
  // The whole result order is searched, so a reference file counts even when the listing leaves it
  // out.
  for (const ImageSignature* p : resultOrder)
    if (p->isReference) input.references = true;
  const std::vector<size_t> positions = listedPositions(resultOrder, settings.listing);
  // The slots get their final number before the threads start. Each worker writes only to the slot
  // of the index it drew, so no lock is needed, but the vector must not grow meanwhile.
  input.listed.resize(positions.size());
  const std::string currentDir = currentDirectory();

  // Each listed file is read and decoded again: the pictures' pixels are
  // gone once their signatures are built.
  std::atomic<size_t> next{0};
  std::atomic<bool> writeFailed{false};
  runOnWorkers(workerCount(settings.workers), [&](unsigned) {
    // These buffers belong to one worker and are reused from picture to picture.
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> jpeg;
    // The atomic counter hands out each index once. With three pictures, draws of 0, 1 and 2 do
    // work, and a worker that draws 3 or more stops.
    for (size_t k = next++; k < positions.size(); k = next++) {
      ListedFacts& facts = input.listed[k];
      const ImageSignature& p = *resultOrder[positions[k]];
      facts.position = positions[k];
      facts.fileUrl = fileUrlOf(p.path, currentDir);
      FileIdentity identity;
      // When the file's identity can't be had, hasWriteTime stays false and the picture is still
      // listed.
      if (regularFileIdentity(p.path.c_str(), identity)) {
        facts.hasWriteTime = true;
        // Rounds down to whole seconds before 1970 too, where plain division would round towards
        // zero: -1 ns gives -1, and -1500000000 ns gives -2.
        facts.writeTimeSeconds = identity.writeTimeNs >= 0
                                     ? identity.writeTimeNs / 1000000000
                                     : -((-identity.writeTimeNs + 999999999) / 1000000000);
      }
      int width = 0, height = 0;
      const KeptThumbnail* kept = nullptr;
      // The map is keyed by record address, so it must have been filled from the same records as
      // resultOrder. The workers only read it.
      if (settings.kept != nullptr) {
        const auto found = settings.kept->find(&p);
        if (found != settings.kept->end()) kept = &found->second;
      }
      // A kept thumbnail is written as it is, without a copy.
      const std::vector<uint8_t>* thumbnail = &jpeg;
      // A file that can't be read or decoded is no error here: its slot keeps the position and URL
      // with an empty thumbnail name.
      if (kept != nullptr) {
        thumbnail = &kept->jpeg;
        width = kept->width;
        height = kept->height;
      } else if (!readFileInto(p.path.c_str(), buffer) ||
          !makeThumbnail(buffer.data(), buffer.size(), p.jpegWidth, p.jpegHeight,
                         kThumbnailSide, kThumbnailQuality, jpeg, width, height))
        continue;
      char name[32];
      // Numbered by place in the listing, not in the result order, so no two workers write the
      // same file. The first listed picture, k = 0, gets "t/000001.jpg".
      std::snprintf(name, sizeof name, "t/%06u.jpg", static_cast<unsigned>(k + 1));
      if (!writeWhole(joined(dir, name), thumbnail->data(), thumbnail->size())) {
        writeFailed = true;
        continue;
      }
      // Set only after the write succeeded, so the data never names a thumbnail that wasn't
      // written.
      facts.thumbnail = name;
      facts.thumbWidth = width;
      facts.thumbHeight = height;
    }
  });
  if (writeFailed) {
    std::fprintf(err, "ERROR: --html: cannot write the thumbnails into %s\n", dir.c_str());
    return false;
  }

  std::set<std::string> written;
  for (const ListedFacts& facts : input.listed)
    if (!facts.thumbnail.empty()) written.insert(facts.thumbnail);
  bool ok = true;
  for (const DataFile& file : reportDataFiles(input)) {
    // After the first failure ok stays false and the remaining writes are skipped.
    ok = ok && writeWhole(joined(dir, file.name), file.text);
    written.insert(file.name);
  }
  for (size_t i = 0; i < kPageFileCount; ++i)
    ok = ok && writeWhole(joined(dir, kPageFiles[i].name), kPageFiles[i].bytes, kPageFiles[i].size);
  // Written after all other files succeeded, so in a new folder the marker appears only with a
  // full report.
  ok = ok && writeWhole(joined(dir, kReportMarker), std::string("vesko report\n"));
  if (!ok) {
    std::fprintf(err, "ERROR: --html: cannot write the report into %s\n", dir.c_str());
    return false;
  }
  // If the last report had ten thumbnails and this one has seven, t/000008.jpg to t/000010.jpg go
  // here.
  removeStale(dir, "t", written);
  removeStale(dir, "d", written);
  return true;
}

}  // namespace vesko
