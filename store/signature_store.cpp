#include "store/signature_store.h"

#include <sqlite3.h>

#include <new>
#include <utility>
#include <string>
#include <vector>

#include "platform/file_open.h"
#include "store/entry_row.h"
#include "store/store_file_check.h"

namespace vesko {

namespace {

// The tables. An entry is its path, its decode setting and its bytes
// (store/entry_row.h: identity, number, checksum and record); `numbering`
// holds the next entry number; `pairs` holds one row per setting.
const char* const kCreateTables =
    "CREATE TABLE entry ("
    " path BLOB NOT NULL,"
    " scaled INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY (path, scaled)) WITHOUT ROWID;"
    " CREATE TABLE numbering (next INTEGER NOT NULL);"
    " INSERT INTO numbering VALUES (1);"
    " CREATE TABLE pairs (setting INTEGER PRIMARY KEY, data BLOB NOT NULL,"
    " checksum INTEGER NOT NULL)";

const char* const kSelectAll = "SELECT path, scaled, data FROM entry";

const char* const kInsert = "INSERT OR REPLACE INTO entry (path, scaled, data) VALUES (?1, ?2, ?3)";

// 64-bit values go through SQLite's signed integers bit for bit.
int64_t asStored(uint64_t v) { return static_cast<int64_t>(v); }
uint64_t fromStored(int64_t v) { return static_cast<uint64_t>(v); }

// A prepared statement, finalized on every way out.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK && stmt_; }
  sqlite3_stmt* get() const { return stmt_; }
  // Binds bytes that SQLite copies only if it needs them after the step:
  // the caller keeps them until then.
  void blob(int k, std::string_view bytes) {
    sqlite3_bind_blob(stmt_, k, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_STATIC);
  }
  void integer(int k, int64_t v) { sqlite3_bind_int64(stmt_, k, v); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

std::string_view columnBytes(sqlite3_stmt* s, int k) {
  const void* data = sqlite3_column_blob(s, k);
  const int n = sqlite3_column_bytes(s, k);
  return data ? std::string_view(static_cast<const char*>(data), static_cast<size_t>(n))
              : std::string_view();
}

// Mixes one 64-bit word into `h`.
uint64_t mixWord(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

// The bytes, eight at a time as little-endian words, then the rest with
// the count, continued from `h`: the same value on every system.
uint64_t mix(uint64_t h, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w = 0;
    for (int k = 7; k >= 0; --k) w = (w << 8) | p[k];
    h = mixWord(h, w);
  }
  uint64_t last = n;
  for (size_t k = 0; k < n; ++k) last |= uint64_t{p[k]} << (8 * (k + 1));
  return mixWord(h, last);
}

uint64_t mixNumber(uint64_t h, uint64_t v) { return mixWord(h, v); }

}  // namespace

uint64_t bytesChecksum(std::string_view bytes) {
  return mix(mixNumber(0xCBF29CE484222325ull, bytes.size()), bytes);
}

uint64_t entryChecksum(const StoreEntry& e) {
  uint64_t h = mixNumber(0xCBF29CE484222325ull, static_cast<uint64_t>(e.number));
  // Each text with its length, so that bytes cannot move from one to the next.
  for (std::string_view part : {e.path, e.messages, e.signature, e.turned, e.facts})
    h = mix(mixNumber(h, part.size()), part);
  for (int64_t v : {int64_t{e.scaled}, int64_t{e.hasImage}, int64_t{e.jpegWidth},
                    int64_t{e.jpegHeight}, int64_t{e.bitsPerPixel}, int64_t{e.withTurned},
                    int64_t{e.format}, int64_t{e.formatRead}})
    h = mixNumber(h, static_cast<uint64_t>(v));
  return h;
}

SignatureStore::~SignatureStore() { close(); }

void SignatureStore::releaseMemory() {
  if (db_) sqlite3_db_release_memory(db_);
}

void SignatureStore::close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool SignatureStore::fail(const char* what) {
  if (what)
    error_ = what;
  else
    error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
  return false;
}

bool SignatureStore::exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(nullptr);
}

// `body` in one write transaction, committed when it succeeds and rolled
// back when it fails or runs out of memory.
bool SignatureStore::inTransaction(const std::function<bool()>& body) {
  if (!exec("BEGIN IMMEDIATE")) return false;
  bool ok;
  try {
    ok = body();
  } catch (const std::bad_alloc&) {
    ok = fail("out of memory");
  }
  if (ok && exec("COMMIT")) return true;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);  // error_ keeps the reason
  return false;
}

bool SignatureStore::open(const char* file) {
  close();
  error_.clear();
  // A file that is not a store is never opened by SQLite, which could write
  // into it.
  const std::string foreign = storeFileReason(file);
  if (!foreign.empty()) return fail(foreign.c_str());
  const std::string native = nativePath(file);
  // One thread at a time uses the connection (the write may run on a thread
  // of its own, never beside another call), so it takes no lock of its own
  // on every call: reading a large store calls SQLite a dozen times a row.
  if (sqlite3_open_v2(native.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    fail(nullptr);
    close();
    return false;
  }
  sqlite3_busy_timeout(db_, kStoreBusyMilliseconds);
  // A small page cache (256 KiB): the reads walk the table once, the writes
  // mostly append, and the run's memory is for its pictures.
  sqlite3_exec(db_, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
  if (checkNumbers(true)) return true;
  close();
  return false;
}

// The header's numbers and the table count, read in one transaction: a
// database without tables and numbers becomes a store (when `mayCreate`).
bool SignatureStore::checkNumbers(bool mayCreate) {
  int64_t application = 0, format = 0, tables = 0;
  {
    Statement s(db_,
                "SELECT (SELECT application_id FROM pragma_application_id),"
                " (SELECT user_version FROM pragma_user_version),"
                " (SELECT count(*) FROM sqlite_schema)");
    if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) return fail(nullptr);
    application = sqlite3_column_int64(s.get(), 0);
    format = sqlite3_column_int64(s.get(), 1);
    tables = sqlite3_column_int64(s.get(), 2);
  }
  if (application == 0 && format == 0 && tables == 0 && mayCreate) return createTable();
  if (application != kStoreApplicationId)
    return fail("not a signature store (another program's database)");
  if (format != kStoreFormat)
    return fail(("format " + std::to_string(format) + ", this program reads format " +
                 std::to_string(kStoreFormat))
                    .c_str());
  return true;
}

// A new store: the table and its numbers. Another run may be creating it at
// the same time, so the check is made again inside the write transaction.
bool SignatureStore::createTable() {
  // Pages that hold an entry with the other orientations (some 2 300 bytes)
  // whole: with 4 KiB pages each such entry would take a page of its own
  // beyond its first part.
  if (!exec("PRAGMA page_size = 16384")) return false;
  if (!exec("BEGIN IMMEDIATE")) return false;
  int64_t tables = -1;
  {
    Statement s(db_, "SELECT count(*) FROM sqlite_schema");
    if (s.ok() && sqlite3_step(s.get()) == SQLITE_ROW) tables = sqlite3_column_int64(s.get(), 0);
  }
  if (tables == 0) {
    const std::string numbers = "PRAGMA application_id = " + std::to_string(kStoreApplicationId) +
                                "; PRAGMA user_version = " + std::to_string(kStoreFormat);
    if (exec(kCreateTables) && exec(numbers.c_str()) && exec("COMMIT")) return true;
  } else if (tables < 0) {
    fail(nullptr);
  }
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);  // error_ keeps the reason
  if (tables > 0) return checkNumbers(false);  // made meanwhile by another run
  return false;
}

bool SignatureStore::readAll(const std::function<void(const StoreEntry&)>& row) {
  return readRange(nullptr, nullptr, row);
}

bool SignatureStore::openToRead(const char* file) {
  close();
  error_.clear();
  const std::string native = nativePath(file);
  if (sqlite3_open_v2(native.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    fail(nullptr);
    close();
    return false;
  }
  sqlite3_busy_timeout(db_, kStoreBusyMilliseconds);
  sqlite3_exec(db_, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
  if (checkNumbers(false)) return true;
  close();
  return false;
}

bool SignatureStore::readRange(const std::string* from, const std::string* to,
                               const std::function<void(const StoreEntry&)>& row) {
  if (!db_) return fail("not open");
  std::string sql = kSelectAll;
  if (from) sql += " WHERE path >= ?1";
  if (to) sql += from ? " AND path < ?2" : " WHERE path < ?2";
  Statement s(db_, sql.c_str());
  if (!s.ok()) return fail(nullptr);
  if (from) s.blob(1, *from);
  if (to) s.blob(2, *to);
  StoreEntry e;
  uint64_t checksum = 0;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    sqlite3_stmt* q = s.get();
    e.path = columnBytes(q, 0);
    e.scaled = sqlite3_column_int64(q, 1) != 0;
    if (!decodeEntryRow(columnBytes(q, 2), e, checksum))
      return fail("damaged entry (not of its layout)");
    if (checksum != entryChecksum(e)) return fail("damaged entry (its checksum does not match)");
    row(e);
  }
  return rc == SQLITE_DONE || fail(nullptr);
}

bool SignatureStore::write(size_t count, const std::function<void(size_t, StoreEntry&)>& entryAt,
                           bool prune, const std::function<void(size_t, int64_t)>& numbered) {
  if (!db_) return fail("not open");
  if (count == 0 && !prune) return true;
  int64_t first = 0;
  const bool written = inTransaction([&] {
    Statement insert(db_, kInsert);
    Statement next(db_, "SELECT next FROM numbering");
    Statement advance(db_, "UPDATE numbering SET next = ?1");
    bool ok = (insert.ok() && next.ok() && advance.ok()) || fail(nullptr);
    if (ok && count > 0) {
      ok = sqlite3_step(next.get()) == SQLITE_ROW || fail("no entry numbering");
      if (ok) first = sqlite3_column_int64(next.get(), 0);
      advance.integer(1, first + static_cast<int64_t>(count));
      ok = ok && (sqlite3_step(advance.get()) == SQLITE_DONE || fail(nullptr));
    }
    StoreEntry e;
    std::string data;
    for (size_t k = 0; ok && k < count; ++k) {
      e = StoreEntry{};
      entryAt(k, e);
      e.number = first + static_cast<int64_t>(k);
      if (!e.withTurned) e.turned = {};
      encodeEntryRow(e, entryChecksum(e), data);
      insert.blob(1, e.path);
      insert.integer(2, e.scaled);
      insert.blob(3, data);
      ok = sqlite3_step(insert.get()) == SQLITE_DONE || fail(nullptr);
      sqlite3_reset(insert.get());
    }
    return ok && (!prune || pruneGone());
  });
  if (written && numbered)
    for (size_t k = 0; k < count; ++k) numbered(k, first + static_cast<int64_t>(k));
  return written;
}

bool SignatureStore::readPairs(int setting, std::string& bytes) {
  bytes.clear();
  if (!db_) return fail("not open");
  Statement s(db_, "SELECT data, checksum FROM pairs WHERE setting = ?1");
  if (!s.ok()) return fail(nullptr);
  s.integer(1, setting);
  const int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return true;
  if (rc != SQLITE_ROW) return fail(nullptr);
  const std::string_view data = columnBytes(s.get(), 0);
  if (fromStored(sqlite3_column_int64(s.get(), 1)) != bytesChecksum(data))
    return fail("damaged pairs (their checksum does not match)");
  bytes.assign(data);
  return true;
}

bool SignatureStore::writePairs(int setting, std::string_view bytes) {
  if (!db_) return fail("not open");
  return inTransaction([&] {
    Statement s(db_, "INSERT OR REPLACE INTO pairs (setting, data, checksum) VALUES (?1, ?2, ?3)");
    if (!s.ok()) return fail(nullptr);
    s.integer(1, setting);
    s.blob(2, bytes);
    s.integer(3, asStored(bytesChecksum(bytes)));
    return sqlite3_step(s.get()) == SQLITE_DONE || fail(nullptr);
  });
}

// Inside write's transaction: every entry whose path names no regular file.
bool SignatureStore::pruneGone() {
  Statement paths(db_, "SELECT DISTINCT path FROM entry");
  Statement remove(db_, "DELETE FROM entry WHERE path = ?1");
  if (!paths.ok() || !remove.ok()) return fail(nullptr);
  // Deleting while the query walks the same table is allowed in SQLite, but
  // the paths are gathered first so that the walk never sees a change.
  std::vector<std::string> gone;
  int rc;
  FileIdentity id;
  while ((rc = sqlite3_step(paths.get())) == SQLITE_ROW) {
    const std::string path(columnBytes(paths.get(), 0));
    if (path.find('\0') != std::string::npos || !regularFileIdentity(path.c_str(), id))
      gone.push_back(path);
  }
  if (rc != SQLITE_DONE) return fail(nullptr);
  for (const std::string& path : gone) {
    remove.blob(1, path);
    if (sqlite3_step(remove.get()) != SQLITE_DONE) return fail(nullptr);
    sqlite3_reset(remove.get());
  }
  return true;
}

bool SignatureStore::updateTimes(size_t count, const std::function<std::string_view(size_t)>& path,
                                 const std::function<const FileIdentity&(size_t)>& before,
                                 const std::function<const FileIdentity&(size_t)>& after) {
  if (!db_) return fail("not open");
  if (count == 0) return true;
  return inTransaction([&] {
    Statement select(db_, "SELECT scaled, data FROM entry WHERE path = ?1");
    Statement update(db_, "UPDATE entry SET data = ?1 WHERE path = ?2 AND scaled = ?3");
    bool ok = (select.ok() && update.ok()) || fail(nullptr);
    std::vector<std::pair<int64_t, std::string>> rows;
    for (size_t k = 0; ok && k < count; ++k) {
      const std::string_view p = path(k);
      const FileIdentity& old = before(k);
      // Only the entries made from the file as it was: the same file, size
      // and times.
      rows.clear();
      select.blob(1, p);
      int rc;
      while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        const std::string_view data = columnBytes(select.get(), 1);
        if (data.size() < kEntryIdentityBytes) continue;
        const FileIdentity id = identityOfEntryRow(data);
        if (id.size == old.size && id.writeTimeNs == old.writeTimeNs &&
            id.changeTimeNs == old.changeTimeNs && id.device == old.device &&
            id.hasFileNo == old.hasFileNo && (!id.hasFileNo || id.fileNo == old.fileNo))
          rows.emplace_back(sqlite3_column_int64(select.get(), 0), std::string(data));
      }
      sqlite3_reset(select.get());
      ok = rc == SQLITE_DONE || fail(nullptr);
      for (auto& [scaled, data] : rows) {
        if (!ok) break;
        FileIdentity id = identityOfEntryRow(data);
        id.writeTimeNs = after(k).writeTimeNs;
        id.changeTimeNs = after(k).changeTimeNs;
        setIdentityOfEntryRow(data, id);
        update.blob(1, data);
        update.blob(2, p);
        update.integer(3, scaled);
        ok = sqlite3_step(update.get()) == SQLITE_DONE || fail(nullptr);
        sqlite3_reset(update.get());
      }
    }
    return ok;
  });
}

}  // namespace vesko
