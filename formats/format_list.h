#pragma once
#include <string_view>

#include "formats/picture_format.h"

namespace vesko {

// The name a format goes by in --formats and in JSON lines: "jpeg", "heif",
// "avif", "png", "webp", "tiff", "raw"; "none" for PictureFormat::none.
const char* formatName(PictureFormat format);

// Every format the tool reads.
inline constexpr FormatSet kAllFormats =
    formatBit(PictureFormat::jpeg) | formatBit(PictureFormat::heif) |
    formatBit(PictureFormat::avif) | formatBit(PictureFormat::png) |
    formatBit(PictureFormat::webp) | formatBit(PictureFormat::tiff) | formatBit(PictureFormat::raw);

// Reads the value of --formats: a comma list of the format names above
// and "all", in lower case, in any order, repeats allowed. True with the
// set in `formats`; false, `formats` untouched, for an empty list, an empty
// item or an unknown name, whose text then goes to `bad` (the whole list
// when it is empty). Pure.
bool parseFormatList(std::string_view text, FormatSet& formats, std::string_view& bad);

// Whether `format` is one of `formats` (never for PictureFormat::none).
constexpr bool formatEnabled(FormatSet formats, PictureFormat format) {
  return format != PictureFormat::none && (formats & formatBit(format)) != 0;
}

}  // namespace vesko
