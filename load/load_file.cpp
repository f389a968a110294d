// Loading one file: reading it, decoding it and building its record.
#include "load/load_file.h"

#include <utility>

#include "formats/decode_picture.h"
#include "formats/format_list.h"
#include "image/jpeg_loader.h"
#include "platform/clock.h"

namespace vesko {

namespace {

// Ends a file's dealings with its gate on every way out of loadFile, after
// the picture and the decoder are gone: frees a buffer larger than the gate
// keeps, then releases the reservations.
struct TicketRelease {
  LoadTicket* ticket;
  std::vector<uint8_t>& buffer;
  ~TicketRelease() {
    if (!ticket || !ticket->gate) return;
    if (buffer.capacity() > ticket->gate->keepBytes()) std::vector<uint8_t>().swap(buffer);
    ticket->releaseAll();
  }
};

uint64_t waitedSoFar(const LoadTicket* ticket) { return ticket ? ticket->waitTicks : 0; }

}  // namespace

void loadFile(const char* path, std::vector<uint8_t>& buffer, bool useScaledDecode,
              LoadedFile& result, LoadTicket* ticket, bool withTurned, JpegDecoder* decoder,
              const DecodedPictureHook& hook, FormatSet formats) {
  const TicketRelease releaseAtEnd{ticket, buffer};
  result = LoadedFile{};
  result.path = path;
  buffer.clear();
  // The step timings count the work, not the waits at the gate.
  const uint64_t w0 = waitedSoFar(ticket);
  const uint64_t t0 = tickCounter();
  result.readOk = readFileInto(path, buffer, ticket);
  const uint64_t t1 = tickCounter();
  const uint64_t w1 = waitedSoFar(ticket);
  result.readTicks = (t1 - t0) - (w1 - w0);

  DecodeOutcome decoded;
  if (result.readOk) {
    decoded = decodePicture(path, buffer.data(), buffer.size(), useScaledDecode, formats,
                            result.format, ticket, decoder);
    result.formatRead = formatEnabled(formats, result.format);
    result.decodeTicks = (tickCounter() - t1) - (waitedSoFar(ticket) - w1);
  }
  result.messages = std::move(decoded.messages);
  result.fatal = decoded.fatal;
  result.facts = std::move(decoded.facts);
  result.fileSize = static_cast<uint32_t>(buffer.size());

  // A file libjpeg gave up on has no picture, so it gets the record of an
  // unreadable file.
  if (decoded.image) {
    result.hasImage = true;
    result.jpegWidth = decoded.image->jpegWidth;
    result.jpegHeight = decoded.image->jpegHeight;
    result.bitsPerPixel = decoded.image->bitmap.bitsPerPixel;
    // A large file would cost more to read and decode again than what is
    // made of it costs to keep.
    if (hook.make != nullptr && buffer.size() >= hook.fromBytes &&
        !hook.make(hook.context, decoded.image->bitmap, buffer.data(), buffer.size(),
                   result.thumbnail, result.thumbnailWidth, result.thumbnailHeight))
      result.thumbnail.clear();
  }
  // The record takes the only handle: the picture and its pixels are freed
  // as soon as the signature is computed.
  const uint64_t t3 = tickCounter();
  result.record =
      SignatureHandle(new ImageSignature(std::move(decoded.image), result.fileSize, withTurned));
  result.record->format = static_cast<uint8_t>(result.format);
  result.signatureTicks = tickCounter() - t3;
}

uint64_t resultBytes(const LoadedFile& file) {
  // Text that fits in the string itself takes no storage of its own.
  const auto heapBytes = [](const std::string& text) -> uint64_t {
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
  };
  uint64_t bytes = sizeof(LoadedFile) + heapBytes(file.messages) + file.thumbnail.capacity();
  if (file.record)
    bytes += sizeof(ImageSignature) + heapBytes(file.record->path) +
             file.record->turned.capacity() * sizeof(DistanceFields);
  return bytes;
}

}  // namespace vesko
