#pragma once
// JPEG files that libjpeg gives up on, made at test time from good ones,
// each with the lines libjpeg prints for it; and the scan splicing that
// turns a progressive file into one with as many scans as a test wants.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/jpeg_decoder.h"
#include "support/test_support.h"

namespace vesko::test {

// Offset of the first marker 0xFF `code` after the start marker, or 0.
inline size_t markerOffset(const std::vector<uint8_t>& jpeg, uint8_t code) {
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  return 0;
}

// SOS markers in the file (entropy-coded data never holds 0xFF 0xDA).
inline int scanCount(const std::vector<uint8_t>& jpeg) {
  int n = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) ++n;
  return n;
}

enum class ScanCopy {
  header,  // the last scan's header alone: a scan without data
  whole,   // the last scan's header and its data
};

// The file with `extra` copies of its last scan put before the end-of-image
// marker. libjpeg reads each copy as one more scan over the whole picture;
// a scan that only repeats another draws a warning, not an error.
inline std::vector<uint8_t> withExtraScans(const std::vector<uint8_t>& jpeg, int extra,
                                           ScanCopy copy) {
  size_t last = 0;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
  const size_t headerEnd = last + 2 + ((size_t{jpeg[last + 2]} << 8) | jpeg[last + 3]);
  const size_t end = jpeg.size() - 2;  // the end-of-image marker
  const std::vector<uint8_t> scan(
      jpeg.begin() + static_cast<std::ptrdiff_t>(last),
      jpeg.begin() + static_cast<std::ptrdiff_t>(copy == ScanCopy::header ? headerEnd : end));
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  out.reserve(out.size() + scan.size() * static_cast<size_t>(extra) + 2);
  for (int k = 0; k < extra; ++k) out.insert(out.end(), scan.begin(), scan.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// A progressive file of `scans` scans in all.
inline std::vector<uint8_t> progressiveWithScans(int scans, ScanCopy copy) {
  const std::vector<uint8_t> base = encodeProgressiveJpeg(scene(64, 48, 9));
  return withExtraScans(base, scans - scanCount(base), copy);
}

// One kind of file libjpeg gives up on, and libjpeg's lines for it.
struct DamagedJpeg {
  const char* name;
  std::vector<uint8_t> bytes;
  std::string messages;
};

inline std::vector<DamagedJpeg> damagedJpegs() {
  std::vector<DamagedJpeg> kinds;
  std::vector<uint8_t> noImage = {0xFF, 0xD8};
  for (int i = 0; i < 64; ++i) noImage.push_back(static_cast<uint8_t>(i * 37));
  kinds.push_back({"no image after the start marker", noImage,
                   "Corrupt JPEG data: 64 extraneous bytes before marker 0xd9\n"
                   "JPEG datastream contains no image\n"});

  const std::vector<uint8_t> good = encodeJpeg(scene(80, 60, 7));
  const size_t frame = markerOffset(good, 0xC0);  // FF C0, length, precision, height, width
  std::vector<uint8_t> zeroWidth = good;
  zeroWidth[frame + 7] = 0;
  zeroWidth[frame + 8] = 0;
  kinds.push_back({"frame of width 0", zeroWidth, "Empty JPEG image (DNL not supported)\n"});

  std::vector<uint8_t> badHuffman = good;
  for (size_t k = 0; k < 16; ++k)
    badHuffman[markerOffset(good, 0xC4) + 5 + k] = 0xFF;  // code counts
  kinds.push_back(
      {"Huffman table with too many codes", badHuffman, "Bogus Huffman table definition\n"});

  std::vector<uint8_t> twelveBit = good;
  twelveBit[frame + 4] = 12;
  kinds.push_back({"12-bit samples", twelveBit, "Unsupported JPEG data precision 12\n"});

  std::vector<uint8_t> lossless = good;
  lossless[frame + 1] = 0xC3;
  kinds.push_back({"lossless process", lossless, "Unsupported JPEG process: SOF type 0xc3\n"});

  const std::string limit = std::to_string(JpegDecoder::kMaxScans);
  const std::string over = std::to_string(JpegDecoder::kMaxScans + 1);
  kinds.push_back({"one scan over the limit",
                   progressiveWithScans(JpegDecoder::kMaxScans + 1, ScanCopy::header),
                   "Inconsistent progression sequence for component 0 coefficient 1\n"
                   "Scan number " + over + " exceeds maximum scans (" + limit + ")\n"});
  return kinds;
}

}  // namespace vesko::test
