/*
 * Maps between picture formats and their names through one table, which the reverse lookup and the
 * list parser both scan. The word "all" is not in that table: the parser matches it apart, through
 * kAllFormats.
 */
#include "formats/format_list.h"

namespace vesko {

namespace {

struct NamedFormat {
  const char* name;
  PictureFormat format;
};

constexpr NamedFormat kNames[] = {
    {"jpeg", PictureFormat::jpeg}, {"heif", PictureFormat::heif}, {"avif", PictureFormat::avif},
    {"png", PictureFormat::png},   {"webp", PictureFormat::webp}, {"tiff", PictureFormat::tiff},
    {"raw", PictureFormat::raw},
};

}  // namespace

const char* formatName(PictureFormat format) {
  for (const NamedFormat& n : kNames)
    if (n.format == format) return n.name;
  return "none";
}

bool parseFormatList(std::string_view text, FormatSet& formats, std::string_view& bad) {
  if (text.empty()) {
    bad = text;
    return false;
  }
  FormatSet set = 0;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    FormatSet bit = 0;
    if (item == "all") bit = kAllFormats;
    for (const NamedFormat& n : kNames)
      if (item == n.name) bit = formatBit(n.format);
    // A zero bit means no name matched, which covers an empty item as well, so "jpeg,,png" is
    // refused.
    if (bit == 0) {
      bad = item;
      return false;
    }
    set |= bit;
    if (comma == std::string_view::npos) break;
    // After a trailing comma start equals text.size(), which substr accepts, giving one last empty
    // item.
    start = comma + 1;
  }
  formats = set;
  return true;
}

}  // namespace vesko
