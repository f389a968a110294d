#pragma once
// Whether a stored entry can give its record to a run. An entry's checksum
// guards against accidents only (anyone can compute it again), so every
// length and count of an entry is checked against its kind before any of
// it is used. Pure.
#include "facts/picture_facts.h"
#include "signature/image_signature.h"
#include "store/signature_store.h"

namespace vesko {

// Sets `record`'s signature fields (and, with `withTurned`, its other
// orientations) from entry `e` of the file whose identity `e.identity`
// holds. Returns null when the entry is sound; otherwise why it is not, as
// a short phrase for the verbose line, with `record` in an unspecified
// state. An entry is sound when its record has the stored layout's length;
// its other orientations, when it has them, are the seven of a picture the
// signature could read (8 or 24 bits per pixel) and none otherwise; an
// entry without a picture holds the all-zero record and no sizes; and the
// record of a picture holds the entry's picture size and the file's size.
// A run with `withTurned` must only be given entries that have them.
const char* recordOfEntry(const StoreEntry& e, bool withTurned, ImageSignature& record);

// Sets `facts` from entry `e`'s stored facts (record_codec.h). Null when
// they are sound, otherwise why not, with `facts` left as it was.
const char* factsOfEntry(const StoreEntry& e, PictureFacts& facts);

}  // namespace vesko
