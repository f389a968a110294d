// A file's bytes -> its EXIF facts (orientation, camera, date taken): the
// orientation always 1 to 8 (0 to 8 in the facts), a date taken either
// empty or of the documented form, and everything read only inside the
// bytes (the input is handed over in a buffer of exactly its
// size, so the sanitizers see any read past it).
//
// With the first byte odd, the next two bytes give a cut and the rest is a
// TIFF block: the target puts the block's first `cut` bytes into an Exif
// segment of a JPEG and lets the rest of the block follow the segment, then
// the same segment with zeros after it, then with nothing after it. The
// reader must give the same result all three times: it never looks past
// the segment's end for any part of the block (a directory entry cut
// short, an offset past the end). With the first byte even, the rest is a
// whole file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "facts/exif_facts.h"
#include "fuzz/fuzz_input.h"

namespace {

// The segment's length field counts itself and "Exif\0\0".
constexpr size_t kLargestBlock = 0xFFFF - 2 - 6;

// What the reader makes of one file, as one string to compare.
std::string factsOf(const std::vector<uint8_t>& bytes) {
  // Exactly the bytes' size, so that a read past them is caught.
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  const int orientation = vesko::exifOrientation(copy.get(), bytes.size());
  FUZZ_CHECK(orientation >= 1 && orientation <= 8);
  vesko::PictureFacts facts;
  vesko::readJpegExif(copy.get(), bytes.size(), facts);
  FUZZ_CHECK(facts.orientation <= 8);
  FUZZ_CHECK(facts.orientation == 0 ? orientation == 1 : orientation == facts.orientation);
  const std::string& taken = facts.taken;
  FUZZ_CHECK(taken.empty() || (taken.size() >= 19 && taken[4] == '-' && taken[7] == '-' &&
                               taken[10] == 'T' && taken[13] == ':' && taken[16] == ':'));
  FUZZ_CHECK(facts.make.size() <= 256 && facts.model.size() <= 256);
  return std::to_string(orientation) + '\n' + taken + '\n' + facts.make + '\n' + facts.model;
}

// FF D8, then APP1 "Exif\0\0" holding `block`, then `after`.
std::vector<uint8_t> wrapped(const uint8_t* block, size_t size, const std::vector<uint8_t>& after) {
  const size_t length = 2 + 6 + size;
  const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                          static_cast<uint8_t>(length), 'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> bytes(sizeof head + size + after.size());
  std::memcpy(bytes.data(), head, sizeof head);
  if (size != 0) std::memcpy(bytes.data() + sizeof head, block, size);
  if (!after.empty()) std::memcpy(bytes.data() + sizeof head + size, after.data(), after.size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    factsOf({});
    return 0;
  }
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;
  if ((data[0] & 1) == 0) {
    factsOf(std::vector<uint8_t>(rest, rest + restSize));
    return 0;
  }
  vesko::fuzz::ByteReader in(rest, restSize);
  const uint16_t cut = in.take<uint16_t>();
  const size_t blockSize = in.remaining() < kLargestBlock ? in.remaining() : kLargestBlock;
  const uint8_t* block = in.rest();
  const size_t kept = cut % (blockSize + 1);
  const std::vector<uint8_t> continued(block + kept, block + blockSize);
  const std::string alone = factsOf(wrapped(block, kept, {}));
  FUZZ_CHECK(alone == factsOf(wrapped(block, kept, continued)));
  FUZZ_CHECK(alone == factsOf(wrapped(block, kept, std::vector<uint8_t>(continued.size(), 0))));
  return 0;
}
