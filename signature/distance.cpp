// The signature distance of two records (signature/field_distance.h).
#include "signature/field_distance.h"
#include "signature/image_signature.h"

namespace vesko {

uint32_t ImageSignature::distanceTo(const ImageSignature& other) const {
  return fieldDistance(*this, other);
}

}  // namespace vesko
