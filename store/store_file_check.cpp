#include "store/store_file_check.h"

#include <cstdio>
#include <cstring>

#include "platform/file_open.h"
#include "store/signature_store.h"

namespace vesko {

namespace {

// The first bytes of every SQLite file.
constexpr char kSqliteMagic[] = "SQLite format 3";  // and its terminating zero: 16 bytes

// A regular file is at `path`.
bool regularFileAt(const std::string& path) {
  FILE* f = openRegularFile(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

const char* storeHeaderReason(const uint8_t* header, size_t count) {
  if (count == 0) return nullptr;
  // SQLite's own words for a file that is not one of its databases.
  if (count < kStoreHeaderBytes || std::memcmp(header, kSqliteMagic, sizeof kSqliteMagic) != 0)
    return "file is not a database";
  // The application number, big-endian at offset 68.
  const uint32_t application = (uint32_t{header[68]} << 24) | (uint32_t{header[69]} << 16) |
                               (uint32_t{header[70]} << 8) | uint32_t{header[71]};
  if (application != static_cast<uint32_t>(kStoreApplicationId))
    return "not a signature store (another program's database)";
  return nullptr;
}

std::string storeFileReason(const char* file) {
  const std::string journal = std::string(file) + "-journal";
  const std::string wal = std::string(file) + "-wal";
  FILE* f = openRegularFile(file, "rb");
  if (!f) {
    for (const std::string& beside : {journal, wal})
      if (regularFileAt(beside)) return beside + " without its store beside it";
    return std::string();
  }
  uint8_t header[kStoreHeaderBytes];
  const size_t count = std::fread(header, 1, sizeof header, f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::string();  // SQLite says why it cannot read it
  if (const char* reason = storeHeaderReason(header, count)) return reason;
  // An empty file is a store not written yet: a run that is creating one
  // leaves it so, its journal beside it, until its first write ends.
  if (count == 0 && regularFileAt(wal)) return wal + " beside an empty store";
  return std::string();
}

}  // namespace vesko
