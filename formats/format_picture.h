#pragma once
// What the decoder of a picture format other than JPEG hands back, and what
// it is asked for. Each format has its own decoder file in formats/; they
// share this contract so that the dispatch treats them alike.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "facts/picture_facts.h"

namespace vesko {

// What a caller asks of a decoder.
struct FormatRequest {
  // The smallest bitmap the signature needs: a decoder may hand back any
  // bitmap of at least this size with the picture's own proportions (an
  // embedded thumbnail or preview, a scaled decode) instead of the whole
  // picture. 0 x 0: the whole picture.
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  // The most pixels a picture may claim; a larger one is refused before
  // anything of its size is allocated.
  uint64_t maxPixels = 0;
  // Called once a decoder knows how many bytes its large allocations take
  // (the decoded picture and the codec's own buffers), before it makes
  // them; false refuses the picture. Empty: no bound but maxPixels.
  std::function<bool(uint64_t bytes)> reserve;
};

// A decoded picture of a format other than JPEG: as a viewer shows it (a
// HEIF or AVIF file's rotation and mirroring applied once), but for a
// camera RAW, which keeps the sensor's orientation as the camera's own
// JPEG of it stores its pixels.
struct FormatPicture {
  // The picture's own full size as displayed, whatever bitmap was decoded.
  int32_t fullWidth = 0;
  int32_t fullHeight = 0;
  // 8-bit samples, rows top to bottom, packed: `channels` 3 (R, G, B) or 1
  // (grey). Alpha is dropped, 16-bit samples are taken to 8, CMYK and
  // palettes are turned into RGB.
  int32_t width = 0;
  int32_t height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
  // Instead of pixels: a JPEG stream embedded in the file (a camera RAW's
  // preview) that the JPEG decoder reads; its pixels then come from there.
  std::vector<uint8_t> embeddedJpeg;
  // What the file tells of itself (its colours, camera and date taken),
  // set as far as the decoder reads it; the JPEG facts of an embedded
  // preview are not the file's and stay out.
  PictureFacts facts;
  // Set when the file holds no picture that can be decoded: the library's
  // reason, for the load-error line's companion message (may stay empty).
  std::string error;
};

}  // namespace vesko
