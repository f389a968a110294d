/*
 * Packs a store entry into one row of bytes and reads it back: a header of fixed size, then four
 * parts of varying length end to end. The identity stands first, so it can be read or replaced
 * without decoding the rest. The checksum is only carried, neither computed nor compared here.
 * Decoded parts are views into the row, whose bytes must outlive the entry.
 */
#include "store/entry_row.h"
#include "store/little_endian.h"

namespace vesko {

namespace {

using little_endian::get;
using little_endian::put;

enum Flags : uint8_t { kHasImage = 1, kWithTurned = 2, kFormatRead = 4 };

// Order and widths must stay those getIdentity reads.
void putIdentity(std::string& out, const FileIdentity& id) {
  put(out, id.size, 8);
  put(out, static_cast<uint64_t>(id.writeTimeNs), 8);
  put(out, static_cast<uint64_t>(id.changeTimeNs), 8);
  put(out, id.device, 8);
  put(out, id.hasFileNo ? 1 : 0, 1);
  // A missing file number is written as 0, so a leftover value in the field cannot make two rows
  // differ.
  put(out, id.hasFileNo ? id.fileNo : 0, 8);
}

FileIdentity getIdentity(const unsigned char*& at) {
  FileIdentity id;
  id.size = get(at, 8);
  id.writeTimeNs = static_cast<int64_t>(get(at, 8));
  id.changeTimeNs = static_cast<int64_t>(get(at, 8));
  id.device = get(at, 8);
  id.hasFileNo = get(at, 1) != 0;
  id.fileNo = get(at, 8);
  if (!id.hasFileNo) id.fileNo = 0;
  return id;
}

}  // namespace

void encodeEntryRow(const StoreEntry& e, uint64_t checksum, std::string& out) {
  out.clear();
  out.reserve(kEntryHeaderBytes + e.messages.size() + e.signature.size() + e.turned.size() +
              e.facts.size());
  putIdentity(out, e.identity);
  put(out, static_cast<uint64_t>(e.number), 8);
  put(out, checksum, 8);
  put(out, (e.hasImage ? kHasImage : 0) | (e.withTurned ? kWithTurned : 0) |
               (e.formatRead ? kFormatRead : 0),
      1);
  for (const int32_t v : {e.jpegWidth, e.jpegHeight, e.bitsPerPixel, e.format})
    put(out, static_cast<uint32_t>(v), 4);
  for (const std::string_view part : {e.messages, e.signature, e.turned, e.facts})
    put(out, part.size(), 4);
  for (const std::string_view part : {e.messages, e.signature, e.turned, e.facts})
    out.append(part.data(), part.size());
}

// After a false return, `e` and `checksum` may already be partly overwritten.
bool decodeEntryRow(std::string_view bytes, StoreEntry& e, uint64_t& checksum) {
  if (bytes.size() < kEntryHeaderBytes) return false;
  const auto* const start = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* at = start;
  e.identity = getIdentity(at);
  e.number = static_cast<int64_t>(get(at, 8));
  checksum = get(at, 8);
  const auto flags = static_cast<uint8_t>(get(at, 1));
  // A flag bit outside the three known ones refuses the row.
  if (flags & ~(kHasImage | kWithTurned | kFormatRead)) return false;
  e.hasImage = (flags & kHasImage) != 0;
  e.withTurned = (flags & kWithTurned) != 0;
  e.formatRead = (flags & kFormatRead) != 0;
  // The unsigned step undoes the encoder's cast: -1 is stored as 4294967295 and comes back as -1.
  for (int32_t* v : {&e.jpegWidth, &e.jpegHeight, &e.bitsPerPixel, &e.format})
    *v = static_cast<int32_t>(static_cast<uint32_t>(get(at, 4)));
  size_t lengths[4];
  size_t total = kEntryHeaderBytes;
  for (size_t& n : lengths) {
    n = static_cast<size_t>(get(at, 4));
    total += n;
  }
  // The lengths must account for every byte: 10, 20, 0 and 5 need exactly 35 bytes after the
  // header. This also keeps each substr below within the row.
  if (total != bytes.size()) return false;
  size_t from = kEntryHeaderBytes;
  std::string_view* const parts[] = {&e.messages, &e.signature, &e.turned, &e.facts};
  for (int k = 0; k < 4; ++k) {
    *parts[k] = bytes.substr(from, lengths[k]);
    from += lengths[k];
  }
  return true;
}

// Needs a row of at least kEntryIdentityBytes; the length is not tested here.
FileIdentity identityOfEntryRow(std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  return getIdentity(at);
}

// Overwrites in place, so the row keeps its length and the stored checksum stays as it was.
void setIdentityOfEntryRow(std::string& bytes, const FileIdentity& identity) {
  std::string fresh;
  putIdentity(fresh, identity);
  for (size_t k = 0; k < kEntryIdentityBytes; ++k) bytes[k] = fresh[k];
}

}  // namespace vesko
