#pragma once
// JPEG files that libjpeg gives up on, made at test time from good ones,
// each with the lines libjpeg prints for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko::test {

// Offset of the first marker 0xFF `code` after the start marker, or 0.
inline size_t markerOffset(const std::vector<uint8_t>& jpeg, uint8_t code) {
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  return 0;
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

  return kinds;
}

}  // namespace vesko::test
