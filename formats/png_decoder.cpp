#include "formats/png_decoder.h"

#include <spng.h>

#include <limits>
#include <memory>
#include <new>
#include <string>

namespace vesko {

namespace {

struct DestroyContext {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

bool fail(FormatPicture& picture, const char* reason) {
  picture.error = std::string("PNG: ") + reason;
  picture.pixels.clear();
  return false;
}

// libspng's own working storage for a picture of this width: a few rows of
// the widest sample layout and the inflate state.
uint64_t workingBytes(uint32_t width) { return uint64_t{width} * 8 * 4 + (uint64_t{1} << 16); }

// The colour type of the header, as a fact.
void noteColourType(uint8_t colourType, PictureFacts& facts) {
  switch (colourType) {
    case SPNG_COLOR_TYPE_GRAYSCALE: facts.formatColour = "grey"; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: facts.formatColour = "grey+alpha"; break;
    case SPNG_COLOR_TYPE_TRUECOLOR: facts.formatColour = "rgb"; break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: facts.formatColour = "rgba"; break;
    case SPNG_COLOR_TYPE_INDEXED: facts.formatColour = "palette"; break;
    default: return;
  }
  const bool grey = colourType == SPNG_COLOR_TYPE_GRAYSCALE || colourType == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  facts.colour = grey ? ColourModel::grey : ColourModel::rgb;
}

}  // namespace

bool decodePng(const uint8_t* bytes, size_t size, const FormatRequest& request,
               FormatPicture& picture) {
  picture = FormatPicture{};
  std::unique_ptr<spng_ctx, DestroyContext> context(spng_ctx_new(0));
  if (!context) throw std::bad_alloc();
  spng_ctx* const ctx = context.get();
  // Ancillary chunks are of no use here: a damaged one is passed over, and
  // the ones kept may not hold more than a small bound.
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  spng_set_chunk_limits(ctx, size_t{1} << 24, size_t{1} << 24);
  if (spng_set_png_buffer(ctx, bytes, size) != 0) return fail(picture, "no data");

  spng_ihdr header{};
  if (const int rc = spng_get_ihdr(ctx, &header); rc != 0) return fail(picture, spng_strerror(rc));
  noteColourType(header.color_type, picture.facts);
  const uint64_t pixels = uint64_t{header.width} * header.height;
  if (header.width == 0 || header.height == 0 || pixels > request.maxPixels ||
      header.width > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
      header.height > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
    return fail(picture, "picture too large");
  spng_set_image_limits(ctx, header.width, header.height);

  size_t outputBytes = 0;
  if (const int rc = spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &outputBytes); rc != 0)
    return fail(picture, spng_strerror(rc));
  if (request.reserve && !request.reserve(outputBytes + workingBytes(header.width)))
    return fail(picture, "not enough memory for the picture");
  picture.pixels.resize(outputBytes);
  if (const int rc = spng_decode_image(ctx, picture.pixels.data(), outputBytes, SPNG_FMT_RGB8, 0);
      rc != 0)
    return fail(picture, spng_strerror(rc));
  picture.fullWidth = picture.width = static_cast<int32_t>(header.width);
  picture.fullHeight = picture.height = static_cast<int32_t>(header.height);
  picture.channels = 3;
  return true;
}

}  // namespace vesko
