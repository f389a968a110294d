/*
 * Turns a picture's bytes, or a bitmap already decoded from them, into a small JPEG for the
 * report. Each route ends the same way: decode, reduce to fit the longest side asked for, encode,
 * and hand back the size of the encoded picture. JPEG sources are also turned by their EXIF tag
 * before encoding, while pictures from the other decoders are encoded as they come. Width and
 * height are written only after the encoding succeeded, so a false result leaves the caller's
 * values as they were. The functions keep no state between calls.
 */
#include "report/thumbnail.h"

#include <cstdio>
#include <cstring>

#include "facts/exif_facts.h"
#include "formats/decode_picture.h"
#include "formats/format_sniff.h"
#include "image/jpeg_decoder.h"
#include "image/picture_ops.h"
#include "image/pixel_image.h"

namespace vesko {

namespace {

// The reduced picture turned as the file's orientation tag says, then
// encoded; its size once turned goes to width and height.
bool encodedUpright(const SmallPicture& reduced, const uint8_t* bytes, size_t byteCount,
                    int quality, std::vector<uint8_t>& jpeg, int& width, int& height) {
  // The orientation is read from the file's bytes because the reduced picture holds pixels only.
  // Turning after the reduction moves far fewer pixels than turning the decoded picture would.
  const SmallPicture shown = turnedUpright(reduced, exifOrientation(bytes, byteCount));
  if (!encodeSmallJpeg(shown, quality, jpeg)) return false;
  width = shown.width;
  height = shown.height;
  return true;
}

}  // namespace

bool thumbnailOfBitmap(const PixelImage& bitmap, const uint8_t* bytes, size_t byteCount,
                       int maxSide, int quality, std::vector<uint8_t>& jpeg, int& width,
                       int& height) {
  jpeg.clear();
  // The division by 8 below then gives 1 or 3 channels and nothing else.
  if (bitmap.pixels == nullptr || (bitmap.bitsPerPixel != 24 && bitmap.bitsPerPixel != 8))
    return false;
  // Reduced straight from the bitmap: no copy of a picture decoded in full.
  return encodedUpright(reducedToFit(bitmap.pixels, bitmap.width, bitmap.height,
                                     bitmap.bitsPerPixel / 8, bitmap.rowStride, maxSide),
                        bytes, byteCount, quality, jpeg, width, height);
}

bool makeThumbnailOf(const char* path, const uint8_t* bytes, size_t byteCount, uint8_t format,
                     uint32_t jpegWidth, uint32_t jpegHeight, int maxSide, int quality,
                     std::vector<uint8_t>& jpeg, int& width, int& height) {
  const auto asFormat = static_cast<PictureFormat>(format);
  // Records with no format take the JPEG route too, where bytes that are not a JPEG fail in the
  // decoder.
  if (asFormat == PictureFormat::jpeg || asFormat == PictureFormat::none)
    return makeThumbnail(bytes, byteCount, jpegWidth, jpegHeight, maxSide, quality, jpeg, width,
                         height);
  jpeg.clear();
  PictureFormat found = PictureFormat::none;
  const DecodeOutcome decoded =
      decodePicture(path, bytes, byteCount, true, formatBit(asFormat), found);
  // A picture decoded as some other format than the record's counts as a failure.
  if (!decoded.image || found != asFormat) return false;
  // The reduced bitmap's longer side is kThumbnailSide or more unless the
  // picture is smaller: it is then the whole picture.
  const PixelImage& bitmap = decoded.image->bitmap;
  const SmallPicture reduced = reducedToFit(bitmap.pixels, bitmap.width, bitmap.height,
                                            bitmap.bitsPerPixel / 8, bitmap.rowStride, maxSide);
  if (!encodeSmallJpeg(reduced, quality, jpeg)) return false;
  width = reduced.width;
  height = reduced.height;
  return true;
}

bool wantsPreview(uint8_t format) {
  const auto asFormat = static_cast<PictureFormat>(format);
  return asFormat == PictureFormat::heif || asFormat == PictureFormat::tiff ||
         asFormat == PictureFormat::raw;
}

bool makePreviewOf(const uint8_t* bytes, size_t byteCount, uint8_t format, uint32_t fullWidth,
                   uint32_t fullHeight, int maxSide, int quality, std::vector<uint8_t>& jpeg,
                   int& width, int& height) {
  jpeg.clear();
  const auto asFormat = static_cast<PictureFormat>(format);
  // The bytes must still look like the recorded format before a decoder is chosen by it.
  // wantsPreview is not consulted here, so formats it declines are tried as well.
  if (asFormat == PictureFormat::jpeg || asFormat == PictureFormat::none ||
      sniffFormat(bytes, byteCount) != asFormat)
    return false;
  FormatRequest request;
  const uint32_t longer = fullWidth > fullHeight ? fullWidth : fullHeight;
  const uint32_t side = static_cast<uint32_t>(maxSide);
  // Rounded up, so the request is never a pixel short: 4001 x 3000 with a side of 1600 asks for
  // 1600 x 1200, the exact height being 1199.7. The product is taken in 64 bits because it can
  // pass 32. A longer side of 0 takes the other branch and never becomes the divisor.
  request.minWidth = static_cast<int32_t>(
      longer > side ? (uint64_t{fullWidth} * side + longer - 1) / longer : fullWidth);
  request.minHeight = static_cast<int32_t>(
      longer > side ? (uint64_t{fullHeight} * side + longer - 1) / longer : fullHeight);
  request.maxPixels = kMaxFormatPixels;
  FormatPicture picture;
  if (!decodeFormat(asFormat, bytes, byteCount, request, picture)) return false;
  // The zero sizes keep makeThumbnail at full scale, and the turn comes from the embedded JPEG's
  // own EXIF, not the outer file's.
  if (!picture.embeddedJpeg.empty())
    return makeThumbnail(picture.embeddedJpeg.data(), picture.embeddedJpeg.size(), 0, 0, maxSide,
                         quality, jpeg, width, height);
  const int channels = picture.channels;
  // The buffer must hold every row before reducedToFit reads it; the sizes are known to be
  // positive by the time they are widened and multiplied.
  if ((channels != 1 && channels != 3) || picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() <
          uint64_t(picture.width) * uint64_t(picture.height) * uint64_t(channels))
    return false;
  const SmallPicture reduced =
      reducedToFit(picture.pixels.data(), picture.width, picture.height, channels,
                   static_cast<size_t>(picture.width) * channels, maxSide);
  if (!encodeSmallJpeg(reduced, quality, jpeg)) return false;
  width = reduced.width;
  height = reduced.height;
  return true;
}

bool makeThumbnail(const uint8_t* bytes, size_t byteCount, uint32_t jpegWidth,
                   uint32_t jpegHeight, int maxSide, int quality, std::vector<uint8_t>& jpeg,
                   int& width, int& height) {
  jpeg.clear();
  const uint32_t longer = jpegWidth > jpegHeight ? jpegWidth : jpegHeight;
  // Halving goes on while the next step still leaves maxSide or more: for 1600 and 256, 800 and
  // 400 pass but 200 does not, so the scale is 1/4.
  uint8_t denom = 1;
  while (denom < 8 && longer / (denom * 2u) >= static_cast<uint32_t>(maxSide)) denom *= 2;
  DecodeSettings settings;
  settings.scaleDenom = denom;
  JpegDecoder decoder;
  if (!decoder.open(bytes, byteCount, true, nullptr, settings)) return false;
  SmallPicture decoded;
  // Sizes come from the opened decoder, since the caller's only pick the scale and may be 0.
  decoded.width = decoder.outputWidth();
  decoded.height = decoder.outputHeight();
  decoded.channels = decoder.outputBits() == 8 ? 1 : 3;
  decoded.pixels.resize(decoder.outputRowBytes() * static_cast<size_t>(decoded.height));
  if (!decoder.readAll(decoded.pixels.data()) || decoder.fatal()) return false;
  return encodedUpright(reducedToFit(decoded, maxSide), bytes, byteCount, quality, jpeg, width,
                        height);
}

}  // namespace vesko
