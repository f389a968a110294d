#pragma once
// The look at --db's FILE before SQLite opens it. SQLite writes into the
// file it opens, rolling a journal beside it back into it, so a file that
// is not one of this program's stores is never handed to it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesko {

// Bytes of an SQLite file's header that the check reads.
inline constexpr size_t kStoreHeaderBytes = 100;

// Why a file that begins with `header` (its first `count` bytes, fewer
// only when the file is shorter) is not a store: null for a store of this
// program (an SQLite file with its application number, whatever its format
// number) and for an empty file. Pure.
const char* storeHeaderReason(const uint8_t* header, size_t count);

// Why SQLite must not open `file`: empty when it may. It may open a store of
// this program, an empty file, or a file that does not exist, unless a
// journal or write-ahead log (FILE-journal, FILE-wal) lies beside a file
// that does not exist, or a write-ahead log beside an empty one (this
// program's stores never have one, and SQLite would remove it). A path it
// cannot read (a folder, a file without read permission) is left to SQLite,
// which gives its own reason.
std::string storeFileReason(const char* file);

}  // namespace vesko
