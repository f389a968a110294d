#include "store/store_session.h"

#include "platform/path_split.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <system_error>
#include <string_view>
#include <utility>

#include "platform/file_times.h"
#include "formats/format_list.h"
#include "platform/workers.h"
#include "store/entry_check.h"
#include "store/record_codec.h"

namespace vesko {

namespace {

// The same file, whatever its time.
bool sameFileAndSize(const FileIdentity& a, const FileIdentity& b) {
  // The file numbers are compared only when both sides have one; an identity with a number never
  // equals one without.
  return a.size == b.size && a.device == b.device && a.hasFileNo == b.hasFileNo &&
         (!a.hasFileNo || a.fileNo == b.fileNo);
}

bool sameTimes(const FileIdentity& a, const FileIdentity& b) {
  return a.writeTimeNs == b.writeTimeNs && a.changeTimeNs == b.changeTimeNs;
}

bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return sameFileAndSize(a, b) && sameTimes(a, b);
}

// A key has '/' between directories; on POSIX a '\\' is part of a name.
// Every character of every path of the run and of the store passes through
// keyChar, so it is a table, made when the program starts.
std::array<char, 256> makeKeyChars() {
  std::array<char, 256> table{};
  for (int k = 0; k < 256; ++k) {
    const char c = static_cast<char>(k);
    table[static_cast<size_t>(k)] = isDirectorySeparator(c) ? '/' : c;
  }
  return table;
}
// Filled by dynamic initialization, so initializers of globals in other source files must not rely
// on storeKey: their order relative to this one is not fixed.
const std::array<char, 256> kKeyChars = makeKeyChars();

// The cast matters where char is signed: a byte such as 0xE9 would otherwise become a negative
// index.
inline char keyChar(char c) { return kKeyChars[static_cast<unsigned char>(c)]; }

// Two paths (or a path and a stored key) name the same entry.
bool sameKey(std::string_view a, std::string_view b) {
  // keyChar maps one character to one character, so keys of different length can never be equal.
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (keyChar(a[k]) != keyChar(b[k])) return false;
  return true;
}

// Hashes the characters after keyChar, so that two spellings sameKey treats as equal also get the
// same hash. Both must go on using the same mapping, or find would miss entries.
uint64_t keyHash(std::string_view text) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (char c : text) h = (h ^ static_cast<unsigned char>(keyChar(c))) * 0x100000001B3ull;
  return h;
}

// The run's paths by key, without a copy of any: an open-addressing table
// of path numbers with their hashes. A path given twice is in it once, as
// its first place.
class PathTable {
 public:
  PathTable(const std::vector<const char*>& paths, const std::vector<char>& wanted)
      : paths_(paths) {
    // A power of two, so that find can use a mask, and at least twice the number of paths, so that
    // an empty slot always remains to end a probe. Ten paths give 32 slots: 16 is below 20, 32 is
    // not.
    size_t size = 16;
    while (size < 2 * paths.size()) size *= 2;
    slots_.assign(size, Slot{});
    for (size_t i = 0; i < paths.size(); ++i)
      if (wanted[i]) {
        const std::string_view path(paths[i]);
        const uint64_t hash = keyHash(path);
        Slot& slot = find(path, hash);
        // A filled slot means an earlier path has this key. It is left alone, so the lowest index
        // stays the place of the key.
        if (slot.place == kEmpty) {
          slot = Slot{static_cast<uint32_t>(i), static_cast<uint32_t>(hash),
                      static_cast<uint32_t>(path.size())};
        } else {
          repeated_ = true;
        }
      }
  }
  // The first place of the path stored under `key` (or of a path with that
  // key), or -1.
  size_t placeOf(std::string_view key) {
    const Slot& slot = find(key, keyHash(key));
    return slot.place == kEmpty ? static_cast<size_t>(-1) : slot.place;
  }
  // Some path was given more than once.
  bool repeated() const { return repeated_; }

 private:
  // Marks a free slot, so path indexes have to stay below this value to fit in `place`.
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    uint32_t place = kEmpty;
    uint32_t hash = 0;
    uint32_t size = 0;
  };
  // Linear probing: starts at the hash's low bits and walks on, wrapping at the end, until it
  // meets the key or a free slot. For an absent key the free slot itself is returned; the
  // constructor fills it, while placeOf reads it as not found.
  Slot& find(std::string_view key, uint64_t hash) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.place == kEmpty) return slot;
      // The kept hash bits and length rule out most other keys without touching the path's
      // characters, which lie elsewhere in memory.
      if (slot.hash == static_cast<uint32_t>(hash) && slot.size == key.size() &&
          sameKey(std::string_view(paths_[slot.place], slot.size), key))
        return slot;
    }
  }
  // A reference, not a copy: the vector and its strings have to outlive the table.
  const std::vector<const char*>& paths_;
  std::vector<Slot> slots_;
  bool repeated_ = false;
};

}  // namespace

std::string storeKey(const char* path) {
  std::string key = path;
  for (char& c : key) c = keyChar(c);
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

void StoreSession::giveUp(const char* doing, const char* reason) {
  std::fprintf(err_, "store %s %s: %s\n", file_.c_str(), doing,
               reason ? reason : store_->error().c_str());
  store_.reset();
  std::vector<int64_t>().swap(entryNumbers_);
  std::vector<uint32_t>().swap(earlierGroups_);
  std::vector<KnownPairs::Hit>().swap(earlierHits_);
  // Records taken from the store and not committed yet are dropped: those
  // files are decoded after all.
  for (PathState& s : states_) s.inStore = s.fromStore = false;
  std::vector<SignatureHandle>().swap(storedRecords_);
  std::vector<std::string>().swap(storedFacts_);
  storedCount_ = 0;
  pending_.clear();
  badEntries_.clear();
}

void StoreSession::release() {
  std::vector<PathState>().swap(states_);
  std::vector<SignatureHandle>().swap(storedRecords_);
  std::vector<std::string>().swap(storedFacts_);
  std::unordered_map<size_t, std::string>().swap(messages_);
  std::vector<Pending>().swap(pending_);
  std::unordered_map<size_t, const char*>().swap(badEntries_);
}

void StoreSession::lookUp(const std::vector<const char*>& paths, unsigned workers,
                          const PathIdentities* known) {
  if (!active()) return;
  paths_ = &paths;
  const bool given = known && known->found.size() == paths.size();
  workers_ = workers;
  const PathIdentities looked = given ? PathIdentities{} : lookUpIdentities(paths, workers);
  const std::vector<PathIdentity>& found = given ? known->found : looked.found;
  const int64_t settledBefore = (given ? known->startNs : looked.startNs) - kSettledNs;
  states_.assign(paths.size(), PathState{});
  for (size_t i = 0; i < paths.size(); ++i) {
    PathState& s = states_[i];
    s.identified = found[i].identified;
    if (s.identified) s.identity = found[i].identity;
    s.settled = s.identified && s.identity.writeTimeNs < settledBefore;
  }
  readStore();
}

// One entry of the store, read on any thread, whose path is the run's path
// at place i: a record for that place when it is that file's and sound.
void StoreSession::takeEntry(const StoreEntry& e, size_t i,
                             std::vector<std::pair<size_t, std::string>>& messages,
                             std::vector<std::pair<size_t, const char*>>& bad) {
  if (e.scaled != settings_.scaled || (settings_.withTurned && !e.withTurned)) return;
  // A format the storing run read and this one does not, or the reverse,
  // makes the entry another run's.
  const auto format = static_cast<PictureFormat>(e.format);
  if (e.format < 0 || e.format > static_cast<int>(PictureFormat::raw) ||
      formatEnabled(settings_.formats, format) != e.formatRead)
    return;
  PathState& s = states_[i];
  if (s.inStore || !sameIdentity(s.identity, e.identity)) return;
  SignatureHandle record(new ImageSignature());
  PictureFacts facts;
  const char* reason = recordOfEntry(e, settings_.withTurned, *record);
  if (!reason) reason = factsOfEntry(e, facts);
  if (reason) {
    bad.emplace_back(i, reason);  // the file is decoded, and its entry replaced
    return;
  }
  s.inStore = s.fromStore = true;
  entryNumbers_[i] = e.number;
  storedRecords_[i] = std::move(record);
  if (settings_.facts) storedFacts_[i] = std::string(e.facts);
  s.hasImage = e.hasImage;
  s.bitsPerPixel = e.hasImage ? static_cast<uint8_t>(e.bitsPerPixel) : 0;
  s.formatRead = e.formatRead;
  storedRecords_[i]->format = static_cast<uint8_t>(e.format);
  if (!e.messages.empty()) messages.emplace_back(i, std::string(e.messages));
}

// Keys that cut the run's paths (`wanted` of them) into ranges of about
// settings_.pathsPerReader, in the order SQLite compares them; none for a small run.
std::vector<std::string> StoreSession::readBounds(size_t wanted) const {
  // At most kMostReaders connections at once, whatever the thread count.
  const size_t ranges = std::min({size_t{workerCount(workers_)}, kMostReaders,
                                  wanted / std::max<size_t>(1, settings_.pathsPerReader) + 1});
  std::vector<std::string> bounds;
  if (ranges < 2) return bounds;
  std::vector<std::string> sample;
  const size_t step = std::max<size_t>(1, wanted / (ranges * 64));
  size_t seen = 0;
  for (size_t i = 0; i < paths_->size(); ++i)
    if (states_[i].settled && seen++ % step == 0) sample.push_back(storeKey((*paths_)[i]));
  std::sort(sample.begin(), sample.end());
  for (size_t k = 1; k < ranges; ++k) {
    const std::string& key = sample[k * sample.size() / ranges];
    if (bounds.empty() || bounds.back() < key) bounds.push_back(key);
  }
  return bounds;
}

void StoreSession::readStore() {
  std::vector<char> wanted(paths_->size());
  for (size_t i = 0; i < paths_->size(); ++i) wanted[i] = states_[i].settled;
  PathTable table(*paths_, wanted);
  std::vector<char>().swap(wanted);
  entryNumbers_.assign(paths_->size(), 0);
  size_t wantedCount = 0;
  for (const PathState& st : states_) wantedCount += st.settled ? 1 : 0;
  if (wantedCount > 0) {
    storedRecords_.resize(paths_->size());
    if (settings_.facts) storedFacts_.resize(paths_->size());
  }
  // The entries are read in ranges of paths, each on a thread and a
  // connection of its own; a range's entries find their places through the
  // table, which the threads only read, and each place is taken by one
  // entry at most (stored paths are keys), so the threads set the state of
  // distinct places.
  const std::vector<std::string> bounds = readBounds(wantedCount);
  struct Part {
    bool read = false;
    std::string error;
    std::vector<std::pair<size_t, std::string>> messages;
    std::vector<std::pair<size_t, const char*>> bad;
  };
  std::vector<Part> parts(bounds.size() + 1);
  std::atomic<size_t> nextPart{0};
  runOnWorkers(static_cast<unsigned>(parts.size()), [&](unsigned) {
    for (size_t k; (k = nextPart.fetch_add(1)) < parts.size();) {
      Part& part = parts[k];
      SignatureStore own;
      SignatureStore* const reader = k == 0 ? store_.get() : &own;
      if (k != 0 && !own.openToRead(file_.c_str())) {
        part.error = own.error();
        continue;
      }
      part.read = reader->readRange(k == 0 ? nullptr : &bounds[k - 1],
                                    k < bounds.size() ? &bounds[k] : nullptr,
                                    [&](const StoreEntry& e) {
                                      const size_t i = table.placeOf(e.path);
                                      if (i != static_cast<size_t>(-1))
                                        takeEntry(e, i, part.messages, part.bad);
                                    });
      if (!part.read) part.error = reader->error();
    }
  });
  bool read = true;
  std::string error;
  for (Part& part : parts) {
    if (!part.read && read) {
      read = false;
      error = part.error;
    }
    for (auto& [i, text] : part.messages) messages_[i] = std::move(text);
    for (const auto& [i, reason] : part.bad) badEntries_[i] = reason;
  }
  if (!read) {
    messages_.clear();
    giveUp("not used", error.c_str());
    return;
  }
  // A path given again shares its first place's entry, with a record of
  // its own.
  for (size_t i = 0; i < paths_->size(); ++i) {
    PathState& s = states_[i];
    const size_t first = s.settled && table.repeated() ? table.placeOf((*paths_)[i]) : i;
    const PathState& f = states_[first];
    if (first != i && f.fromStore && sameIdentity(s.identity, f.identity)) {
      auto* copy = new ImageSignature(*storedRecords_[first]);
      copy->refCount = 0;
      storedRecords_[i] = SignatureHandle(copy);
      if (settings_.facts) storedFacts_[i] = storedFacts_[first];
      s.inStore = s.fromStore = true;
      entryNumbers_[i] = entryNumbers_[first];
      s.hasImage = f.hasImage;
      s.bitsPerPixel = f.bitsPerPixel;
      s.formatRead = f.formatRead;
      const auto m = messages_.find(first);
      if (m != messages_.end()) messages_[i] = m->second;
    }
    if (s.inStore) ++storedCount_;
  }
  if (storedCount_ > 0) readEarlierPairs();
}

LoadedFile StoreSession::storedFile(size_t index) {
  PathState& s = states_[index];
  LoadedFile file;
  file.path = (*paths_)[index];
  file.readOk = true;
  const auto m = messages_.find(index);
  if (m != messages_.end()) {
    file.messages = std::move(m->second);
    messages_.erase(m);
  }
  file.fileSize = static_cast<uint32_t>(s.identity.size);
  file.hasImage = s.hasImage;
  file.formatRead = s.formatRead;
  SignatureHandle& record = storedRecords_[index];
  file.format = static_cast<PictureFormat>(record->format);
  if (s.hasImage) {
    // A record with a picture carries its path, as a decoded one does.
    record->path = file.path;
    file.jpegWidth = static_cast<int32_t>(record->jpegWidth);
    file.jpegHeight = static_cast<int32_t>(record->jpegHeight);
    file.bitsPerPixel = s.bitsPerPixel;
  }
  file.record = std::move(record);
  if (settings_.facts) {
    // Checked when the store was read.
    decodeFacts(storedFacts_[index].data(), storedFacts_[index].size(), file.facts);
    std::string().swap(storedFacts_[index]);
  }
  return file;
}

bool StoreSession::load(const std::vector<const char*>& paths, unsigned workers,
                        std::vector<uint8_t>& buffer, const LoadCommit& commit,
                        const LoadLimits& limits, const DecodedPictureHook& hook) {
  if (!active() || paths.size() != states_.size())
    return loadInOrder(paths, workers, settings_.scaled, buffer, commit, limits, {}, nullptr,
                       settings_.withTurned, hook,
                       settings_.formats);  // lookUp was not called, or failed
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
        PathState& s = states_[i];
        const auto bad = badEntries_.find(i);
        if (bad != badEntries_.end()) {
          if (settings_.verbose)
            std::fprintf(err_, "%s : stored entry not used (%s), decoded again\n",
                         listedPath(file.path).c_str(), bad->second);
          badEntries_.erase(bad);
        }
        // Load errors are not stored: such a file is tried again next time.
        if (active() && file.readOk && !file.fatal && s.settled && file.record) {
          if (!file.messages.empty()) messages_[i] = file.messages;
          s.hasImage = file.hasImage;
          s.bitsPerPixel = static_cast<uint8_t>(file.bitsPerPixel);
          s.formatRead = file.formatRead;
          pending_.push_back(Pending{file.record.get(), file.path, i, {}, encodeFacts(file.facts)});
        }
        return commit(file);
      },
      limits, {}, nullptr, settings_.withTurned, hook, settings_.formats);
  return done && commitStoredBefore(paths.size());
}

bool StoreSession::write() {
  std::string key, signature;
  const bool written = store_->write(
      pending_.size(),
      [&](size_t k, StoreEntry& e) {
        const Pending& p = pending_[k];
        const PathState& s = states_[p.index];
        key = storeKey(p.path);
        signature = encodeSignature(*p.record);
        const auto m = messages_.find(p.index);
        e.path = key;
        e.scaled = settings_.scaled;
        e.identity = s.identity;
        e.hasImage = s.hasImage;
        if (s.hasImage) {
          e.jpegWidth = static_cast<int32_t>(p.record->jpegWidth);
          e.jpegHeight = static_cast<int32_t>(p.record->jpegHeight);
          e.bitsPerPixel = s.bitsPerPixel;
        }
        e.messages = m != messages_.end() ? std::string_view(m->second) : std::string_view();
        e.signature = signature;
        e.withTurned = settings_.withTurned;
        e.turned = p.turned;
        e.format = p.record->format;
        e.formatRead = s.formatRead;
        e.facts = p.facts;
      },
      settings_.prune,
      [this](size_t k, int64_t number) { entryNumbers_[pending_[k].index] = number; });
  // Without -t nothing of it is needed any more: it goes now, while the
  // matching goes on, rather than after it. (No record from the store is
  // left here: each went to the run's list at its commit.)
  if (!settings_.redate) {
    release();
    store_->releaseMemory();
  }
  return written;
}

void StoreSession::startWrite() {
  if (!active() || writing_) return;
  writing_ = true;
  // Nothing to save or prune: finishWrite is run at once for its clean-up, with the outcome set to
  // success and no thread started.
  if (pending_.empty() && !settings_.prune) {
    written_ = true;
    finishWrite();
    return;
  }
  if (settings_.withTurned)
    for (Pending& p : pending_) p.turned = encodeTurned(p.record->turned);
  try {
    writer_ = std::thread([this] { written_ = write(); });
  } catch (const std::system_error&) {
    written_ = write();
  }
}

void StoreSession::finishWrite() {
  if (!writing_) return;
  // The join comes before written_ is read, since the writer thread sets it.
  if (writer_.joinable()) writer_.join();
  writing_ = false;
  if (!written_) {
    giveUp("not written");
  } else {
    // Files just saved now count as stored, so that beforeRedating includes them.
    for (const Pending& p : pending_) states_[p.index].inStore = true;
  }
  if (!settings_.redate) release();
  std::vector<Pending>().swap(pending_);
  std::unordered_map<size_t, std::string>().swap(messages_);
}

StoreSession::~StoreSession() {
  // Destroying a std::thread that is still joinable would end the program.
  if (writer_.joinable()) writer_.join();
}

void StoreSession::close() {
  // The writer uses the store and the session's lists, so it has to end before they go. With
  // writing_ cleared, a later finishWrite does nothing, and a failed write prints no line.
  if (writer_.joinable()) writer_.join();
  writing_ = false;
  store_.reset();
  release();
}

void StoreSession::beforeRedating() {
  // Must come first: it ends the writer's use of the states and marks the newly saved files as
  // stored.
  finishWrite();
  if (!active()) return;
  FileIdentity now;
  for (size_t i = 0; i < states_.size(); ++i) {
    PathState& s = states_[i];
    // inStore is tested first, which spares files without an entry a fresh look at their identity.
    s.unchanged =
        s.inStore && regularFileIdentity((*paths_)[i], now) && sameIdentity(now, s.identity);
  }
}

void StoreSession::afterRedating() {
  if (!active()) return;
  std::vector<std::pair<size_t, FileIdentity>> redated;
  FileIdentity now;
  for (size_t i = 0; i < states_.size(); ++i) {
    const PathState& s = states_[i];
    // Setting a file's times sets its change time too: both are read back
    // from the file as the re-dating left it.
    if (s.unchanged && regularFileIdentity((*paths_)[i], now) && sameFileAndSize(now, s.identity) &&
        !sameTimes(now, s.identity))
      redated.emplace_back(i, now);
  }
  std::string key;
  const bool updated = store_->updateTimes(
      redated.size(),
      [&](size_t k) -> std::string_view {
        key = storeKey((*paths_)[redated[k].first]);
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
