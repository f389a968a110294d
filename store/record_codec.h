#pragma once
// The bytes a stored record is kept as: the signature fields of a record and
// of its other orientations, and the picture's facts, in fixed
// little-endian layouts, the same on every system. Pure functions of plain
// data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "facts/picture_facts.h"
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

// The facts the load reads (colour model, quality, progressive, damaged,
// orientation, then the date taken, make, model and format colour, each
// text as a 16-bit length and its bytes). The recompressed fact and the
// file-system facts are not part of it: the first is known only after the
// load, the others may change between runs. A text is cut to 65535 bytes.
std::string encodeFacts(const PictureFacts& facts);

// The facts back from encodeFacts's bytes, the others left unknown; false,
// with `facts` left as it was, unless the bytes are exactly such a layout
// with each value in its range.
bool decodeFacts(const void* bytes, size_t count, PictureFacts& facts);

}  // namespace vesko
