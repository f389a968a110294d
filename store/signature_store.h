#pragma once
// The SQLite file behind --db: one table of entries, each the identity of a
// file as it was loaded and the record its load produced, and one row per
// setting of the pairs that a run found among its entries (store/
// stored_pairs.h). The store never judges an entry; it reads, writes and
// removes them whole. Every entry written gets a number never given before,
// so that pairs name the entries as they were measured: an entry written
// again is another entry, and pairs naming its old number name nothing. The database
// uses SQLite's default rollback journal, so that a write that is cut short
// leaves the file as it was before the write.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

struct sqlite3;

namespace vesko {

// The format number kept in the database (PRAGMA user_version); a store of
// another number is not read. Raised whenever the entries' layout changes.
inline constexpr int kStoreFormat = 5;

// The application number kept in the database (PRAGMA application_id):
// "VSKO" in ASCII, which tells our stores from other programs' databases.
inline constexpr int32_t kStoreApplicationId = 0x56534B4F;

// How long a run waits for another run's write before the store is given up.
inline constexpr int kStoreBusyMilliseconds = 10000;

// One entry. In a row handed to readAll's callback the views point into
// SQLite's memory and last until the callback returns.
struct StoreEntry {
  int64_t number = 0;      // given by write (what a caller sets is not read)
  std::string_view path;   // the path as the run was given it
  bool scaled = true;      // the decode setting (false with -i)
  FileIdentity identity;
  bool hasImage = false;   // the verbose line's fields follow
  int32_t jpegWidth = 0;
  int32_t jpegHeight = 0;
  int32_t bitsPerPixel = 0;
  std::string_view messages;   // libjpeg's lines for the file
  std::string_view signature;  // encodeSignature's bytes
  bool withTurned = false;     // `turned` holds encodeTurned's bytes
  std::string_view turned;
  // The PictureFormat the file's bytes showed, and whether the storing run
  // read that format: an entry of a format its run did not read has no
  // picture, whatever the format holds.
  int32_t format = 0;
  bool formatRead = false;
  std::string_view facts;  // encodeFacts's bytes
};

// An open store. Every failure leaves the reason in error() (SQLite's own
// message where SQLite failed) and, once a failure was reported, a caller
// is expected to stop using the store.
class SignatureStore {
 public:
  SignatureStore() = default;
  ~SignatureStore();
  SignatureStore(const SignatureStore&) = delete;
  SignatureStore& operator=(const SignatureStore&) = delete;

  // Opens the database at `file` (created, with its table, when it does not
  // exist or is empty). False when it cannot be opened or created, is not
  // an SQLite database, is another program's, has another format number, or
  // has a journal that is not a store's beside it (store_file_check.h): a
  // file that is not a store is never written.
  bool open(const char* file);

  // Hands every entry to `row`, in one query. False, after handing over
  // some or none, when the query fails or an entry is damaged (its
  // checksum, kept beside it, does not match).
  bool readAll(const std::function<void(const StoreEntry&)>& row);

  // As readAll, for the entries whose path is at least *from (null: from
  // the first) and below *to (null: to the last), paths compared byte by
  // byte.
  bool readRange(const std::string* from, const std::string* to,
                 const std::function<void(const StoreEntry&)>& row);

  // Opens `file`, which another SignatureStore has opened, for readRange
  // alone, so that several threads can read parts of one store at once.
  // False when it cannot be opened or is not a store of this format.
  bool openToRead(const char* file);

  // In one transaction: entries 0 .. count-1 as `entryAt` fills them, each
  // replacing the entry of its path and setting under a new number (handed
  // to `numbered`, when given, as (k, number) once the transaction is
  // committed), then with `prune` every entry whose path names no regular
  // file any more goes. Nothing is written when it fails (running out of
  // memory included). May run on another thread than the other calls,
  // though never at the same time.
  bool write(size_t count, const std::function<void(size_t, StoreEntry&)>& entryAt, bool prune,
             const std::function<void(size_t, int64_t)>& numbered = {});

  // The pairs row of `setting` (storedPairsSetting): its bytes in `bytes`,
  // empty when there is none. False when the query fails or the row is
  // damaged (its checksum does not match).
  bool readPairs(int setting, std::string& bytes);
  // Replaces the pairs row of `setting` with `bytes`, in one transaction.
  bool writePairs(int setting, std::string_view bytes);

  // In one transaction, for each k below count: the entries of path(k) with
  // identity before(k) get the last-write and change times of after(k). No time changes
  // when it fails (running out of memory included).
  bool updateTimes(size_t count, const std::function<std::string_view(size_t)>& path,
                   const std::function<const FileIdentity&(size_t)>& before,
                   const std::function<const FileIdentity&(size_t)>& after);

  // Hands back the memory SQLite keeps for its page cache.
  void releaseMemory();

  const std::string& error() const { return error_; }

 private:
  bool fail(const char* what);
  bool exec(const char* sql);
  bool inTransaction(const std::function<bool()>& body);
  bool checkNumbers(bool mayCreate);
  bool createTable();
  bool pruneGone();
  void close();

  sqlite3* db_ = nullptr;
  std::string error_;
};

// The checksum kept beside an entry: over every field but the identity (so
// that a new time needs no new checksum). Pure.
uint64_t entryChecksum(const StoreEntry& entry);

// The checksum kept beside a pairs row: over its bytes. Pure.
uint64_t bytesChecksum(std::string_view bytes);

}  // namespace vesko
