#pragma once
// The bytes a stored record is kept as: the signature fields of a record and
// of its other orientations in a fixed little-endian layout, the same on
// every system. Pure functions of plain data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// Bytes of encodeSignature's output and of one orientation's fields in
// encodeTurned's output.
inline constexpr size_t kEncodedSignatureBytes = 310;
inline constexpr size_t kEncodedOrientationBytes = 268;

// The signature fields of `record` (sizes, aspect values, means, masks and
// block colours; not the path nor the match and group state).
std::string encodeSignature(const ImageSignature& record);

// Sets those fields of `record` from encodeSignature's bytes; false, with
// `record` left as it was, when the byte count is not the layout's.
bool decodeSignature(const void* bytes, size_t count, ImageSignature& record);

// The fields of the other orientations, in order.
std::string encodeTurned(const std::vector<DistanceFields>& turned);

// The fields back from encodeTurned's bytes; false, with `turned` left as it
// was, unless the bytes hold a whole number of orientations.
bool decodeTurned(const void* bytes, size_t count, std::vector<DistanceFields>& turned);

}  // namespace vesko
