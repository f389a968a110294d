#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "facts/picture_facts.h"
#include "formats/picture_format.h"
#include "image/jpeg_decoder.h"
#include "image/load_gate.h"
#include "signature/image_signature.h"

namespace vesko {

// What loading one file produced: everything the file prints, its finished
// record and the time each step took. The decoded picture itself is gone by
// then; only its sizes stay for the verbose line.
struct LoadedFile {
  const char* path = nullptr;
  bool readOk = false;          // false: "file load error"
  std::string messages;         // libjpeg's lines, each ending in "\n"
  bool fatal = false;           // libjpeg gave up on the data: "file load error" too
  bool hasImage = false;        // a picture was decoded (verbose line)
  // The format the file's bytes show, and whether it is one the run reads
  // (a file of another format has no picture, as bytes of no format have).
  PictureFormat format = PictureFormat::none;
  bool formatRead = false;
  int32_t jpegWidth = 0;
  int32_t jpegHeight = 0;
  int32_t bitsPerPixel = 0;
  uint32_t fileSize = 0;        // bytes held in the load buffer
  SignatureHandle record;       // the all-zero record when there is no picture
  uint64_t readTicks = 0;
  uint64_t decodeTicks = 0;     // 0 when the read failed
  uint64_t signatureTicks = 0;  // building the record from the picture
  // The report's thumbnail made from the decoded picture (see loadFile);
  // empty when none was asked for.
  std::vector<uint8_t> thumbnail;
  int thumbnailWidth = 0;
  int thumbnailHeight = 0;
  // What the decode and the file's bytes tell of the picture (its colour
  // model, quality, EXIF and so on); the file-system facts are left unknown.
  PictureFacts facts;
};

// Reads the file into `buffer` (emptied first; its capacity stays), decodes
// it and builds its record. Prints nothing and touches nothing shared but
// the ticket's gate, so several calls may run at once on different buffers.
// With a ticket, the file's large allocations are reserved at its gate and
// released before the call returns, a buffer grown beyond what the gate
// keeps is freed, and time spent waiting at the gate is left out of the
// step timings.
// With `withTurned` the record also gets the fields of the picture's other
// orientations, from the same decoded bitmap. With `decoder` the file is
// decoded by it (a thread keeps one for all its files), otherwise by one of
// its own; the results are the same. A file of `thumbnailFromBytes` bytes or
// more (0: none) also gets its report thumbnail from that bitmap. The file
// is read as the format its bytes show when it is one of `formats`
// (formats/decode_picture.h); the record carries that format.
void loadFile(const char* path, std::vector<uint8_t>& buffer, bool useScaledDecode,
              LoadedFile& result, LoadTicket* ticket = nullptr, bool withTurned = false,
              JpegDecoder* decoder = nullptr, uint64_t thumbnailFromBytes = 0,
              FormatSet formats = kJpegOnly);

// The bytes a finished result holds while it waits for its commit: the
// result itself, its messages and its record.
uint64_t resultBytes(const LoadedFile& file);

}  // namespace vesko
