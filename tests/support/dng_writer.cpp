/*
 * Builds little-endian DNG files in memory from a bitmap, reducing it to one linear 16-bit sample
 * per pixel. Helpers turn tag values into entries, and writeIfd lays the entries out as a TIFF
 * directory. Directories hold absolute file offsets, so the layout is worked out with ifdSize
 * before anything after the header is written, and the parts must then be appended in exactly that
 * order and size. The raw picture is described by the first directory, or by a second one when the
 * first describes a JPEG preview.
 */
#include "support/dng_writer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vesko::test {
namespace {

// TIFF field type codes, written as they are into each entry.
enum Type : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10 };

// One directory entry. The count is in values, not bytes: a single rational has count 1 but 8
// bytes of data.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> data;  // the values, little-endian
};

// Writes the low 16 bits, low byte first, and drops the rest: 0x1234 becomes 34 12.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

Entry shorts(uint16_t tag, std::vector<uint32_t> values) {
  Entry e{tag, kShort, uint32_t(values.size()), {}};
  for (uint32_t v : values) put16(e.data, v);
  return e;
}
Entry longs(uint16_t tag, std::vector<uint32_t> values) {
  Entry e{tag, kLong, uint32_t(values.size()), {}};
  for (uint32_t v : values) put32(e.data, v);
  return e;
}
Entry bytes(uint16_t tag, std::vector<uint8_t> values) {
  return Entry{tag, kByte, uint32_t(values.size()), std::move(values)};
}
// The count includes the closing zero byte, so a text of five letters has count 6.
Entry ascii(uint16_t tag, const std::string& text) {
  Entry e{tag, kAscii, uint32_t(text.size() + 1), {text.begin(), text.end()}};
  e.data.push_back(0);
  return e;
}
// Values as fractions over 10000.
Entry rationals(uint16_t tag, uint16_t type, std::vector<double> values) {
  Entry e{tag, type, uint32_t(values.size()), {}};
  for (double v : values) {
    // Goes through a signed integer so that negative matrix values become two's complement:
    // -1.5371385 is stored as -15371 over 10000. Converting a negative double straight to unsigned
    // would be undefined.
    put32(e.data, uint32_t(int32_t(std::lround(v * 10000))));
    put32(e.data, 10000);
  }
  return e;
}

// Bytes an IFD takes with the values that do not fit in its entries.
uint32_t ifdSize(const std::vector<Entry>& entries) {
  // The entry count, 12 bytes per entry and the offset of the next IFD. The 17 mosaic entries all
  // keep their values inside, so that IFD takes 2 + 204 + 4 = 210 bytes.
  uint32_t size = 2 + 12 * uint32_t(entries.size()) + 4;
  for (const Entry& e : entries) {
    // Rounded up to even, as writeIfd pads: 5 bytes take 6. The two must agree or the offsets
    // computed from this size point to the wrong place.
    if (e.data.size() > 4) size += uint32_t((e.data.size() + 1) & ~size_t(1));
  }
  return size;
}

// Appends the IFD, which starts at out.size(), and its outside values.
void writeIfd(std::vector<uint8_t>& out, std::vector<Entry> entries) {
  // TIFF wants entries in ascending tag order, and callers append the camera entries after others
  // with higher tags.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  const uint32_t start = uint32_t(out.size());
  // File offset of the first outside value, just past the directory. It counts from the start of
  // `out`, so `out` must hold the file from its first byte.
  uint32_t extra = start + 2 + 12 * uint32_t(entries.size()) + 4;
  std::vector<uint8_t> outside;
  put16(out, uint32_t(entries.size()));
  for (const Entry& e : entries) {
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, e.count);
    if (e.data.size() <= 4) {
      // Short values stand first in the four-byte field, with zeros after them: the short 16
      // becomes 10 00 00 00.
      std::vector<uint8_t> inline4 = e.data;
      inline4.resize(4, 0);
      out.insert(out.end(), inline4.begin(), inline4.end());
    } else {
      put32(out, extra + uint32_t(outside.size()));
      outside.insert(outside.end(), e.data.begin(), e.data.end());
      if (outside.size() % 2) outside.push_back(0);
    }
  }
  put32(out, 0);  // no next IFD
  out.insert(out.end(), outside.begin(), outside.end());
}

// What the raw picture's IFD says of the mosaic.
std::vector<Entry> mosaicEntries(const Bitmap& picture, uint32_t offset, uint32_t length) {
  // The whole picture is one strip, so a single offset and length describe it.
  return {longs(254, {0}),
          longs(256, {uint32_t(picture.width)}),
          longs(257, {uint32_t(picture.height)}),
          shorts(258, {16}),
          shorts(259, {1}),
          shorts(262, {32803}),  // CFA
          longs(273, {offset}),
          shorts(277, {1}),
          longs(278, {uint32_t(picture.height)}),
          longs(279, {length}),
          shorts(284, {1}),
          shorts(33421, {2, 2}),
          bytes(33422, {0, 1, 1, 2}),  // R G / G B
          bytes(50710, {0, 1, 2}),
          shorts(50711, {1}),
          longs(50714, {0}),
          longs(50717, {65535})};
}

// What IFD0 says of the camera in every DNG.
std::vector<Entry> cameraEntries() {
  // XYZ (D65) to linear sRGB: the sensor's colours are sRGB's.
  return {ascii(271, "Vesko"),
          ascii(272, "Test Sensor"),
          bytes(50706, {1, 4, 0, 0}),
          bytes(50707, {1, 1, 0, 0}),
          ascii(50708, "Vesko Test Sensor"),
          rationals(50721, kSRational,
                    {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560, 0.0556434,
                     -0.2040259, 1.0572252}),
          rationals(50728, kRational, {1, 1, 1}),
          shorts(50778, {21})};  // D65
}

// Undoes the sRGB curve and scales to 0..65535: 0 stays 0, 10 takes the straight part and gives
// 199, 255 gives 65535.
uint16_t linearSample(uint8_t srgb) {
  const double v = srgb / 255.0;
  const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  return uint16_t(std::lround(linear * 65535));
}

std::vector<uint8_t> mosaic(const Bitmap& picture) {
  std::vector<uint8_t> out;
  out.reserve(size_t(picture.width) * picture.height * 2);
  for (int y = 0; y < picture.height; y++) {
    for (int x = 0; x < picture.width; x++) {
      const int channel = (y % 2) + (x % 2);  // R at (0,0), G at (0,1) and (1,0), B at (1,1)
      // Pixels are three interleaved channels without row padding. At width 4, pixel (1,1) reads
      // index (4 + 1) * 3 + 2 = 17, its blue.
      const size_t at = (size_t(y) * picture.width + x) * 3 + size_t(channel);
      put16(out, linearSample(picture.pixels[at]));
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> makeDng(const Bitmap& picture, bool withPreview) {
  if (withPreview) return makeDngWithPreview(picture, picture);
  const std::vector<uint8_t> raw = mosaic(picture);
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  put32(out, 8);
  // Called twice: with offset 0 to measure the directory, then with the real offset. The offset is
  // one 32-bit value kept inside its entry, so the size is the same both times.
  auto ifd0 = [&](uint32_t rawAt) {
    std::vector<Entry> entries = mosaicEntries(picture, rawAt, uint32_t(raw.size()));
    for (Entry& e : cameraEntries()) entries.push_back(std::move(e));
    return entries;
  };
  writeIfd(out, ifd0(8 + ifdSize(ifd0(0))));
  out.insert(out.end(), raw.begin(), raw.end());
  return out;
}

// Order in the file: header, preview IFD with the camera entries, mosaic IFD, JPEG, padding, raw
// samples.
std::vector<uint8_t> makeDngWithPreview(const Bitmap& picture, const Bitmap& preview) {
  const std::vector<uint8_t> raw = mosaic(picture);
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  put32(out, 8);
  // Encoded before the layout, which needs its length.
  const std::vector<uint8_t> jpeg = encodeJpeg(preview, 92);
  auto previewEntries = [&](uint32_t jpegAt, uint32_t subAt) {
    std::vector<Entry> ifd0 = {longs(254, {1}),
                               longs(256, {uint32_t(preview.width)}),
                               longs(257, {uint32_t(preview.height)}),
                               shorts(258, {8, 8, 8}),
                               shorts(259, {7}),  // JPEG
                               shorts(262, {6}),  // YCbCr
                               longs(273, {jpegAt}),
                               shorts(277, {3}),
                               longs(278, {uint32_t(preview.height)}),
                               longs(279, {uint32_t(jpeg.size())}),
                               shorts(284, {1}),
                               longs(330, {subAt})};
    for (Entry& e : cameraEntries()) ifd0.push_back(std::move(e));
    return ifd0;
  };
  const uint32_t subAt = 8 + ifdSize(previewEntries(0, 0));
  const uint32_t jpegAt = subAt + ifdSize(mosaicEntries(picture, 0, 0));
  const uint32_t rawAt = jpegAt + uint32_t((jpeg.size() + 1) & ~size_t(1));
  writeIfd(out, previewEntries(jpegAt, subAt));
  writeIfd(out, mosaicEntries(picture, rawAt, uint32_t(raw.size())));
  out.insert(out.end(), jpeg.begin(), jpeg.end());
  // All IFD sizes are even, so the length is odd only when the JPEG's is. This byte matches the
  // rounding in rawAt: a JPEG of 1001 bytes takes 1002.
  if (out.size() % 2) out.push_back(0);
  out.insert(out.end(), raw.begin(), raw.end());
  return out;
}

}  // namespace vesko::test
