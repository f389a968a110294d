#include "image/jpeg_loader.h"

#include <cstdio>
#include <limits>
#include <new>

#include "facts/exif_facts.h"
#include "image/jpeg_decoder.h"
#include "platform/file_open.h"

namespace vesko {

void (*readFileSizeTakenSeam)(const char* path) = nullptr;

bool readFileInto(const char* path, std::vector<uint8_t>& buffer, LoadTicket* ticket) {
  RawFile f;
  if (!openRawFile(path, f)) return false;
  bool ok = false;
  const uint64_t size = f.size;
  // The record keeps the size in 32 bits: a larger file is a load error.
  if (size > 0 && size <= std::numeric_limits<uint32_t>::max()) {
    try {
      // Growing would hold the old storage and the new at once; the old
      // bytes are not needed.
      if (size > buffer.capacity()) std::vector<uint8_t>().swap(buffer);
      if (ticket) ticket->reserveFileBuffer(size);
      buffer.resize(static_cast<size_t>(size));
      if (readFileSizeTakenSeam) readFileSizeTakenSeam(path);
      // A file that shrank since its size was taken leaves the rest of
      // the buffer unwritten: only the bytes read are kept.
      bool failed = false;
      const size_t got = readRawFile(f, buffer.data(), buffer.size(), failed);
      ok = !failed && got > 0;
      if (ok) buffer.resize(got);
    } catch (const std::bad_alloc&) {
      buffer.clear();
      ok = false;
    }
  }
  closeRawFile(f);
  return ok;
}

DecodeOutcome decodeJpegFile(const char* path, const uint8_t* bytes, size_t byteCount,
                             bool useScaledDecode, LoadTicket* ticket,
                             const DecodeSettings& settings, JpegDecoder* reused) {
  DecodeOutcome outcome;
  if (byteCount < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return outcome;

  ImageFileHandle image(new ImageFile);
  image->path = path;
  // A decoder the caller keeps for file after file resets its libjpeg
  // object between files instead of making it anew.
  JpegDecoder own;
  JpegDecoder& decoder = reused ? *reused : own;
  if (decoder.open(bytes, byteCount, useScaledDecode, ticket, settings)) {
    // open() has refused every bitmap over the size limit, so failing to
    // make this one is a shortage of memory.
    if (!image->bitmap.create(decoder.outputWidth(), decoder.outputHeight(), decoder.outputBits()))
      throw std::bad_alloc();
    image->jpegWidth = decoder.headerWidth();
    image->jpegHeight = decoder.headerHeight();
    if (decoder.readAll(image->bitmap.pixels)) outcome.image = image;
  }
  // A shortage of memory is the run's, not the file's: it ends the run as
  // any other allocation failure does.
  if (decoder.outOfMemory()) throw std::bad_alloc();
  outcome.messages = decoder.messages();
  outcome.fatal = decoder.fatal();
  outcome.droppedScans = decoder.droppedScans();
  outcome.facts = decoder.facts();
  readJpegExif(bytes, byteCount, outcome.facts);
  if (outcome.fatal) outcome.image.reset();
  return outcome;
}

}  // namespace vesko
