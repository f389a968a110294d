#pragma once
// HEIF (HEIC) pictures through libheif, decoding HEVC with libde265.
#include <cstddef>
#include <cstdint>

#include "formats/format_picture.h"

namespace vesko {

// libheif's decoding threads for the tiles of one grid picture (a phone's
// HEIC is a grid of 512 x 512 tiles, 48 for 12 megapixels); 0: the tiles
// are decoded one after another on the calling thread. The run already
// decodes one file per core: measured on a 48-tile 12-megapixel grid, 60
// files on 15 workers took 78 ms a file with 0, 103 ms with 2 and 109 ms
// with 4 (libheif starts a thread and a decoder for each tile), while one
// file alone took 420, 415 and 325 ms.
inline constexpr int kHeifTileThreads = 0;

// Decodes the primary picture of a HEIF file held in `bytes`. The full size
// is the picture as displayed: its rotation (irot), mirroring (imir) and
// clean aperture (clap) applied once, by libheif; an EXIF orientation tag is
// never applied on top. The bitmap is the file's smallest embedded thumbnail
// that has the full picture's proportions (within a pixel of rounding: a
// letterboxed one is passed over) and is at least request.minWidth x
// minHeight, else the whole primary picture. 8-bit RGB (deeper samples taken
// to 8 bits, alpha dropped). A picture claiming more than request.maxPixels,
// or more than libheif's own security limits allow, is refused before its
// pixels are decoded. False with picture.error set when the file holds no
// picture libheif can decode. Prints nothing; safe on many threads at once.
bool decodeHeif(const uint8_t* bytes, size_t size, const FormatRequest& request,
                FormatPicture& picture);

}  // namespace vesko
