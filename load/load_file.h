#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "facts/picture_facts.h"
#include "formats/picture_format.h"
#include "image/jpeg_decoder.h"
#include "image/load_gate.h"
#include "image/pixel_image.h"
#include "signature/image_signature.h"

namespace vesko {

// Something made from a file's decoded picture while the file loads, for a
// later pass that would otherwise read and decode the file again: `make`
// gets the decoded bitmap (24-bit RGB or 8-bit grey, at the scale the load
// decodes, or in full) and the file's bytes, and fills `made` and its sizes,
// or returns false. It runs for each file of `fromBytes` bytes or more with
// a picture, at once on the loading threads: it may touch nothing shared
// but what `context` gives it for that.
struct DecodedPictureHook {
  using Make = bool (*)(const void* context, const PixelImage& bitmap, const uint8_t* bytes,
                        size_t byteCount, std::vector<uint8_t>& made, int& width, int& height);
  Make make = nullptr;  // null: nothing is made
  const void* context = nullptr;
  uint64_t fromBytes = 0;
};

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
  // What the hook made of the decoded picture (see loadFile); empty when it
  // made nothing or was not asked.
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
// released before the call returns (with ticket->endOnRelease the file is
// also ended at the gate then), a buffer grown beyond what the gate keeps is
// freed, and time spent waiting at the gate is left out of the step timings.
// With `withTurned` the record also gets the fields of the picture's other
// orientations, from the same decoded bitmap. With `decoder` the file is
// decoded by it (a thread keeps one for all its files), otherwise by one of
// its own; the results are the same. A file of hook.fromBytes bytes or more
// also gets what the hook makes of that bitmap (hook.make null: none). The file
// is read as the format its bytes show when it is one of `formats`
// (formats/decode_picture.h); the record carries that format.
void loadFile(const char* path, std::vector<uint8_t>& buffer, bool useScaledDecode,
              LoadedFile& result, LoadTicket* ticket = nullptr, bool withTurned = false,
              JpegDecoder* decoder = nullptr, const DecodedPictureHook& hook = {},
              FormatSet formats = kJpegOnly);

// The bytes a finished result holds while it waits for its commit: the
// result itself, its messages and its record.
uint64_t resultBytes(const LoadedFile& file);

}  // namespace vesko
