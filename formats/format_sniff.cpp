/*
 * Tells a picture's format from its leading bytes by trying signatures in turn, the first match
 * deciding. Two containers need a second look: an ftyp box is settled by its brands, and a TIFF
 * header by searching its first directory, then that directory's SubIFDs, for signs of raw data.
 * TIFF integers go through a reader that holds the byte order and checks bounds, so a damaged
 * offset ends the search instead of reading past the buffer.
 */
#include "formats/format_sniff.h"

#include <cstring>
#include <initializer_list>

namespace vesko {

namespace {

// The length is passed because signatures such as "II*\0" and "MM\0*" hold a NUL, where strlen
// would stop.
bool startsWith(const uint8_t* bytes, size_t size, const char* text, size_t length) {
  return size >= length && std::memcmp(bytes, text, length) == 0;
}

bool brandIs(const uint8_t* brand, const char* name) { return std::memcmp(brand, name, 4) == 0; }

bool isHeifBrand(const uint8_t* brand) {
  for (const char* name : {"heic", "heix", "hevc", "hevx", "heim", "heis"})
    if (brandIs(brand, name)) return true;
  return false;
}

bool isAvifBrand(const uint8_t* brand) { return brandIs(brand, "avif") || brandIs(brand, "avis"); }

// The brands of a leading "ftyp" box: major at 8, compatible ones from 16
// to the end of the box (or of the bytes).
PictureFormat sniffBrands(const uint8_t* bytes, size_t size) {
  const uint32_t boxSize = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                           (uint32_t{bytes[2]} << 8) | bytes[3];
  // A box size below 16, or one not below the bytes at hand, gives way to size. A box of 24 yields
  // the compatible brands at 16 and 20.
  const size_t end = boxSize >= 16 && boxSize < size ? boxSize : size;
  const uint8_t* major = bytes + 8;
  bool crx = brandIs(major, "crx ");
  bool avif = false, heif = false, mif = false;
  for (size_t at = 16; at + 4 <= end; at += 4) {
    const uint8_t* brand = bytes + at;
    crx = crx || brandIs(brand, "crx ");
    avif = avif || isAvifBrand(brand) || brandIs(brand, "av01");
    heif = heif || isHeifBrand(brand);
    mif = mif || brandIs(brand, "mif1") || brandIs(brand, "msf1");
  }
  if (crx) return PictureFormat::raw;
  // The major brand outranks the compatible ones: major "heic" listing "avif" stays heif, while
  // major "mif1" listing "avif" becomes avif.
  if (isAvifBrand(major)) return PictureFormat::avif;
  if (isHeifBrand(major)) return PictureFormat::heif;
  if (avif) return PictureFormat::avif;
  if (heif || mif || brandIs(major, "mif1") || brandIs(major, "msf1")) return PictureFormat::heif;
  return PictureFormat::none;
}

// Reads of a TIFF's integers in its byte order, within the bytes.
struct TiffBytes {
  const uint8_t* bytes;
  size_t size;
  bool little;

  bool u16(size_t at, uint32_t& value) const {
    // Subtracting after the first test cannot wrap, as at + 2 could for a huge offset.
    if (at > size || size - at < 2) return false;
    value = little ? bytes[at] | (uint32_t{bytes[at + 1]} << 8)
                   : (uint32_t{bytes[at]} << 8) | bytes[at + 1];
    return true;
  }
  bool u32(size_t at, uint32_t& value) const {
    uint32_t a = 0, b = 0;
    if (!u16(at, a) || !u16(at + 2, b)) return false;
    value = little ? a | (b << 16) : (a << 16) | b;
    return true;
  }
};

constexpr uint32_t kTagPhotometric = 262;
constexpr uint32_t kTagSubIfds = 330;
constexpr uint32_t kTagDngVersion = 50706;
constexpr uint32_t kPhotometricCfa = 32803;
constexpr uint32_t kPhotometricLinearRaw = 34892;
constexpr int kMaxSubIfds = 16;

struct DirectoryFacts {
  bool dng = false;
  bool rawPhotometric = false;
  uint32_t subIfdCount = 0;
  uint32_t subIfdOffset = 0;  // where the SubIFD offsets are (or the one offset)
};

DirectoryFacts readDirectory(const TiffBytes& tiff, uint32_t offset) {
  DirectoryFacts facts;
  uint32_t count = 0;
  if (!tiff.u16(offset, count)) return facts;
  for (uint32_t k = 0; k < count; ++k) {
    // A directory is a 2-byte count followed by 12-byte entries: with offset 8, entry 1 starts at
    // 8 + 2 + 12 = 22.
    const size_t entry = size_t{offset} + 2 + size_t{k} * 12;
    uint32_t tag = 0, type = 0, n = 0, value = 0;
    // An entry cut off by the end of the bytes stops the walk, but facts from earlier entries
    // stand.
    if (!tiff.u16(entry, tag) || !tiff.u16(entry + 2, type) || !tiff.u32(entry + 4, n)) break;
    if (tag == kTagDngVersion) facts.dng = true;
    if (tag == kTagPhotometric && tiff.u16(entry + 8, value))
      facts.rawPhotometric = value == kPhotometricCfa || value == kPhotometricLinearRaw;
    if (tag == kTagSubIfds && (type == 4 || type == 13) && n > 0) {
      facts.subIfdCount = n;
      if (n == 1) {
        // One 4-byte offset fits in the entry's own value field, so that field is the list; with
        // more, the field holds the list's position.
        facts.subIfdOffset = entry + 8;
      } else if (!tiff.u32(entry + 8, facts.subIfdOffset)) {
        facts.subIfdCount = 0;
      }
    }
  }
  return facts;
}

bool tiffHoldsRaw(const uint8_t* bytes, size_t size) {
  const TiffBytes tiff{bytes, size, bytes[0] == 'I'};
  uint32_t first = 0;
  if (!tiff.u32(4, first)) return false;
  const DirectoryFacts top = readDirectory(tiff, first);
  if (top.dng || top.rawPhotometric) return true;
  // The file's count may be any 32-bit value, so the cap bounds the work.
  const uint32_t subs = top.subIfdCount < kMaxSubIfds ? top.subIfdCount : kMaxSubIfds;
  for (uint32_t k = 0; k < subs; ++k) {
    uint32_t offset = 0;
    if (!tiff.u32(size_t{top.subIfdOffset} + size_t{k} * 4, offset)) break;
    if (readDirectory(tiff, offset).rawPhotometric) return true;
  }
  return false;
}

}  // namespace

PictureFormat sniffFormat(const uint8_t* bytes, size_t size) {
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return PictureFormat::jpeg;
  if (startsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8)) return PictureFormat::png;
  if (size >= 12 && startsWith(bytes, size, "RIFF", 4) && std::memcmp(bytes + 8, "WEBP", 4) == 0)
    return PictureFormat::webp;
  if (size >= 16 && std::memcmp(bytes + 4, "ftyp", 4) == 0) return sniffBrands(bytes, size);
  if (startsWith(bytes, size, "FUJIFILMCCD-RAW", 15)) return PictureFormat::raw;
  if (startsWith(bytes, size, "IIRO", 4) || startsWith(bytes, size, "IIRS", 4) ||
      startsWith(bytes, size, "MMOR", 4) || startsWith(bytes, size, "IIU\0", 4))
    return PictureFormat::raw;
  if (startsWith(bytes, size, "II*\0", 4) || startsWith(bytes, size, "MM\0*", 4)) {
    // With only 8 or 9 bytes this test is skipped and the directory check decides.
    if (size >= 10 && bytes[0] == 'I' && bytes[8] == 'C' && bytes[9] == 'R')
      return PictureFormat::raw;
    return tiffHoldsRaw(bytes, size) ? PictureFormat::raw : PictureFormat::tiff;
  }
  return PictureFormat::none;
}

}  // namespace vesko
