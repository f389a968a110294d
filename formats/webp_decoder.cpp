/*
 * Turns a WebP file in memory into packed 8-bit RGB through libwebp, straight at a reduced size
 * when the request allows it. The header is read first, and the animation, size and memory checks
 * work from it alone, so a refused file costs no pixel buffer. The scaled size is worked out
 * before memory is reserved, because the reservation and the output stride both depend on it. Each
 * failure leaves through one helper that empties the picture and sets its error.
 */
#include "formats/webp_decoder.h"

#include <webp/decode.h>

#include <algorithm>
#include <new>
#include <string>

namespace vesko {
namespace {

const char* statusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK: return "no error";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated data";
  }
  return "unknown error";
}

// Also drops rows that a decode wrote before it failed, so a truncated file never yields a partial
// picture. The full size needs no reset, as it is set only after success.
bool fail(FormatPicture& picture, std::string message) {
  picture.pixels.clear();
  picture.width = picture.height = picture.channels = 0;
  picture.error = std::move(message);
  return false;
}

// What libwebp allocates beside the output for a picture of `pixels`
// pixels: a lossless stream is decoded into a 32-bit ARGB buffer of the
// whole picture; a lossy one keeps a few macroblock rows, and its alpha
// plane whole.
uint64_t codecBytes(const WebPBitstreamFeatures& features, uint64_t pixels) {
  if (features.format == 2) return pixels * 4;
  return features.has_alpha ? pixels : 0;
}

}  // namespace

void webpScaledSize(int32_t width, int32_t height, int32_t minWidth, int32_t minHeight,
                    int32_t& scaledWidth, int32_t& scaledHeight) {
  scaledWidth = width;
  scaledHeight = height;
  if (width <= 0 || height <= 0 || (minWidth <= 0 && minHeight <= 0)) return;
  const int64_t w = width, h = height;
  const int64_t mw = std::max<int32_t>(minWidth, 0), mh = std::max<int32_t>(minHeight, 0);
  int64_t sw, sh;
  // Compares minWidth / width with minHeight / height, cross-multiplied in 64 bits to avoid
  // division and overflow. For 4000 x 3000 and a minimum of 200 x 200, 600000 < 800000, so the
  // height binds: 200 rows, and (800000 + 2999) / 3000 = 267 columns.
  if (mw * h >= mh * w) {  // the width is the side that binds
    sw = mw;
    sh = (h * mw + w - 1) / w;
  } else {
    sh = mh;
    sw = (w * mh + h - 1) / h;
  }
  // Never enlarges. Rounding up can also bring one side to full length: 1000 x 3 with a minimum
  // width of 900 gives 900 x 3, so the picture stays 1000 x 3.
  if (sw >= w || sh >= h) return;
  scaledWidth = static_cast<int32_t>(std::max<int64_t>(sw, 1));
  scaledHeight = static_cast<int32_t>(std::max<int64_t>(sh, 1));
}

bool decodeWebp(const uint8_t* bytes, size_t size, const FormatRequest& request,
                FormatPicture& picture) {
  picture = FormatPicture{};
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail(picture, "libwebp version mismatch");
  const VP8StatusCode header = WebPGetFeatures(bytes, size, &config.input);
  if (header != VP8_STATUS_OK) return fail(picture, std::string("WebP: ") + statusText(header));
  const WebPBitstreamFeatures& features = config.input;
  if (features.has_animation) return fail(picture, "WebP: animated pictures are not read");
  if (features.width <= 0 || features.height <= 0) return fail(picture, "WebP: empty picture");
  const uint64_t fullPixels = uint64_t(features.width) * uint64_t(features.height);
  if (request.maxPixels != 0 && fullPixels > request.maxPixels)
    return fail(picture, "WebP: picture too large");

  int32_t width = 0, height = 0;
  webpScaledSize(features.width, features.height, request.minWidth, request.minHeight, width,
                 height);
  const uint64_t outBytes = uint64_t(width) * uint64_t(height) * 3;
  // The codec's share is counted from the full size, since scaling shrinks only the output.
  if (request.reserve && !request.reserve(outBytes + codecBytes(features, fullPixels)))
    return fail(picture, "WebP: not enough memory for the picture");

  if (width != features.width || height != features.height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = width;
    config.options.scaled_height = height;
  }
  try {
    picture.pixels.resize(outBytes);
  } catch (const std::bad_alloc&) {
    return fail(picture, "WebP: out of memory");
  }
  // libwebp writes straight into the picture's bytes.
  config.output.colorspace = MODE_RGB;
  // The vector keeps ownership of this memory: WebPFreeDecBuffer below does not free it, and the
  // vector must not be resized until decoding ends.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = picture.pixels.data();
  config.output.u.RGBA.stride = width * 3;
  config.output.u.RGBA.size = outBytes;
  const VP8StatusCode status = WebPDecode(bytes, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return fail(picture, std::string("WebP: ") + statusText(status));

  picture.fullWidth = features.width;
  picture.fullHeight = features.height;
  picture.width = width;
  picture.height = height;
  picture.channels = 3;
  picture.facts.colour = ColourModel::rgb;
  return true;
}

}  // namespace vesko
