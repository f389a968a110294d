#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "facts/picture_facts.h"
#include "image/coefficient_memory.h"
#include "image/scan_filter.h"

namespace vesko {

struct LoadTicket;

// How a file is decoded. The defaults are the program's; the others let
// tests compare the ways of decoding one file.
struct DecodeSettings {
  // 0: the scale follows the picture size (when scaled decoding is on);
  // 1, 2, 4 or 8: that scale whatever the size, the fast transform below 1.
  uint8_t scaleDenom = 0;
  // Progressive files at 1/8 scale are read without the scans that cannot
  // change the picture (image/scan_filter.h), where that gives the same
  // bytes and messages.
  bool skipUnreadScans = true;
  // libjpeg's block smoothing of progressive files decoded in full (the
  // reduced read always runs without it).
  bool blockSmoothing = true;
};

// Whether the reduced read of progressive files is used with the libjpeg
// this is built against: its exactness rests on how libjpeg-turbo 2.1.5
// decodes, so other versions read every file in full.
bool scanSkippingVerified();

// libjpeg decompressions of bytes held in memory, one file at a time. A
// fatal libjpeg error never ends the process: the decoder jumps back, keeps
// libjpeg's formatted message and reports failure; warnings are kept the
// same way (libjpeg passes on only the first one of each file). One decoder
// may decode one file after another: its libjpeg object is reset between
// files (kept for kFilesPerObject of them), and each file decodes and
// reports exactly as with a decoder of its own.
class JpegDecoder {
 public:
  // Most scans a file may have. libjpeg walks the whole picture's blocks
  // again for every scan, even one that holds no data, so a few bytes per
  // scan can cost seconds per thousand scans. libjpeg's own progression
  // scripts write 6 scans for grey, 10 for YCbCr and 18 for four components;
  // a file with more than kMaxScans fails as a fatal error would, with
  // "Scan number N exceeds maximum scans (kMaxScans)".
  static constexpr int kMaxScans = 100;
  // Most work the scans of a file may cost: passes over every block of the
  // picture (libjpeg's own scripts walk at most 6), or kScanWorkFloor
  // blocks where that is more. A file whose scans walk more fails as a
  // fatal error would, with "Scan number N exceeds maximum work
  // (kScanWorkPasses passes over the picture)".
  static constexpr int kScanWorkPasses = 10;
  static constexpr uint64_t kScanWorkFloor = uint64_t{1} << 22;
  // Files one libjpeg object serves before a new one is made: an object
  // keeps the storage of every file's tables until it is destroyed.
  static constexpr int kFilesPerObject = 64;
  // Rows asked of libjpeg at a time when it writes into the bitmap itself
  // (it hands out at most its upsampling height, 1 or 2 rows, per call).
  static constexpr unsigned kRowsAtOnce = 4;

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
            LoadTicket* ticket = nullptr, const DecodeSettings& settings = {});
  // Writes every row into destination, outputRowBytes() bytes a row, then
  // finishes the file, ready for another open(). False on a fatal error, or
  // when open() did not succeed.
  bool readAll(uint8_t* destination);

  int32_t outputWidth() const;
  int32_t outputHeight() const;
  // 8 (grey) or 24 (RGB) bits a pixel of the destination.
  int32_t outputBits() const { return outputBits_; }
  // Bytes of one destination row: (outputWidth * outputBits) / 8.
  size_t outputRowBytes() const;
  // The picture's size as the header gives it, before scaling.
  int32_t headerWidth() const { return headerWidth_; }
  int32_t headerHeight() const { return headerHeight_; }
  // Scans the reduced read left out, 0 for a full read.
  int droppedScans() const { return droppedScans_; }
  // What libjpeg reads in the reduced read, in file order; empty for a full
  // read.
  const std::vector<ByteSpan>& keptSpans() const { return keptSpans_; }

  // libjpeg's lines emitted so far, each ending in "\n".
  const std::string& messages() const;
  bool fatal() const;
  // The blocks the scans have walked so far, and the blocks of one pass
  // over the whole picture (0 until the first scan).
  uint64_t scanWork() const;
  uint64_t pictureBlocks() const;
  // What the header of the file being decoded told: its colour model,
  // estimated quality and whether it is progressive (unknown before the
  // header is read), and `damaged`: yes when libjpeg gave up on the data,
  // warned of corrupt data (printed or not) or ran out of bytes before the
  // end-of-image marker, no once the whole picture decoded without any of
  // that, unknown until then.
  const PictureFacts& facts() const { return facts_; }
  // The fatal error was libjpeg finding no memory for an allocation, which
  // says nothing about the file.
  bool outOfMemory() const;

 private:
  // The decompression object and its error manager, made at the first
  // open() and kept for the decoder's lifetime.
  struct Libjpeg;
  struct DestroyDecompress {
    void operator()(jpeg_decompress_struct* cinfo) const;
  };

  void begin();
  // The colour model, quality and progression of the header just read.
  void noteHeaderFacts();
  bool headerSteps(const uint8_t* bytes, size_t byteCount, bool useScaledDecode,
                   const DecodeSettings& settings);
  // The AC scans that cannot change the picture, when reading without them
  // gives what the full read gives (checked down to their entropy data).
  ScanPlan reducedRead(const uint8_t* bytes, size_t byteCount);
  bool startReduced(const uint8_t* bytes);
  bool startSteps();
  bool readSteps(uint8_t* destination);
  // Ends the file: libjpeg's object is reset for the next (and forgets the
  // file's tables), the coefficient buffer given back.
  void finish();
  void destroy();

  std::unique_ptr<Libjpeg> libjpeg_;
  // The object inside libjpeg_ while libjpeg has it created: reset with
  // jpeg_destroy_decompress.
  std::unique_ptr<jpeg_decompress_struct, DestroyDecompress> created_;
  bool ready_ = false;           // open() succeeded; rows to read
  int filesOfObject_ = 0;        // files the libjpeg object has begun
  int32_t headerWidth_ = 0;
  int32_t headerHeight_ = 0;
  int32_t outputBits_ = 0;
  uint64_t workBytes_ = 0;       // bitmap plus coefficient buffer, from the header
  int droppedScans_ = 0;
  PictureFacts facts_;
  std::vector<ByteSpan> keptSpans_;
  CoefficientMemory coefficients_;  // the coefficient buffer, from the thread's kept block
};

// Turns a row of width pixels of Adobe CMYK as libjpeg hands it out
// (inverted: 255 = no ink) into R,G,B: R = C*K/255, G = M*K/255,
// B = Y*K/255, rounded to the nearest.
void invertedCmykToRgb(const uint8_t* cmyk, size_t width, uint8_t* rgb);

}  // namespace vesko
