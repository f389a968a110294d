#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesko {

struct JpegErrorManager;
struct LoadTicket;

// One libjpeg decompression of bytes held in memory. A fatal libjpeg error
// never ends the process: the decoder jumps back, keeps libjpeg's formatted
// message and reports failure; warnings are kept the same way (libjpeg
// passes on only the first one of each decompression).
class JpegDecoder {
 public:
  // Most scans a file may have. libjpeg walks the whole picture's blocks
  // again for every scan, even one that holds no data, so a few bytes per
  // scan can cost seconds per thousand scans. libjpeg's own progression
  // scripts write 6 scans for grey, 10 for YCbCr and 18 for four components;
  // a file with more than kMaxScans fails as a fatal error would, with
  // "Scan number N exceeds maximum scans (kMaxScans)".
  static constexpr int kMaxScans = 100;

  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Reads the header, chooses the scale and starts decompression, which
  // reads every scan of a multi-scan file. False on a fatal error (see
  // fatal()), or when the bitmap or coefficient buffer would be too large.
  // With a ticket, both are reserved at its gate (which may wait) before
  // decompression starts and allocates.
  bool open(const uint8_t* bytes, size_t byteCount, bool useScaledDecode,
            LoadTicket* ticket = nullptr);
  // Writes every row into destination, outputRowBytes() bytes a row, then
  // finishes and destroys the libjpeg object. False on a fatal error.
  bool readAll(uint8_t* destination);

  int32_t outputWidth() const;
  int32_t outputHeight() const;
  // Bytes of one destination row: (outputWidth * outputBits) / 8.
  size_t outputRowBytes() const;

  // libjpeg's lines emitted so far, each ending in "\n".
  const std::string& messages() const;
  bool fatal() const;
  // The fatal error was libjpeg finding no memory for an allocation, which
  // says nothing about the file.
  bool outOfMemory() const;

  void* decompressor = nullptr;             // jpeg_decompress_struct
  JpegErrorManager* errorManager = nullptr;
  uint8_t live = 0;                         // libjpeg object still to destroy
  int32_t headerWidth = 0;
  int32_t headerHeight = 0;
  int32_t outputBits = 0;                   // 8 or 24
  uint32_t greyRamp[256] = {};              // for 8-bit output: 0xFFvvvvvv
  uint64_t workBytes = 0;                   // bitmap plus coefficient buffer, from the header

 private:
  bool headerSteps(const uint8_t* bytes, size_t byteCount, bool useScaledDecode);
  bool startSteps();
  bool readSteps(uint8_t* destination);
  void destroy();
};

}  // namespace vesko
