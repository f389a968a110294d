/*
 * Tests a stored entry against itself before a run takes its record: first lengths and picture
 * fields, then the decoded signature against the sizes the entry holds beside it. The first test
 * to fail ends the work with its phrase. Facts are decoded apart, without these tests.
 */
#include "store/entry_check.h"

#include <algorithm>

#include "signature/orientations.h"
#include "store/record_codec.h"

namespace vesko {

namespace {

// The other orientations a record has: those of a picture the signature
// could read, none otherwise (ImageSignature's constructor).
size_t orientationsOf(const StoreEntry& e) {
  const bool readable = e.hasImage && (e.bitsPerPixel == 8 || e.bitsPerPixel == 24);
  return readable ? kOrientations - 1 : 0;
}

}  // namespace

const char* recordOfEntry(const StoreEntry& e, bool withTurned, ImageSignature& record) {
  if (e.signature.size() != kEncodedSignatureBytes) return "record of another length";
  if (!e.hasImage) {
    // The record of a file without a picture is the all-zero record.
    if (e.jpegWidth != 0 || e.jpegHeight != 0 || e.bitsPerPixel != 0 ||
        !std::all_of(e.signature.begin(), e.signature.end(), [](char c) { return c == 0; }))
      return "picture fields without a picture";
  } else if (e.bitsPerPixel < 0 || e.bitsPerPixel > 255) {
    return "bits per pixel out of range";
  }
  // A picture of 8 or 24 bits per pixel must bring exactly seven encoded orientations, one of 32
  // bits an empty part.
  if (e.withTurned
          ? e.turned.size() != orientationsOf(e) * kEncodedOrientationBytes
          : !e.turned.empty())
    return "other orientations of another length";
  if (!decodeSignature(e.signature.data(), e.signature.size(), record))
    return "record of another length";
  // Compared as signed 64-bit values, so a stored width of -1 does not pass for 4294967295.
  if (e.hasImage && (static_cast<int64_t>(record.jpegWidth) != e.jpegWidth ||
                     static_cast<int64_t>(record.jpegHeight) != e.jpegHeight))
    return "picture size not the record's";
  // The record keeps 32 bits of the file length, so the identity's size is cut alike: 4294967301
  // compares as 5.
  if (e.hasImage && record.fileSize != static_cast<uint32_t>(e.identity.size))
    return "file size not the record's";
  if (withTurned && e.withTurned && !decodeTurned(e.turned.data(), e.turned.size(), record.turned))
    return "other orientations of another length";
  return nullptr;
}

const char* factsOfEntry(const StoreEntry& e, PictureFacts& facts) {
  return decodeFacts(e.facts.data(), e.facts.size(), facts) ? nullptr : "facts of another layout";
}

}  // namespace vesko
