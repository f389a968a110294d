#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "facts/picture_facts.h"
#include "image/image_file.h"
#include "image/jpeg_decoder.h"
#include "image/load_gate.h"

namespace vesko {

// Reads the whole regular file into `buffer`, resized to exactly the bytes
// read: at most the size the file had when opened, fewer when it shrank
// while it was read (the bytes decoded are then those of a truncated file).
// False when it cannot be opened, is not a regular file, is empty (or
// nothing of it could be read), larger than 4 GiB - 1 bytes, cannot be
// buffered, or a read error occurs. The buffer keeps its storage for a
// file that fits in it; for a larger one the old storage is freed before the
// new is allocated. With a ticket, a buffer larger than its gate keeps is
// reserved there before it is allocated.
bool readFileInto(const char* path, std::vector<uint8_t>& buffer, LoadTicket* ticket = nullptr);

// For tests only, null in the program: when set, readFileInto calls it with
// the path after the file's size is taken and before its bytes are read,
// so that a test can change the file at that moment.
extern void (*readFileSizeTakenSeam)(const char* path);

// What decoding one file produced. `messages` holds libjpeg's lines for this
// file in the order libjpeg emitted them (the first warning, and the fatal
// error message when `fatal` is set), each ending in "\n"; the caller prints
// them on standard error at the file's turn. `fatal` is set when libjpeg
// gave up on the data (no image in it, corrupt markers, a precision or
// process it does not decode, more scans than JpegDecoder::kMaxScans).
struct DecodeOutcome {
  ImageFileHandle image;  // empty: not a JPEG, picture over the size limits, or fatal
  std::string messages;
  bool fatal = false;
  // Scans left out of a progressive file at 1/8 scale (DecodeSettings);
  // 0 when every scan was read.
  int droppedScans = 0;
  // What the header, the decode and the file's EXIF tell (the decoder's
  // facts(), facts/exif_facts.h); unknown for data that is not a JPEG.
  PictureFacts facts;
};

// Decodes bytes that begin with the JPEG start marker; other data yields no
// image and no message. Large pictures decode at 1/2, 1/4 or 1/8 scale with
// the fast integer transform when useScaledDecode is set. With a ticket, the
// bitmap and the decoder's coefficient buffer are reserved at its gate once
// the header gives their sizes, before either is allocated. Throws
// std::bad_alloc when the bitmap or an allocation of libjpeg's finds no
// memory. `settings` other than the defaults are for tests. With `decoder`
// the file is decoded by that decoder (which a thread may keep for all its
// files, with the same results), otherwise by one of its own.
DecodeOutcome decodeJpegFile(const char* path, const uint8_t* bytes, size_t byteCount,
                             bool useScaledDecode, LoadTicket* ticket = nullptr,
                             const DecodeSettings& settings = {}, JpegDecoder* decoder = nullptr);

}  // namespace vesko
