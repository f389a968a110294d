#pragma once
// The EXIF facts of a file's bytes: camera make and model, the orientation
// tag and the date taken. Pure readers that look only inside the bytes they
// are given: every offset and count is checked, and a damaged block gives
// what could be read of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "facts/picture_facts.h"

namespace vesko {

// Reads a TIFF block (the "II*\0" or "MM\0*" header and what follows, as an
// Exif segment holds it or a TIFF file is) into `facts`: Make (0x010F),
// Model (0x0110) and Orientation (0x0112) of the first IFD, and from the
// Exif IFD it points to (0x8769) DateTimeOriginal (0x9003),
// SubSecTimeOriginal (0x9291) and OffsetTimeOriginal (0x9011), made into
// `taken` by exifTakenTime. Sets only the fields it finds; an orientation
// outside 1..8 is left out.
void readExifTiff(const uint8_t* tiff, size_t size, PictureFacts& facts);

// The same for JPEG bytes: the TIFF block of the first APP1 "Exif" segment
// before the first scan. Bytes that are not a JPEG, or a JPEG without such a
// segment, set nothing.
void readJpegExif(const uint8_t* bytes, size_t size, PictureFacts& facts);

// The same for an Exif block as a container other than JPEG holds it (a
// HEIF or AVIF file's Exif item, less the item's 4-byte offset header): the
// TIFF block, or "Exif\0\0" and the TIFF block.
void readExifPayload(const uint8_t* bytes, size_t size, PictureFacts& facts);

// A time in seconds since 1970-01-01 00:00 UTC as "YYYY-MM-DDTHH:MM:SS" in
// UTC, without an offset; "" for 0 or less (a file that gives no time) and
// for a year past 9999.
std::string utcTakenTime(int64_t seconds);

// The orientation tag (1 to 8) of JPEG bytes as readJpegExif reads it; 1
// (upright) when it is absent or outside 1..8.
int exifOrientation(const uint8_t* bytes, size_t size);

// EXIF's "YYYY:MM:DD HH:MM:SS" as "YYYY-MM-DDTHH:MM:SS", then "." and the
// digits of `subSeconds` when it is only digits, then `offset` when it is
// "+hh:mm" or "-hh:mm". Trailing blanks and NULs of each are cut first. ""
// when the date is not a valid one of that form (an unset "0000:00:00
// 00:00:00" included); a malformed fraction or offset is left out.
std::string exifTakenTime(std::string_view date, std::string_view subSeconds,
                          std::string_view offset);

// An EXIF ASCII value as a fact: up to its first NUL, trailing blanks cut.
std::string exifText(std::string_view value);

}  // namespace vesko
