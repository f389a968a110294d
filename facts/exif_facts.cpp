#include "facts/exif_facts.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace vesko {

namespace {

constexpr uint16_t kMake = 0x010F;
constexpr uint16_t kModel = 0x0110;
constexpr uint16_t kOrientation = 0x0112;
constexpr uint16_t kExifIfd = 0x8769;
constexpr uint16_t kDateTimeOriginal = 0x9003;
constexpr uint16_t kOffsetTimeOriginal = 0x9011;
constexpr uint16_t kSubSecTimeOriginal = 0x9291;

constexpr uint16_t kTypeByte = 1, kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4,
                   kTypeUndefined = 7, kTypeIfd = 13;

// Text facts longer than this are cut: no camera name comes near it.
constexpr size_t kLongestText = 256;

// The TIFF block, read in its own byte order.
struct TiffBlock {
  const uint8_t* data;
  size_t size;
  bool bigEndian;

  bool has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
  uint32_t u16(size_t offset) const {
    const uint8_t* p = data + offset;
    return bigEndian ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
  }
  uint32_t u32(size_t offset) const {
    const uint32_t hi = u16(offset + (bigEndian ? 0 : 2));
    const uint32_t lo = u16(offset + (bigEndian ? 2 : 0));
    return hi << 16 | lo;
  }
};

// One 12-byte directory entry at `entry` (checked to lie in the block).
struct Entry {
  uint32_t tag, type, count;
  size_t valueAt;  // where the value or its offset sits
};

Entry entryAt(const TiffBlock& tiff, size_t entry) {
  return {tiff.u16(entry), tiff.u16(entry + 2), tiff.u32(entry + 4), entry + 8};
}

// The bytes of a byte-sized value (ASCII, BYTE, UNDEFINED): in the entry
// when they fit in 4, at the offset otherwise; empty when they lie outside
// the block or the type is another.
std::string_view textOf(const TiffBlock& tiff, const Entry& e) {
  if (e.type != kTypeAscii && e.type != kTypeByte && e.type != kTypeUndefined) return {};
  const size_t at = e.count <= 4 ? e.valueAt : tiff.u32(e.valueAt);
  if (!tiff.has(at, e.count)) return {};
  return {reinterpret_cast<const char*>(tiff.data + at), e.count};
}

// Calls `each` for every entry of the IFD at `ifd` that lies whole in the
// block; a directory cut short gives the entries before the cut.
template <typename Each>
void forEachEntry(const TiffBlock& tiff, size_t ifd, Each each) {
  if (!tiff.has(ifd, 2)) return;
  const uint32_t entries = tiff.u16(ifd);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t entry = ifd + 2 + size_t{12} * i;
    if (!tiff.has(entry, 12)) return;
    each(entryAt(tiff, entry));
  }
}

std::string_view trimmed(std::string_view value) {
  const size_t nul = value.find('\0');
  if (nul != std::string_view::npos) value = value.substr(0, nul);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value;
}

bool digitsAt(std::string_view text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

void readTiff(const TiffBlock& tiff, PictureFacts& facts) {
  if (!tiff.has(0, 8) || tiff.u16(2) != 42) return;
  // The first entry of a tag decides, as a reader that stops there would.
  bool sawMake = false, sawModel = false, sawOrientation = false, sawExif = false;
  size_t exifIfd = 0;
  forEachEntry(tiff, tiff.u32(4), [&](const Entry& e) {
    if (e.tag == kMake && !std::exchange(sawMake, true)) {
      facts.make = exifText(textOf(tiff, e));
    } else if (e.tag == kModel && !std::exchange(sawModel, true)) {
      facts.model = exifText(textOf(tiff, e));
    } else if (e.tag == kOrientation && !std::exchange(sawOrientation, true)) {
      // A SHORT of count 1 sits in the first two bytes of the value.
      if (e.type == kTypeShort && e.count >= 1) {
        const uint32_t value = tiff.u16(e.valueAt);
        if (value >= 1 && value <= 8) facts.orientation = static_cast<uint8_t>(value);
      }
    } else if (e.tag == kExifIfd && !std::exchange(sawExif, true)) {
      if ((e.type == kTypeLong || e.type == kTypeIfd) && e.count == 1) exifIfd = tiff.u32(e.valueAt);
    }
  });
  if (exifIfd == 0) return;
  bool sawDate = false, sawSubSeconds = false, sawOffset = false;
  std::string_view date, subSeconds, offset;
  forEachEntry(tiff, exifIfd, [&](const Entry& e) {
    if (e.tag == kDateTimeOriginal && !std::exchange(sawDate, true)) date = textOf(tiff, e);
    else if (e.tag == kSubSecTimeOriginal && !std::exchange(sawSubSeconds, true)) subSeconds = textOf(tiff, e);
    else if (e.tag == kOffsetTimeOriginal && !std::exchange(sawOffset, true)) offset = textOf(tiff, e);
  });
  const std::string taken = exifTakenTime(date, subSeconds, offset);
  if (!taken.empty()) facts.taken = taken;
}

}  // namespace

std::string exifText(std::string_view value) {
  value = trimmed(value);
  if (value.size() > kLongestText) value = value.substr(0, kLongestText);
  return std::string(value);
}

std::string exifTakenTime(std::string_view date, std::string_view subSeconds,
                          std::string_view offset) {
  date = trimmed(date);
  if (date.size() != 19 || date[4] != ':' || date[7] != ':' || date[10] != ' ' || date[13] != ':' ||
      date[16] != ':')
    return "";
  int year, month, day, hour, minute, second;
  if (!digitsAt(date, 0, 4, year) || !digitsAt(date, 5, 2, month) || !digitsAt(date, 8, 2, day) ||
      !digitsAt(date, 11, 2, hour) || !digitsAt(date, 14, 2, minute) ||
      !digitsAt(date, 17, 2, second))
    return "";
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60)
    return "";
  std::string taken(date);
  taken[4] = '-';
  taken[7] = '-';
  taken[10] = 'T';
  subSeconds = trimmed(subSeconds);
  int ignored;
  if (!subSeconds.empty() && subSeconds.size() <= 9 && digitsAt(subSeconds, 0, subSeconds.size(), ignored))
    taken.append(".").append(subSeconds);
  offset = trimmed(offset);
  int offsetHours, offsetMinutes;
  if (offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && offset[3] == ':' &&
      digitsAt(offset, 1, 2, offsetHours) && digitsAt(offset, 4, 2, offsetMinutes) &&
      offsetHours <= 23 && offsetMinutes <= 59)
    taken.append(offset);
  return taken;
}

void readExifTiff(const uint8_t* tiff, size_t size, PictureFacts& facts) {
  if (size < 8) return;
  if (tiff[0] == 'I' && tiff[1] == 'I') readTiff({tiff, size, false}, facts);
  if (tiff[0] == 'M' && tiff[1] == 'M') readTiff({tiff, size, true}, facts);
}

void readExifPayload(const uint8_t* bytes, size_t size, PictureFacts& facts) {
  if (size >= 6 && std::memcmp(bytes, "Exif\0\0", 6) == 0) {
    bytes += 6;
    size -= 6;
  }
  readExifTiff(bytes, size, facts);
}

std::string utcTakenTime(int64_t seconds) {
  if (seconds <= 0) return "";
  // Days since 1970-01-01 to a civil date (the proleptic Gregorian
  // calendar, in 400-year eras of 146097 days counted from 0000-03-01).
  const int64_t days = seconds / 86400;
  const int64_t inDay = seconds % 86400;
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  if (year > 9999) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), static_cast<int>(inDay / 3600),
                static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
  return text;
}

void readJpegExif(const uint8_t* bytes, size_t size, PictureFacts& facts) {
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return;
  size_t at = 2;
  while (at + 4 <= size) {
    if (bytes[at] != 0xFF) return;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // The first scan or the end: no Exif segment comes after them.
    if (marker == 0xDA || marker == 0xD9) return;
    // The markers without a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const size_t length = size_t{bytes[at + 2]} << 8 | bytes[at + 3];
    if (length < 2 || length > size - at - 2) return;
    const uint8_t* segment = bytes + at + 4;
    const size_t segmentSize = length - 2;
    if (marker == 0xE1 && segmentSize >= 6 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
      readExifTiff(segment + 6, segmentSize - 6, facts);
      return;
    }
    at += 2 + length;
  }
}

int exifOrientation(const uint8_t* bytes, size_t size) {
  PictureFacts facts;
  readJpegExif(bytes, size, facts);
  return facts.orientation != 0 ? facts.orientation : 1;
}

}  // namespace vesko
