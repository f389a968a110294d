#include "signature/distance_fields.h"

#include <cstring>

namespace vesko {

uint64_t distanceFieldsHash(const DistanceFields& f) {
  // FNV-1a over the bytes of each field (not of the struct, whose padding
  // bytes are not part of its value).
  uint64_t h = 14695981039346656037ull;
  forEachDistanceField(f, [&h](const auto& value) {
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  });
  return h;
}

}  // namespace vesko
