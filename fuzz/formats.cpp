// Bytes -> the format dispatch: the sniffing of the format, each format's
// decoder (with every format enabled), the resampling to the JPEG path's
// size and the signature built from it, at reduced scale with a ticket at a
// small gate and unscaled without one.
//
// The JPEG path itself has its own target (load); here a JPEG only checks
// that the dispatch hands it on unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/box_reduce.h"
#include "formats/decode_picture.h"
#include "formats/format_list.h"
#include "formats/format_sniff.h"
#include "fuzz/fuzz_input.h"
#include "image/load_gate.h"
#include "signature/image_signature.h"

namespace {

using vesko::DecodeOutcome;
using vesko::PictureFormat;

void checkOutcome(const DecodeOutcome& outcome, PictureFormat format, bool scaled) {
  FUZZ_CHECK(outcome.messages.empty() || outcome.messages.back() == '\n');
  if (outcome.fatal) FUZZ_CHECK(!outcome.image);
  if (format == PictureFormat::none) {
    FUZZ_CHECK(!outcome.image && !outcome.fatal && outcome.messages.empty());
    return;
  }
  if (!outcome.image) return;
  const vesko::ImageFile& file = *outcome.image;
  const vesko::PixelImage& bmp = file.bitmap;
  FUZZ_CHECK(bmp.pixels != nullptr);
  FUZZ_CHECK(bmp.bitsPerPixel == 8 || bmp.bitsPerPixel == 24);
  FUZZ_CHECK(file.jpegWidth > 0 && file.jpegHeight > 0);
  if (format != PictureFormat::jpeg) {
    // Every other format comes at the size the JPEG path decodes its full
    // size at.
    int32_t w = 0, h = 0;
    vesko::jpegDecodeSize(file.jpegWidth, file.jpegHeight, scaled, w, h);
    FUZZ_CHECK(bmp.width == w && bmp.height == h);
  }
  vesko::fuzz::readEveryByte(
      bmp.pixels, static_cast<size_t>(bmp.rowStride) * static_cast<size_t>(bmp.height));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PictureFormat format = PictureFormat::none;
  // JPEG alone: another format is no picture and no message.
  const DecodeOutcome jpegOnly =
      vesko::decodePicture("fuzz", data, size, true, vesko::kJpegOnly, format);
  FUZZ_CHECK(format == vesko::sniffFormat(data, size));
  if (format != PictureFormat::jpeg)
    FUZZ_CHECK(!jpegOnly.image && !jpegOnly.fatal && jpegOnly.messages.empty());
  if (format == PictureFormat::jpeg) return 0;

  vesko::LoadGate gate(1 << 26, 1 << 16);
  gate.begin(0);
  vesko::LoadTicket ticket;
  ticket.gate = &gate;
  ticket.index = 0;
  DecodeOutcome scaled =
      vesko::decodePicture("fuzz", data, size, true, vesko::kAllFormats, format, &ticket);
  FUZZ_CHECK(gate.inUse() == ticket.held);
  ticket.releaseAll();
  gate.end(0);
  checkOutcome(scaled, format, true);

  DecodeOutcome whole =
      vesko::decodePicture("fuzz", data, size, false, vesko::kAllFormats, format);
  checkOutcome(whole, format, false);
  FUZZ_CHECK(static_cast<bool>(whole.image) == static_cast<bool>(scaled.image));
  if (whole.image)
    FUZZ_CHECK(whole.image->jpegWidth == scaled.image->jpegWidth &&
               whole.image->jpegHeight == scaled.image->jpegHeight);

  const auto fileSize = static_cast<uint32_t>(size);
  vesko::ImageSignature a(std::move(scaled.image), fileSize);
  vesko::ImageSignature b(std::move(whole.image), fileSize);
  FUZZ_CHECK(a.distanceTo(a) == 0 && b.distanceTo(b) == 0);
  FUZZ_CHECK(a.distanceTo(b) == b.distanceTo(a));
  return 0;
}
