#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/format_picture.h"

namespace vesko {

// Decodes the first picture of an AVIF file held in memory (its primary
// item, or the first frame of a sequence) through libavif and libaom's
// decoder (the one that never prints), on the calling thread alone, into
// 8-bit samples: deeper samples are taken to 8, a monochrome picture comes
// back with one channel and every other one as RGB; alpha is dropped, the colour taken as it is stored. The picture is
// as displayed: its clean aperture (clap) cropped, then its rotation (irot)
// and mirroring (imir) applied, each once; fullWidth x fullHeight is that
// displayed size. The whole picture is decoded whatever the request's
// minimum size.
// Refused before any allocation of its size: a picture of more than
// request.maxPixels pixels (0: libavif's own limit of 16384 x 16384), in
// its container or in the frame size its AV1 stream declares, or one whose
// bytes request.reserve does not grant. False with picture.error
// on any failure; prints nothing, safe to call on many threads at once.
bool decodeAvif(const uint8_t* bytes, size_t size, const FormatRequest& request,
                FormatPicture& picture);

}  // namespace vesko
