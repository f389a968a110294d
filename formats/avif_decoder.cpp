#include "formats/avif_decoder.h"

#include <avif/avif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "facts/exif_facts.h"
#include "formats/av1_sequence_header.h"

namespace vesko {
namespace {

struct DestroyDecoder {
  void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};

bool fail(FormatPicture& picture, const std::string& message) {
  picture.pixels.clear();
  picture.width = picture.height = picture.channels = 0;
  picture.error = "AVIF: " + message;
  return false;
}

bool fail(FormatPicture& picture, avifResult result, const avifDecoder& decoder) {
  std::string message = avifResultToString(result);
  if (decoder.diag.error[0] != '\0') message += std::string(" (") + decoder.diag.error + ")";
  return fail(picture, message);
}

// The part of the decoded picture that is shown and how it is turned:
// x0, y0, width, height of the clean aperture within the decoded picture,
// then `quarters` quarter turns anticlockwise, then a mirror (0 none, 1 top
// and bottom exchanged, 2 left and right exchanged).
struct Display {
  uint32_t x0 = 0, y0 = 0, width = 0, height = 0;
  int quarters = 0;
  int mirror = 0;
  bool turned() const { return quarters != 0 || mirror != 0; }
};

Display displayOf(const avifImage& image, avifDiagnostics* diag) {
  Display display;
  display.width = image.width;
  display.height = image.height;
  if (image.transformFlags & AVIF_TRANSFORM_CLAP) {
    avifCropRect rect;
    // An aperture libavif cannot turn into a rectangle inside the picture
    // is not applied (the decoder refuses such files with its default
    // strictness anyway).
    if (avifCropRectConvertCleanApertureBox(&rect, &image.clap, image.width, image.height,
                                            image.yuvFormat, diag) &&
        rect.width > 0 && rect.height > 0) {
      display.x0 = rect.x;
      display.y0 = rect.y;
      display.width = rect.width;
      display.height = rect.height;
    }
  }
  if (image.transformFlags & AVIF_TRANSFORM_IROT) display.quarters = image.irot.angle & 3;
  if (image.transformFlags & AVIF_TRANSFORM_IMIR) display.mirror = image.imir.mode == 0 ? 1 : 2;
  return display;
}

// Copies the shown part of `source` (sourceWidth pixels a row, `channels`
// bytes a pixel) into `out`, turned and mirrored as `display` says; out is
// outWidth x outHeight, the aperture's size with the sides swapped by an
// odd number of quarter turns.
void turnInto(const uint8_t* source, uint32_t sourceWidth, int channels, const Display& display,
              uint8_t* out, uint32_t outWidth, uint32_t outHeight) {
  const int64_t w = display.width, h = display.height;
  for (uint32_t y = 0; y < outHeight; ++y) {
    for (uint32_t x = 0; x < outWidth; ++x) {
      // Undo the mirror, then the turn, to find the aperture's pixel.
      int64_t rx = x, ry = y;
      if (display.mirror == 1) ry = int64_t(outHeight) - 1 - ry;
      if (display.mirror == 2) rx = int64_t(outWidth) - 1 - rx;
      int64_t sx = rx, sy = ry;
      switch (display.quarters) {
        case 1: sx = w - 1 - ry; sy = rx; break;
        case 2: sx = w - 1 - rx; sy = h - 1 - ry; break;
        case 3: sx = ry; sy = h - 1 - rx; break;
        default: break;
      }
      const uint8_t* from =
          source + ((uint64_t(sy) + display.y0) * sourceWidth + uint64_t(sx) + display.x0) * channels;
      std::memcpy(out + (uint64_t(y) * outWidth + x) * channels, from, channels);
    }
  }
}

// The bytes of the decoded planes: luma, chroma as subsampled, and alpha.
uint64_t planeBytes(const avifImage& image, uint64_t pixels, bool alpha) {
  const uint64_t sample = image.depth > 8 ? 2 : 1;
  const uint64_t luma = pixels * sample;
  uint64_t chroma = 0;
  switch (image.yuvFormat) {
    case AVIF_PIXEL_FORMAT_YUV444: chroma = 2 * luma; break;
    case AVIF_PIXEL_FORMAT_YUV422: chroma = luma; break;
    case AVIF_PIXEL_FORMAT_YUV420: chroma = luma / 2; break;
    default: break;
  }
  return luma + chroma + (alpha ? luma : 0);
}

// The AV1 decoder libavif is told to use: libaom's where libavif has it,
// else libavif's own choice. dav1d decodes some twice as fast, but writes
// its parse errors to standard error, and libavif 0.11 gives no way to set
// dav1d's logger; AV1 decoding is exact, so both give the same pixels.
avifCodecChoice quietCodec() {
  static const avifCodecChoice choice =
      avifCodecName(AVIF_CODEC_CHOICE_AOM, AVIF_CODEC_FLAG_CAN_DECODE) != nullptr
          ? AVIF_CODEC_CHOICE_AOM
          : AVIF_CODEC_CHOICE_AUTO;
  return choice;
}

}  // namespace

bool decodeAvif(const uint8_t* bytes, size_t size, const FormatRequest& request,
                FormatPicture& picture) {
  picture = FormatPicture{};
  std::unique_ptr<avifDecoder, DestroyDecoder> decoder;
  // The Exif item is read for its facts; one libavif cannot read fails the
  // parse, so the file is then parsed again without it, as the picture
  // does not need it.
  avifResult result = AVIF_RESULT_OK;
  for (const avifBool ignoreExif : {AVIF_FALSE, AVIF_TRUE}) {
    decoder.reset(avifDecoderCreate());
    if (!decoder) return fail(picture, "out of memory");
    decoder->codecChoice = quietCodec();
    decoder->maxThreads = 1;  // the caller runs one picture per core already
    decoder->ignoreExif = ignoreExif;
    decoder->ignoreXMP = AVIF_TRUE;
    if (request.maxPixels != 0)
      decoder->imageSizeLimit =
          static_cast<uint32_t>(std::min<uint64_t>(request.maxPixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
    result = avifDecoderSetIOMemory(decoder.get(), bytes, size);
    if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder.get());
    if (result == AVIF_RESULT_OK) break;
  }
  if (result != AVIF_RESULT_OK) return fail(picture, result, *decoder);
  // libavif hands the item on past its 4-byte offset header.
  if (decoder->image->exif.size > 0)
    readExifPayload(decoder->image->exif.data, decoder->image->exif.size, picture.facts);

  // What the container says, before the AV1 stream is decoded.
  const avifImage& header = *decoder->image;
  const uint32_t width = header.width, height = header.height;
  if (width == 0 || height == 0) return fail(picture, "no picture size");
  const uint64_t pixels = uint64_t(width) * height;
  if (request.maxPixels != 0 && pixels > request.maxPixels)
    return fail(picture, "picture too large");
  // The AV1 decoder allocates for the frame size the stream's sequence
  // header declares, which may claim more than the container: the largest
  // of the two is what is refused or reserved. (Data held in the file's
  // meta box has no extent in the file; its stream is not looked at.)
  uint64_t framePixels = pixels;
  avifExtent extent{};
  if (avifDecoderNthImageMaxExtent(decoder.get(), 0, &extent) == AVIF_RESULT_OK && extent.size > 0) {
    if (extent.offset > size || extent.size > size - extent.offset)
      return fail(picture, "truncated data");
    uint32_t frameWidth = 0, frameHeight = 0;
    if (!av1MaxFrameSize(bytes + extent.offset, extent.size, frameWidth, frameHeight))
      return fail(picture, "no AV1 sequence header");
    framePixels = std::max(pixels, uint64_t(frameWidth) * frameHeight);
    const uint64_t frameLimit =
        request.maxPixels != 0 ? std::min<uint64_t>(request.maxPixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT)
                               : AVIF_DEFAULT_IMAGE_SIZE_LIMIT;
    if (framePixels > frameLimit) return fail(picture, "AV1 frame too large");
  }
  const Display display = displayOf(header, &decoder->diag);
  const uint64_t shown = uint64_t(display.width) * display.height;
  const bool copied = display.turned() || shown != pixels;
  // libavif blends the colour with the alpha when it writes RGB alone: a
  // picture with alpha is written as RGBA, its alpha then dropped.
  const uint64_t rgbBytes = pixels * (decoder->alphaPresent ? 4 : 3);
  const uint64_t decodeBytes = planeBytes(header, framePixels, decoder->alphaPresent) + rgbBytes +
                               (copied ? shown * 3 : 0);
  if (request.reserve && !request.reserve(decodeBytes))
    return fail(picture, "not enough memory for the picture");

  result = avifDecoderNextImage(decoder.get());
  if (result != AVIF_RESULT_OK) return fail(picture, result, *decoder);
  const avifImage& image = *decoder->image;
  // The AV1 stream may disagree with the container's size.
  if (image.width != width || image.height != height)
    return fail(picture, "the picture's size differs from its header's");

  const uint32_t rgbChannels = image.alphaPlane ? 4 : 3;
  if (pixels * rgbChannels > rgbBytes) return fail(picture, "alpha plane not announced");
  std::vector<uint8_t> rgbPixels;
  try {
    rgbPixels.resize(pixels * rgbChannels);
  } catch (const std::bad_alloc&) {
    return fail(picture, "out of memory");
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &image);
  rgb.format = rgbChannels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  rgb.pixels = rgbPixels.data();
  rgb.rowBytes = image.width * rgbChannels;
  // libavif's own conversion, never libyuv's, with the nearest chroma
  // sample: the same pixels whether libavif was built with libyuv (as
  // Debian's is) or without (as the Windows build is), so that both
  // systems print the same groups; its fast path costs about what
  // libyuv's bilinear upsampling does, where libavif's own bilinear one
  // would more than double the decode time.
  rgb.avoidLibYUV = AVIF_TRUE;
  rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_FASTEST;
  result = avifImageYUVToRGB(&image, &rgb);
  if (result != AVIF_RESULT_OK) return fail(picture, result, *decoder);

  // Monochrome (R = G = B) keeps one sample a pixel, RGBA drops its alpha:
  // front to back in the same bytes, a pixel written no further on than
  // it was read.
  const int channels = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400 ? 1 : 3;
  if (uint32_t(channels) != rgbChannels) {
    for (uint64_t i = 0; i < pixels; ++i)
      std::memmove(&rgbPixels[i * channels], &rgbPixels[i * rgbChannels], channels);
    rgbPixels.resize(pixels * channels);
  }
  const bool sideways = display.quarters % 2 == 1;
  const uint32_t outWidth = sideways ? display.height : display.width;
  const uint32_t outHeight = sideways ? display.width : display.height;
  if (copied) {
    try {
      picture.pixels.resize(shown * channels);
    } catch (const std::bad_alloc&) {
      return fail(picture, "out of memory");
    }
    turnInto(rgbPixels.data(), image.width, channels, display, picture.pixels.data(), outWidth,
             outHeight);
  } else {
    picture.pixels = std::move(rgbPixels);
  }
  picture.fullWidth = picture.width = static_cast<int32_t>(outWidth);
  picture.fullHeight = picture.height = static_cast<int32_t>(outHeight);
  picture.channels = channels;
  return true;
}

}  // namespace vesko
