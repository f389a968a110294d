#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/picture_format.h"

namespace vesko {

// The format the first bytes of a file show, whatever its name says:
//  jpeg  FF D8 (the start marker);
//  png   the 8-byte PNG signature;
//  webp  "RIFF", 4 bytes, "WEBP";
//  heif, avif, raw (CR3): an ISO base media file whose leading "ftyp" box
//        names brand "crx" (raw), else a major brand avif/avis (avif) or
//        heic/heix/hevc/hevx/heim/heis (heif), else among the compatible
//        brands avif/avis/av01 (avif), then any of the HEIF brands or
//        mif1/msf1 (heif);
//  raw   "FUJIFILMCCD-RAW"; a TIFF-shaped camera file: "IIRO", "IIRS" or
//        "MMOR" (ORF), "IIU\0" (RW2), "II*\0" with "CR" at offset 8 (CR2),
//        or a TIFF whose first directory holds a DNGVersion tag, or whose
//        first directory or one of its SubIFDs is a colour filter array or
//        linear raw picture (PhotometricInterpretation 32803 or 34892);
//  tiff  any other "II*\0" or "MM\0*".
// `none` for anything else. Reads nothing beyond `size` bytes; a TIFF
// directory that lies beyond them is taken as absent. Pure.
PictureFormat sniffFormat(const uint8_t* bytes, size_t size);

}  // namespace vesko
