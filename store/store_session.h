#pragma once
// A run's use of the signature store (--db): which files of the run the
// store already holds, the load pass that takes those from the store and
// decodes the others, the write of what the pass loaded, and the stored
// times of the files -t re-dates. Any failure of the store is one line on
// the run's error stream, after which the run goes on as it would without
// the store.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "load/ordered_loader.h"
#include "match/alike_classes.h"
#include "platform/file_identity.h"
#include "platform/identity_lookup.h"
#include "signature/image_signature.h"
#include "store/signature_store.h"
#include "store/stored_pairs.h"

namespace vesko {

// A file written less than this long before the run looked at it is not
// stored: a change within the file system's time resolution would leave
// its time as it was, and the entry would be taken for the new content.
inline constexpr int64_t kSettledNs = int64_t{2} * 1000000000;

// The key a path is stored under: the path with '/' between directories
// (on Windows every '\' turned into '/'; on POSIX a '\' is part of a name
// and stays). Pure.
std::string storeKey(const char* path);

class StoreSession {
 public:
  // A run's paths are read from the store in ranges of about this many,
  // each on a thread of its own.
  static constexpr size_t kPathsPerReader = 8192;
  // The most threads (and connections) that read the store at once.
  static constexpr size_t kMostReaders = 16;

  // The store's settings: the decode setting, whether records carry the
  // fields of the other orientations (-r), whether the write also drops the
  // entries of files that are gone (--db-prune), whether the run re-dates
  // its files (-t) after the write, and whether the load pass says, at the
  // file's turn, which entries of the run's files were not sound (-v), and
  // the formats the run reads (an entry stored by a run that read the
  // file's format otherwise than this one is not used), and whether the
  // files taken from the store get their stored facts (the run shows or
  // uses them; they are written in any case).
  struct Settings {
    bool scaled = true;
    bool withTurned = false;
    bool prune = false;
    bool redate = false;
    bool verbose = false;
    FormatSet formats = kJpegOnly;
    bool facts = true;
    // The store is read in ranges of about this many of the run's paths,
    // each on a thread of its own (tests set it low).
    size_t pathsPerReader = kPathsPerReader;
  };

  // An inactive session: the run loads every file.
  StoreSession() = default;
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

  // Opens the store at `file`. On failure prints its line on `err` and stays
  // inactive. False then.
  bool open(const char* file, const Settings& settings, FILE* err);

  bool active() const { return store_ != nullptr; }

  // Looks up every path of the run (their identities on up to `workers`
  // threads, 0 one per hardware thread, unless `known` holds them already,
  // one for each path) and reads the store in one query,
  // keeping the records of the files whose entry is certainly theirs. A
  // failed read prints its line and leaves the session inactive. `paths`
  // (the vector and its strings) must stay as they are until the last call
  // but finishWrite; the strings until finishWrite too.
  void lookUp(const std::vector<const char*>& paths, unsigned workers,
              const PathIdentities* known = nullptr);

  // The records found by lookUp.
  size_t storedCount() const { return storedCount_; }

  // The load pass over the paths lookUp was given: each file the store
  // holds is handed to `commit` from the store, the others as loadInOrder
  // loads them, every file at its turn in the order of `paths`. Returns
  // false when a commit returned false. Without a successful lookUp of
  // these paths: loadInOrder itself, with the settings given to open.
  bool load(const std::vector<const char*>& paths, unsigned workers, std::vector<uint8_t>& buffer,
            const LoadCommit& commit, const LoadLimits& limits,
            const DecodedPictureHook& hook = {});

  // Writes the files the pass loaded and does not hold yet (and prunes),
  // in one transaction, on a thread of its own while the run goes on (on
  // the calling thread when no thread can be started). The records the
  // pass committed must stay alive until finishWrite (the run's list holds
  // them), and they must not change meanwhile except for their match and
  // group state, which the write does not read; until then the session is
  // used only through finishWrite.
  void startWrite();
  // Waits for the write; a failure prints its line and ends the session.
  // Does nothing when no write is under way.
  void finishWrite();
  ~StoreSession();
  // Waits for a write still under way, as the destructor does, and closes
  // the store; the session is inactive after it.
  void close();

  // The pairs the store holds for the run's settings, for the records of
  // the pass: `places[k]` is the place in lookUp's paths of the pass's
  // record k. A record taken from the store whose entry the stored pairs
  // name gets its group there. No group without a store or stored pairs.
  // Called once, after the load pass.
  EarlierPairs earlierPairs(const std::vector<size_t>& places);
  // After the pass (`places` as above, `found` what the pass left): waits
  // for the entries' write, then makes and writes, on a thread of its own,
  // the pairs among the records that have an entry (taken from the store or
  // just written), in place of the stored pairs of the run's settings; the
  // records of one position of the pass are one group. Nothing is written
  // when they name the entries the stored pairs named (the pairs are then
  // the same). finishWrite waits for it.
  void startPairsWrite(std::vector<size_t> places, PassPairs found);

  // Around the re-dating of -t: notes which stored files are still as they
  // were loaded, then stores the new times of those whose time changed.
  void beforeRedating();
  void afterRedating();

 private:
  // What the run knows of one path; kept small, as a run may have millions.
  struct PathState {
    FileIdentity identity;
    bool identified = false;  // identity was looked up
    bool settled = false;     // written long enough before the look-up
    bool inStore = false;     // the store holds the file as `identity`
    bool fromStore = false;   // the record came from the store
    bool unchanged = false;   // still `identity` just before the re-dating
    bool hasImage = false;
    bool formatRead = false;
    uint8_t bitsPerPixel = 0;
  };

  void giveUp(const char* doing, const char* reason = nullptr);
  bool write();
  void readStore();
  void readEarlierPairs();
  void takeEntry(const StoreEntry& e, size_t place,
                 std::vector<std::pair<size_t, std::string>>& messages,
                 std::vector<std::pair<size_t, const char*>>& bad);
  std::vector<std::string> readBounds(size_t wanted) const;
  StoredPairs pairsOf(const std::vector<size_t>& places, const PassPairs& found, bool& same) const;
  LoadedFile storedFile(size_t index);
  void release();

  std::string file_;
  Settings settings_;
  unsigned workers_ = 0;
  FILE* err_ = stderr;
  std::unique_ptr<SignatureStore> store_;
  const std::vector<const char*>* paths_ = nullptr;  // lookUp's, which outlive the session's use
  std::vector<PathState> states_;
  // The records from the store, by path index, until their commit; empty
  // while the store had none of the run's files.
  std::vector<SignatureHandle> storedRecords_;
  // Their facts, as stored (encodeFacts's bytes), by path index; empty
  // when the run does not want them.
  std::vector<std::string> storedFacts_;
  // libjpeg's lines of the files that have any, by path index.
  std::unordered_map<size_t, std::string> messages_;
  // Why the entry of a run's file was not sound, by path index, until the
  // file's turn in the load pass.
  std::unordered_map<size_t, const char*> badEntries_;
  // A file the pass decoded, to be written: its record belongs to the
  // run's list.
  struct Pending {
    const ImageSignature* record;
    const char* path;  // the run's own string, not the vector lookUp was given
    size_t index;
    // The other orientations, encoded before the write begins: the matching
    // lets go of the records' own copies while the write runs.
    std::string turned;
    std::string facts;  // encodeFacts's bytes, from the load
  };
  std::vector<Pending> pending_;
  // Per path, the number of its entry (from the store or the write; 0
  // none), and its group in the stored pairs (kNoGroup none); the stored
  // pairs' hits, and how many entries they name. Kept apart from what the
  // write releases.
  std::vector<int64_t> entryNumbers_;
  std::vector<uint32_t> earlierGroups_;
  std::vector<KnownPairs::Hit> earlierHits_;
  size_t earlierMembers_ = 0;
  size_t storedCount_ = 0;
  std::thread writer_;
  bool writing_ = false;
  bool written_ = false;  // the write's outcome, read after the writer ended
};

}  // namespace vesko
