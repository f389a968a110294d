/*
 * Turns a file's bytes into a bitmap of the size the JPEG path would give. decodePicture sniffs
 * the format, stops if it is not enabled, and sends JPEG to decodeJpegFile and the rest to
 * decodeOther. That runs the format's decoder through decodeFormat, then passes either its samples
 * or the bitmap of its embedded JPEG preview to resampleInto. The target's bytes are reserved on
 * the load ticket, when there is one, before the bitmap is made.
 */
#include "formats/decode_picture.h"

#include <new>
#include <string>
#include <utility>

#include "formats/box_reduce.h"
#include "formats/format_list.h"
#include "formats/format_picture.h"
#include "formats/format_sniff.h"
#include "formats/avif_decoder.h"
#include "formats/heif_decoder.h"
#include "formats/png_decoder.h"
#include "formats/raw_decoder.h"
#include "formats/tiff_decoder.h"
#include "formats/webp_decoder.h"
#include "image/load_gate.h"

namespace vesko {

bool decodeFormat(PictureFormat format, const uint8_t* bytes, size_t size,
                  const FormatRequest& request, FormatPicture& picture) {
  switch (format) {
    case PictureFormat::png:
      return decodePng(bytes, size, request, picture);
    case PictureFormat::heif:
      return decodeHeif(bytes, size, request, picture);
    case PictureFormat::raw:
      return decodeRaw(bytes, size, request, picture);
    case PictureFormat::avif:
      return decodeAvif(bytes, size, request, picture);
    case PictureFormat::webp:
      return decodeWebp(bytes, size, request, picture);
    case PictureFormat::tiff:
      return decodeTiff(bytes, size, request, picture);
    default:
      picture.error = std::string(formatName(format)) + ": no decoder";
      return false;
  }
}

namespace {

// An empty reason leaves the messages empty, so no blank line is printed for it.
DecodeOutcome failed(std::string reason) {
  DecodeOutcome outcome;
  outcome.fatal = true;
  if (!reason.empty()) outcome.messages = std::move(reason) + "\n";
  return outcome;
}

// The picture's bitmap at the JPEG path's size for its full size.
bool resampleInto(const uint8_t* pixels, int32_t width, int32_t height, int channels,
                  size_t rowStride, const FormatPicture& picture, bool useScaledDecode,
                  LoadTicket* ticket, ImageFile& image) {
  int32_t targetWidth = 0, targetHeight = 0;
  // The target follows from the full size, not from the size of the pixels handed in, which may be
  // a thumbnail or a reduced decode.
  jpegDecodeSize(picture.fullWidth, picture.fullHeight, useScaledDecode, targetWidth,
                 targetHeight);
  const uint64_t targetBytes = uint64_t(targetWidth) * uint64_t(targetHeight) * channels;
  // Too large a target returns false, which the caller reports as this file's failure; a bitmap
  // that cannot be made throws instead.
  if (targetBytes > PixelImage::kMaxBytes) return false;
  if (ticket) ticket->reserve(targetBytes);
  if (!boxResample(pixels, width, height, channels, rowStride, targetWidth, targetHeight,
                   image.bitmap))
    throw std::bad_alloc();
  image.jpegWidth = picture.fullWidth;
  image.jpegHeight = picture.fullHeight;
  return true;
}

DecodeOutcome decodeOther(const char* path, const uint8_t* bytes, size_t byteCount,
                          bool useScaledDecode, PictureFormat format, LoadTicket* ticket,
                          JpegDecoder* decoder) {
  FormatRequest request;
  if (useScaledDecode) request.minWidth = request.minHeight = kFormatMinSide;
  request.maxPixels = kMaxFormatPixels;
  if (ticket)
    request.reserve = [ticket](uint64_t bytes) {
      // The decoder sees no refusal through the return value: the answer is true whenever the
      // ticket's reserve returns.
      ticket->reserve(bytes);
      return true;
    };
  FormatPicture picture;
  if (!decodeFormat(format, bytes, byteCount, request, picture)) return failed(picture.error);
  // Tested again after decoding, since the full size sets the target size and may exceed the
  // pixels delivered. The sign tests come first because a negative side cast to uint64_t would
  // turn huge.
  if (picture.fullWidth <= 0 || picture.fullHeight <= 0 ||
      uint64_t(picture.fullWidth) * uint64_t(picture.fullHeight) > request.maxPixels)
    return failed(std::string(formatName(format)) + ": picture too large");

  ImageFileHandle image(new ImageFile);
  image->path = path;
  DecodeOutcome outcome;
  if (!picture.embeddedJpeg.empty()) {
    // A preview decodes as a JPEG file does, then takes the picture's size.
    std::vector<uint8_t> jpeg = std::move(picture.embeddedJpeg);
    // The preview is decoded with the same ticket and decoder as a plain JPEG file, and with the
    // same scaling choice.
    DecodeOutcome preview =
        decodeJpegFile(path, jpeg.data(), jpeg.size(), useScaledDecode, ticket, {}, decoder);
    // Messages are kept even when the preview succeeds. A preview that yields no image counts as
    // fatal too, as there is nothing else to show for the file.
    outcome.messages = std::move(preview.messages);
    outcome.fatal = preview.fatal || !preview.image;
    if (outcome.fatal) return outcome;
    const PixelImage& bitmap = preview.image->bitmap;
    if (!resampleInto(bitmap.pixels, bitmap.width, bitmap.height, bitmap.bitsPerPixel / 8,
                      bitmap.rowStride, picture, useScaledDecode, ticket, *image))
      return failed(std::string(formatName(format)) + ": picture too large");
  } else {
    const int channels = picture.channels;
    // boxResample trusts its sizes, so the buffer is checked here to hold every row it will read.
    // The product is taken in 64 bits to keep it from overflowing.
    if ((channels != 1 && channels != 3) || picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() <
            uint64_t(picture.width) * uint64_t(picture.height) * uint64_t(channels))
      return failed(std::string(formatName(format)) + ": no picture");
    // The decoders' rows are packed, so the stride is the width times the channels.
    if (!resampleInto(picture.pixels.data(), picture.width, picture.height, channels,
                      size_t(picture.width) * channels, picture, useScaledDecode, ticket, *image))
      return failed(std::string(formatName(format)) + ": picture too large");
  }
  outcome.image = std::move(image);
  // The facts are those the format's own decoder found, also when the pixels came from the
  // preview, whose facts are not used.
  outcome.facts = std::move(picture.facts);
  return outcome;
}

}  // namespace

DecodeOutcome decodePicture(const char* path, const uint8_t* bytes, size_t byteCount,
                            bool useScaledDecode, FormatSet formats, PictureFormat& format,
                            LoadTicket* ticket, JpegDecoder* decoder) {
  // Set before any test, so the caller learns the format even when it is not enabled or the
  // decoding fails.
  format = sniffFormat(bytes, byteCount);
  // This comes before the JPEG branch, so JPEG files too are skipped when `formats` leaves them
  // out.
  if (!formatEnabled(formats, format)) return DecodeOutcome{};
  if (format == PictureFormat::jpeg)
    return decodeJpegFile(path, bytes, byteCount, useScaledDecode, ticket, {}, decoder);
  return decodeOther(path, bytes, byteCount, useScaledDecode, format, ticket, decoder);
}

}  // namespace vesko
