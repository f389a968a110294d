#include "app/reference_files.h"

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "platform/file_identity.h"

namespace vesko {

namespace {

// What a file is known by: its device and file number, or its path text
// where the system gives no number (a missing file, for one).
struct FileKey {
  bool numbered = false;
  uint64_t device = 0;
  uint64_t fileNo = 0;
  std::string path;

  bool operator<(const FileKey& o) const {
    return std::tie(numbered, device, fileNo, path) <
           std::tie(o.numbered, o.device, o.fileNo, o.path);
  }
};

FileKey keyOf(const char* path) {
  FileKey key;
  FileIdentity id;
  if (regularFileIdentity(path, id) && id.hasFileNo) {
    key.numbered = true;
    key.device = id.device;
    key.fileNo = id.fileNo;
  } else {
    key.path = path;
  }
  return key;
}

}  // namespace

std::vector<RunFile> referencesOnce(const std::vector<RunFile>& files) {
  bool anyReference = false;
  for (const RunFile& f : files) anyReference = anyReference || f.reference;
  if (!anyReference) return files;

  std::vector<FileKey> keys;
  keys.reserve(files.size());
  std::set<FileKey> referenced;
  for (const RunFile& f : files) {
    keys.push_back(keyOf(f.path));
    if (f.reference) referenced.insert(keys.back());
  }
  std::vector<RunFile> kept;
  kept.reserve(files.size());
  std::set<FileKey> placed;
  for (size_t k = 0; k < files.size(); ++k) {
    if (!referenced.count(keys[k])) {
      kept.push_back(files[k]);
      continue;
    }
    if (!placed.insert(keys[k]).second) continue;
    kept.push_back({files[k].path, true});
  }
  return kept;
}

}  // namespace vesko
