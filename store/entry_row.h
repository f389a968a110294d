#pragma once
// The bytes an entry is kept as beside its path and decode setting, one
// value per row so that reading a large store costs few calls a row: the
// file's identity, the entry's number and checksum, its picture's sizes,
// format and flags, then the lengths and bytes of its libjpeg lines,
// signature, other orientations and facts, all little-endian, the same on
// every system. Pure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_identity.h"
#include "store/signature_store.h"

namespace vesko {

// The identity comes first, at fixed places, so that new times can be
// written over the old ones.
inline constexpr size_t kEntryIdentityBytes = 41;
inline constexpr size_t kEntryHeaderBytes = 90;

// Appends to `out` (emptied first) the bytes of `e` but its path and decode
// setting, with `checksum`.
void encodeEntryRow(const StoreEntry& e, uint64_t checksum, std::string& out);

// Sets every field of `e` but its path and decode setting from encodeEntryRow's
// bytes (the views point into `bytes`), and `checksum`. False, with `e` in
// an unspecified state, unless the bytes are exactly such a layout.
bool decodeEntryRow(std::string_view bytes, StoreEntry& e, uint64_t& checksum);

// The identity held by encodeEntryRow's bytes (which must be at least
// kEntryIdentityBytes long).
FileIdentity identityOfEntryRow(std::string_view bytes);

// Writes `identity` over the identity in encodeEntryRow's bytes.
void setIdentityOfEntryRow(std::string& bytes, const FileIdentity& identity);

}  // namespace vesko
