#include "store/store_session.h"

#include <atomic>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/file_times.h"
#include "platform/workers.h"
#include "store/record_codec.h"

namespace vesko {

namespace {

bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.size == b.size && a.writeTimeNs == b.writeTimeNs && a.device == b.device &&
         a.hasFileNo == b.hasFileNo && (!a.hasFileNo || a.fileNo == b.fileNo);
}

// The same file, whatever its time.
bool sameFileAndSize(const FileIdentity& a, const FileIdentity& b) {
  return a.size == b.size && a.device == b.device && a.hasFileNo == b.hasFileNo &&
         (!a.hasFileNo || a.fileNo == b.fileNo);
}

// The current time in nanoseconds since 1970.
int64_t nowNs() {
  const UnixTime t = fileTimeToUnixTime(currentFileTime());
  return t.seconds * 1000000000 + t.nanoseconds;
}

constexpr size_t kIdentityChunk = 64;  // paths a thread looks up at a time

}  // namespace

std::string storeKey(const char* path) {
  std::string key = path;
  for (char& c : key)
    if (c == '\\') c = '/';
  return key;
}

bool StoreSession::open(const char* file, const Settings& settings, FILE* err) {
  file_ = file;
  settings_ = settings;
  err_ = err;
  store_ = std::make_unique<SignatureStore>();
  if (store_->open(file)) return true;
  giveUp("not used");
  return false;
}

void StoreSession::giveUp(const char* doing) {
  std::fprintf(err_, "store %s %s: %s\n", file_.c_str(), doing, store_->error().c_str());
  store_.reset();
  for (PathState& s : states_) {
    s.inStore = false;
    s.record.reset();
  }
  storedCount_ = 0;
  loaded_.clear();
}

void StoreSession::lookUp(const std::vector<const char*>& paths, unsigned workers) {
  if (!active()) return;
  paths_ = paths;
  states_.assign(paths.size(), PathState{});
  const int64_t settledBefore = nowNs() - kSettledNs;
  std::atomic<size_t> next{0};
  runOnWorkers(std::min<size_t>(workerCount(workers), paths.size() / kIdentityChunk + 1),
               [&](unsigned) {
                 for (size_t from; (from = next.fetch_add(kIdentityChunk)) < paths.size();)
                   for (size_t i = from; i < std::min(paths.size(), from + kIdentityChunk); ++i) {
                     PathState& s = states_[i];
                     s.identified = regularFileIdentity(paths[i], s.identity);
                     s.settled = s.identified && s.identity.writeTimeNs < settledBefore;
                   }
               });

  // The run's files by key; a path given twice is looked up once.
  std::unordered_map<std::string, size_t> firstOf;
  std::vector<size_t> sameAs(paths.size());
  firstOf.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!states_[i].settled) continue;
    sameAs[i] = firstOf.try_emplace(storeKey(paths[i]), i).first->second;
  }
  const bool read = store_->readAll([&](const StoreEntry& e) {
    if (e.scaled != settings_.scaled || (settings_.withTurned && !e.withTurned)) return;
    const auto found = firstOf.find(std::string(e.path));
    if (found == firstOf.end()) return;
    PathState& s = states_[found->second];
    if (s.inStore || !sameIdentity(s.identity, e.identity)) return;
    SignatureHandle record(new ImageSignature());
    if (!decodeSignature(e.signature.data(), e.signature.size(), *record)) return;
    if (settings_.withTurned && !decodeTurned(e.turned.data(), e.turned.size(), record->turned))
      return;
    s.inStore = true;
    s.record = std::move(record);
    s.messages = e.messages;
    s.hasImage = e.hasImage;
    s.jpegWidth = e.jpegWidth;
    s.jpegHeight = e.jpegHeight;
    s.bitsPerPixel = e.bitsPerPixel;
  });
  if (!read) {
    giveUp("not used");
    return;
  }
  // A path given again shares the first one's entry: each gets a record of
  // its own.
  for (size_t i = 0; i < paths.size(); ++i) {
    PathState& s = states_[i];
    if (s.settled && sameAs[i] != i && states_[sameAs[i]].inStore) {
      const PathState& first = states_[sameAs[i]];
      s.inStore = true;
      auto* copy = new ImageSignature(*first.record);
      copy->refCount = 0;
      s.record = SignatureHandle(copy);
      s.messages = first.messages;
      s.hasImage = first.hasImage;
      s.jpegWidth = first.jpegWidth;
      s.jpegHeight = first.jpegHeight;
      s.bitsPerPixel = first.bitsPerPixel;
    }
    if (s.inStore) ++storedCount_;
  }
}

LoadedFile StoreSession::storedFile(size_t index) {
  PathState& s = states_[index];
  LoadedFile file;
  file.path = paths_[index];
  file.readOk = true;
  file.messages = std::move(s.messages);
  file.hasImage = s.hasImage;
  file.jpegWidth = s.jpegWidth;
  file.jpegHeight = s.jpegHeight;
  file.bitsPerPixel = s.bitsPerPixel;
  file.fileSize = static_cast<uint32_t>(s.identity.size);
  // A record with a picture carries its path, as a decoded one does.
  if (s.hasImage) s.record->path = file.path;
  file.record = std::move(s.record);
  return file;
}

bool StoreSession::load(const std::vector<const char*>& paths, unsigned workers,
                        std::vector<uint8_t>& buffer, const LoadCommit& commit,
                        const LoadLimits& limits) {
  if (!active() || paths.size() != states_.size())
    return loadInOrder(paths, workers, settings_.scaled, buffer, commit, limits, {}, nullptr,
                       settings_.withTurned);  // lookUp was not called, or failed
  std::vector<const char*> toDecode;
  std::vector<size_t> decodeIndex;
  toDecode.reserve(paths.size() - storedCount_);
  decodeIndex.reserve(paths.size() - storedCount_);
  for (size_t i = 0; i < paths.size(); ++i)
    if (!states_[i].inStore) {
      toDecode.push_back(paths[i]);
      decodeIndex.push_back(i);
    }
  // The stored files before `end` that are not committed yet.
  size_t next = 0;
  const auto commitStoredBefore = [&](size_t end) {
    for (; next < end; ++next) {
      LoadedFile file = storedFile(next);
      if (!commit(file)) return false;
    }
    return true;
  };
  size_t decoded = 0;
  const bool done = loadInOrder(
      toDecode, workers, settings_.scaled, buffer,
      [&](LoadedFile& file) {
        const size_t i = decodeIndex[decoded++];
        if (!commitStoredBefore(i)) return false;
        next = i + 1;
        const PathState& s = states_[i];
        if (active() && file.readOk && !file.fatal && s.settled)
          loaded_.push_back(Loaded{i, file.record, file.messages, file.hasImage, file.jpegWidth,
                                   file.jpegHeight, file.bitsPerPixel});
        return commit(file);
      },
      limits, {}, nullptr, settings_.withTurned);
  return done && commitStoredBefore(paths.size());
}

void StoreSession::writeLoaded() {
  if (!active()) return;
  std::string key, signature, turned;
  const bool written = store_->write(
      loaded_.size(),
      [&](size_t k, StoreEntry& e) {
        const Loaded& l = loaded_[k];
        key = storeKey(paths_[l.index]);
        signature = encodeSignature(*l.record);
        turned = settings_.withTurned ? encodeTurned(l.record->turned) : std::string();
        e.path = key;
        e.scaled = settings_.scaled;
        e.identity = states_[l.index].identity;
        e.hasImage = l.hasImage;
        e.jpegWidth = l.jpegWidth;
        e.jpegHeight = l.jpegHeight;
        e.bitsPerPixel = l.bitsPerPixel;
        e.messages = l.messages;
        e.signature = signature;
        e.withTurned = settings_.withTurned;
        e.turned = turned;
      },
      settings_.prune);
  if (!written) {
    giveUp("not written");
    return;
  }
  for (const Loaded& l : loaded_) states_[l.index].inStore = true;
  loaded_.clear();
  loaded_.shrink_to_fit();
}

void StoreSession::beforeRedating() {
  if (!active()) return;
  FileIdentity now;
  for (size_t i = 0; i < states_.size(); ++i) {
    PathState& s = states_[i];
    s.unchanged =
        s.inStore && regularFileIdentity(paths_[i], now) && sameIdentity(now, s.identity);
  }
}

void StoreSession::afterRedating() {
  if (!active()) return;
  std::vector<std::pair<size_t, FileIdentity>> redated;
  FileIdentity now;
  for (size_t i = 0; i < states_.size(); ++i) {
    const PathState& s = states_[i];
    if (s.unchanged && regularFileIdentity(paths_[i], now) && sameFileAndSize(now, s.identity) &&
        now.writeTimeNs != s.identity.writeTimeNs)
      redated.emplace_back(i, now);
  }
  std::string key;
  const bool updated = store_->updateTimes(
      redated.size(),
      [&](size_t k) -> std::string_view {
        key = storeKey(paths_[redated[k].first]);
        return key;
      },
      [&](size_t k) -> const FileIdentity& { return states_[redated[k].first].identity; },
      [&](size_t k) -> const FileIdentity& { return redated[k].second; });
  if (!updated) {
    giveUp("times not updated");
    return;
  }
  for (const auto& [i, identity] : redated) states_[i].identity = identity;
}

}  // namespace vesko
