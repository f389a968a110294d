#pragma once
#include <cstdint>

namespace vesko {

// The picture formats the tool reads, as their first bytes show them.
// `none`: bytes of no format the tool knows.
enum class PictureFormat : uint8_t { none, jpeg, heif, avif, png, webp, tiff, raw };

// A set of formats, one bit each (bit n for the format of value n).
using FormatSet = uint16_t;

constexpr FormatSet formatBit(PictureFormat format) {
  return static_cast<FormatSet>(1u << static_cast<unsigned>(format));
}

// JPEG alone: what a run without a list of formats reads.
inline constexpr FormatSet kJpegOnly = formatBit(PictureFormat::jpeg);

}  // namespace vesko
