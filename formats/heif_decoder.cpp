#include "formats/heif_decoder.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "facts/exif_facts.h"
#include "formats/same_proportions.h"

namespace vesko {
namespace {

// libheif's own bound on either side of a picture.
constexpr int kLibheifSideLimit = 32768;

// libheif registers its built-in codecs when the library loads; heif_init
// also loads plugins where the build has them. Called once for the process
// (thread-safe through the static's initialisation), never undone: contexts
// live on many threads until the program ends.
void initialiseOnce() {
  static const bool done = [] {
    heif_init(nullptr);  // a plugin folder that is missing is no failure for the built-in codecs
    return true;
  }();
  (void)done;
}

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;

bool fail(FormatPicture& picture, const std::string& message) {
  picture.error = message;
  return false;
}

bool fail(FormatPicture& picture, const heif_error& err) {
  return fail(picture, err.message && *err.message ? err.message : "HEIF decoding failed");
}

// Whether a picture of w x h pixels stays within the caller's pixel bound.
bool withinClaim(const FormatRequest& request, int w, int h) {
  return request.maxPixels == 0 || uint64_t(w) * uint64_t(h) <= request.maxPixels;
}

// The smallest thumbnail of the primary picture that may stand in for it,
// or none.
Handle chooseThumbnail(heif_image_handle* primary, const FormatRequest& request, int fullW,
                       int fullH) {
  if (request.minWidth <= 0 && request.minHeight <= 0) return nullptr;
  const int count = heif_image_handle_get_number_of_thumbnails(primary);
  if (count <= 0) return nullptr;
  std::vector<heif_item_id> ids(static_cast<size_t>(count));
  const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
  Handle best;
  uint64_t bestArea = 0;
  for (int i = 0; i < listed; i++) {
    heif_image_handle* raw = nullptr;
    if (heif_image_handle_get_thumbnail(primary, ids[size_t(i)], &raw).code != heif_error_Ok) continue;
    Handle thumb(raw);
    const int w = heif_image_handle_get_width(thumb.get());
    const int h = heif_image_handle_get_height(thumb.get());
    if (w < request.minWidth || h < request.minHeight) continue;
    if (!sameProportions(w, h, fullW, fullH, 1)) continue;
    const uint64_t area = uint64_t(w) * uint64_t(h);
    if (!best || area < bestArea) {
      best = std::move(thumb);
      bestArea = area;
    }
  }
  return best;
}

// Decodes one picture of the file (the primary or a thumbnail) to packed
// 8-bit RGB in `picture`.
bool decodeToRgb(heif_image_handle* handle, const FormatRequest& request, FormatPicture& picture) {
  const int w = heif_image_handle_get_width(handle);
  const int h = heif_image_handle_get_height(handle);
  if (w <= 0 || h <= 0) return fail(picture, "HEIF picture without a size");
  if (!withinClaim(request, w, h)) return fail(picture, "HEIF picture too large");
  // The decoded picture (this copy and libheif's RGB image) and the codec's
  // YCbCr planes, 2 bytes a sample past 8 bits, 4:4:4 at most.
  const int bits = std::max(heif_image_handle_get_luma_bits_per_pixel(handle), 8);
  const uint64_t sampleBytes = bits > 8 ? 2 : 1;
  const uint64_t bytes = uint64_t(w) * uint64_t(h) * (3 + 3 + 3 * sampleBytes);
  if (request.reserve && !request.reserve(bytes)) return fail(picture, "HEIF picture too large");

  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) return fail(picture, "out of memory");
  options->ignore_transformations = 0;  // irot, imir and clap applied, once
  options->convert_hdr_to_8bit = 1;
  heif_image* raw = nullptr;
  const heif_error err =
      heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options.get());
  std::unique_ptr<heif_image, ImageRelease> image(raw);
  if (err.code != heif_error_Ok) return fail(picture, err);
  if (!image) return fail(picture, "HEIF decoding failed");

  const int iw = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int ih = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!plane || iw <= 0 || ih <= 0 || stride < iw * 3 ||
      heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
    return fail(picture, "HEIF decoding gave no 8-bit RGB picture");
  }
  const size_t row = size_t(iw) * 3;
  picture.pixels.resize(row * size_t(ih));
  for (int y = 0; y < ih; y++) {
    std::memcpy(&picture.pixels[row * size_t(y)], plane + size_t(stride) * size_t(y), row);
  }
  picture.width = iw;
  picture.height = ih;
  picture.channels = 3;
  return true;
}

// The camera, date and orientation tag of the picture's first Exif block;
// its data begins with the offset of the TIFF header past those 4 bytes.
void noteExif(heif_image_handle* handle, PictureFacts& facts) {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1) return;
  const size_t size = heif_image_handle_get_metadata_size(handle, id);
  if (size < 4 || size > (size_t{1} << 20)) return;
  std::vector<uint8_t> block(size);
  if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return;
  const uint32_t offset = uint32_t{block[0]} << 24 | uint32_t{block[1]} << 16 |
                          uint32_t{block[2]} << 8 | block[3];
  const size_t from = offset <= size - 4 ? 4 + size_t{offset} : 4;
  readExifPayload(block.data() + from, size - from, facts);
}

}  // namespace

bool decodeHeif(const uint8_t* bytes, size_t size, const FormatRequest& request,
                FormatPicture& picture) {
  initialiseOnce();
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return fail(picture, "out of memory");
  // No side may pass the pixel bound either; libheif checks each item's
  // declared size against this before it allocates anything for it.
  int sideLimit = kLibheifSideLimit;
  if (request.maxPixels > 0 && request.maxPixels < uint64_t(kLibheifSideLimit)) {
    sideLimit = static_cast<int>(request.maxPixels);
  }
  heif_context_set_maximum_image_size_limit(context.get(), sideLimit);
  heif_context_set_max_decoding_threads(context.get(), kHeifTileThreads);

  heif_error err = heif_context_read_from_memory_without_copy(context.get(), bytes, size, nullptr);
  if (err.code != heif_error_Ok) return fail(picture, err);
  heif_image_handle* raw = nullptr;
  err = heif_context_get_primary_image_handle(context.get(), &raw);
  if (err.code != heif_error_Ok) return fail(picture, err);
  Handle primary(raw);

  const int fullW = heif_image_handle_get_width(primary.get());
  const int fullH = heif_image_handle_get_height(primary.get());
  if (fullW <= 0 || fullH <= 0) return fail(picture, "HEIF picture without a size");
  // The coded size too: a crop (clap) may show little of a huge picture.
  if (!withinClaim(request, fullW, fullH) ||
      !withinClaim(request, heif_image_handle_get_ispe_width(primary.get()),
                   heif_image_handle_get_ispe_height(primary.get()))) {
    return fail(picture, "HEIF picture too large");
  }
  picture.fullWidth = fullW;
  picture.fullHeight = fullH;
  noteExif(primary.get(), picture.facts);

  if (Handle thumb = chooseThumbnail(primary.get(), request, fullW, fullH)) {
    FormatPicture fromThumb;
    if (decodeToRgb(thumb.get(), request, fromThumb)) {
      picture.width = fromThumb.width;
      picture.height = fromThumb.height;
      picture.channels = 3;
      picture.pixels = std::move(fromThumb.pixels);
      return true;
    }
    // A thumbnail that does not decode leaves the primary picture.
  }
  return decodeToRgb(primary.get(), request, picture);
}

}  // namespace vesko
