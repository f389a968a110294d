// A stored entry -> the record a run takes from it: an entry is either
// refused or gives a record that fits its kind (the stored bytes again, the
// seven other orientations of a readable picture or none, the all-zero
// record without a picture), and the matching over such records, in every
// orientation too, reads nothing beyond them.
//
// Input: a flag byte (bit 0 the entry has a picture, bit 1 it has other
// orientations, bit 2 the run compares every orientation), the picture's
// width, height and bits per pixel (32 bits each), the file's size (64
// bits), the record's length (16 bits) and bytes, then the orientations'
// bytes.
#include <cstddef>
#include <cstdint>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "match/pair_matching.h"
#include "signature/image_signature.h"
#include "store/entry_check.h"
#include "store/record_codec.h"

namespace {

using vesko::ImageSignature;
using vesko::fuzz::ByteReader;

std::string takeBytes(ByteReader& in, size_t count) {
  count = std::min(count, in.remaining());
  std::string bytes(reinterpret_cast<const char*>(in.rest()), count);
  for (size_t k = 0; k < count; ++k) in.take<uint8_t>();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t flags = in.take<uint8_t>();
  vesko::StoreEntry e;
  e.hasImage = flags & 1;
  e.withTurned = flags & 2;
  const bool runTurned = flags & 4;
  e.jpegWidth = in.take<int32_t>();
  e.jpegHeight = in.take<int32_t>();
  e.bitsPerPixel = in.take<int32_t>();
  e.identity.size = in.take<uint64_t>();
  const std::string signature = takeBytes(in, in.take<uint16_t>());
  const std::string turned = takeBytes(in, in.remaining());
  e.signature = signature;
  e.turned = turned;
  // A run that compares every orientation reads only entries that have them.
  if (runTurned && !e.withTurned) return 0;

  ImageSignature r;
  if (vesko::recordOfEntry(e, runTurned, r) != nullptr) return 0;
  FUZZ_CHECK(vesko::encodeSignature(r) == signature);
  const bool readable = e.hasImage && (e.bitsPerPixel == 8 || e.bitsPerPixel == 24);
  if (runTurned) FUZZ_CHECK(r.turned.size() == (readable ? 7u : 0u));
  if (!runTurned) FUZZ_CHECK(r.turned.empty());
  if (!e.hasImage)
    FUZZ_CHECK(vesko::encodeSignature(r) == vesko::encodeSignature(ImageSignature()));
  else
    FUZZ_CHECK(r.jpegWidth == static_cast<uint32_t>(e.jpegWidth) &&
               r.fileSize == static_cast<uint32_t>(e.identity.size));

  // The record among copies of itself and a record without a picture, as a
  // run from the store would match them.
  constexpr size_t kSetSize = 5;
  ImageSignature set[kSetSize];
  std::vector<ImageSignature*> v;
  for (size_t k = 0; k < kSetSize; ++k) {
    if (k != 2) {
      static_cast<vesko::DistanceFields&>(set[k]) = r.distanceFields();
      set[k].turned = r.turned;
    }
    v.push_back(&set[k]);
  }
  if (runTurned)
    vesko::matchAllPairsOrientedParallel(v, 1);
  else
    vesko::matchAllPairsParallel(v, 1);
  FUZZ_CHECK(set[0].sameCount == set[1].sameCount);
  return 0;
}
