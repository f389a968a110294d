#include "app/reference_files.h"

#include <cstdint>
#include <functional>
#include <string_view>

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

uint64_t hashOf(const FileKey& k) {
  if (!k.numbered) return std::hash<std::string_view>()(k.path);
  // File numbers run in sequence: every bit is mixed into the low ones,
  // which pick the slot.
  uint64_t h = k.device * 0x9E3779B97F4A7C15ull + k.fileNo;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

// The files' keys by first place: an open-addressing table of places, so
// that a run of a million files costs no allocation per file.
class FirstPlaces {
 public:
  explicit FirstPlaces(const std::vector<FileKey>& keys) : keys_(keys) {
    size_t size = 16;
    while (size < 2 * keys.size()) size *= 2;
    slots_.assign(size, kNone);
  }
  // The slot of the key at `place`: the first place added with that key, or
  // kNone.
  size_t& slotOf(size_t place) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hashOf(keys_[place]) & mask;; at = (at + 1) & mask) {
      size_t& slot = slots_[at];
      if (slot == kNone || keys_[slot] == keys_[place]) return slot;
    }
  }
  static constexpr size_t kNone = static_cast<size_t>(-1);

 private:
  const std::vector<FileKey>& keys_;
  std::vector<size_t> slots_;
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
  for (size_t k = 0; k < files.size(); ++k) keys.push_back(keyOf(files[k].path, found[k]));
  // The first place of each file that some --ref names.
  FirstPlaces referenced(keys);
  for (size_t k = 0; k < files.size(); ++k) {
    if (!files[k].reference) continue;
    size_t& first = referenced.slotOf(k);
    if (first == FirstPlaces::kNone) first = k;
  }
  std::vector<RunFile> kept;
  kept.reserve(files.size());
  identities.found.reserve(files.size());
  std::vector<char> placed(files.size());  // by first place
  for (size_t k = 0; k < files.size(); ++k) {
    const size_t first = referenced.slotOf(k);
    if (first == FirstPlaces::kNone) {
      kept.push_back(files[k]);
      identities.found.push_back(found[k]);
      continue;
    }
    if (placed[first]) continue;
    placed[first] = 1;
    kept.push_back({files[k].path, true});
    identities.found.push_back(found[k]);
  }
  return kept;
}

}  // namespace vesko
