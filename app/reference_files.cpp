#include "app/reference_files.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace vesko {

namespace {

// What a file is known by: its device and file number, or its path text
// where the system gives no number (a missing file, for one).
struct FileKey {
  bool numbered = false;
  uint64_t device = 0;
  uint64_t fileNo = 0;
  std::string_view path;

  bool operator==(const FileKey& o) const {
    return numbered == o.numbered && device == o.device && fileNo == o.fileNo && path == o.path;
  }
};

struct FileKeyHash {
  size_t operator()(const FileKey& k) const {
    if (!k.numbered) return std::hash<std::string_view>()(k.path);
    return static_cast<size_t>((k.device * 0x9E3779B97F4A7C15ull) ^ k.fileNo);
  }
};

FileKey keyOf(const char* path, const PathIdentity& found) {
  FileKey key;
  if (found.identified && found.identity.hasFileNo) {
    key.numbered = true;
    key.device = found.identity.device;
    key.fileNo = found.identity.fileNo;
  } else {
    key.path = path;
  }
  return key;
}

}  // namespace

std::vector<RunFile> referencesOnce(const std::vector<RunFile>& files, unsigned workers,
                                    PathIdentities& identities) {
  identities = PathIdentities{};
  bool anyReference = false;
  for (const RunFile& f : files) anyReference = anyReference || f.reference;
  if (!anyReference) return files;

  std::vector<const char*> paths;
  paths.reserve(files.size());
  for (const RunFile& f : files) paths.push_back(f.path);
  PathIdentities looked = lookUpIdentities(paths, workers);
  const std::vector<PathIdentity>& found = looked.found;
  identities.startNs = looked.startNs;

  std::vector<FileKey> keys;
  keys.reserve(files.size());
  std::unordered_set<FileKey, FileKeyHash> referenced;
  referenced.reserve(files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    keys.push_back(keyOf(files[k].path, found[k]));
    if (files[k].reference) referenced.insert(keys.back());
  }
  std::vector<RunFile> kept;
  kept.reserve(files.size());
  identities.found.reserve(files.size());
  std::unordered_set<FileKey, FileKeyHash> placed;
  placed.reserve(referenced.size());
  for (size_t k = 0; k < files.size(); ++k) {
    if (!referenced.count(keys[k])) {
      kept.push_back(files[k]);
      identities.found.push_back(found[k]);
      continue;
    }
    if (!placed.insert(keys[k]).second) continue;
    kept.push_back({files[k].path, true});
    identities.found.push_back(found[k]);
  }
  return kept;
}

}  // namespace vesko
