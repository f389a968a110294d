/*
 * Encodes bitmaps as HEIF through libheif and hands the result out as a cached fixture. heifApi
 * describes the request twice over: settings go into the recipe and pixels into the input, which
 * together form the key, while the callback given to cachedFixture does the encoding with
 * encoded(). That function collects the file through appendBytes. Bitmaps are expected to have
 * three channels, as rows are copied at three bytes a pixel.
 */
#include "support/heif_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/fixture_cache.h"

namespace vesko::test {

namespace {

struct ImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};

std::unique_ptr<heif_image, ImageFree> heifImage(const Bitmap& b) {
  heif_image* image = nullptr;
  heif_image_create(b.width, b.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, b.width, b.height, 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < b.height; y++) {
    // Copied row by row because libheif may pad its rows: stride can be larger than width * 3.
    std::memcpy(plane + size_t(stride) * y, &b.pixels[size_t(y) * b.width * 3], size_t(b.width) * 3);
  }
  return std::unique_ptr<heif_image, ImageFree>(image);
}

// libheif's write callback; it appends, so the file may arrive in one call or in several.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* out) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(out);
  bytes->insert(bytes->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// The bytes of a bitmap for a fixture's key: its sides, channels and samples.
void appendBitmap(std::vector<uint8_t>& input, const Bitmap& b) {
  // The sides and channels fix how many samples follow, so a picture and a thumbnail put one after
  // the other cannot be mistaken for another pair.
  const std::string head = std::to_string(b.width) + "x" + std::to_string(b.height) + "x" +
                           std::to_string(b.channels) + ":";
  input.insert(input.end(), head.begin(), head.end());
  input.insert(input.end(), b.pixels.begin(), b.pixels.end());
}

// libheif's file of the picture, or what went wrong.
std::string encoded(const Bitmap& stored, heif_orientation orientation, const Bitmap* thumbnail,
                    int thumbSide, std::vector<uint8_t>& out) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
    heif_context_free(ctx);
    return "libheif has no HEVC encoder (Debian's libheif has x265)";
  }
  heif_encoder_set_lossy_quality(encoder, 90);
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = orientation;
  heif_image_handle* handle = nullptr;
  auto image = heifImage(stored);
  // The thumbnail is attached to this handle, so the main picture has to be encoded first.
  EXPECT_EQ(heif_context_encode_image(ctx, image.get(), encoder, options, &handle).code, heif_error_Ok);
  if (thumbnail) {
    auto thumb = heifImage(*thumbnail);
    heif_image_handle* thumbHandle = nullptr;
    EXPECT_EQ(heif_context_encode_thumbnail(ctx, thumb.get(), handle, encoder, options, thumbSide,
                                            &thumbHandle).code,
              heif_error_Ok);
    EXPECT_NE(thumbHandle, nullptr);
    heif_image_handle_release(thumbHandle);
  }
  heif_writer writer{1, appendBytes};
  EXPECT_EQ(heif_context_write(ctx, &writer, &out).code, heif_error_Ok);
  heif_image_handle_release(handle);
  heif_encoding_options_free(options);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  return out.empty() ? "libheif wrote no file" : "";
}

}  // namespace

std::vector<uint8_t> heifApi(const Bitmap& stored, heif_orientation orientation, const Bitmap* thumbnail,
                             int thumbSide) {
  // Stored for the Windows suite, whose libheif has no encoder.
  std::string recipe = "libheif HEVC quality 90, orientation " + std::to_string(int(orientation));
  std::vector<uint8_t> input;
  // Whatever changes the file must enter recipe or input; a setting added to encoded() alone would
  // leave an old stored fixture under the same key.
  appendBitmap(input, stored);
  if (thumbnail) {
    recipe += ", thumbnail of at most " + std::to_string(thumbSide);
    appendBitmap(input, *thumbnail);
  }
  std::vector<uint8_t> out;
  const std::string failed = cachedFixture(recipe, input, out, [&](std::vector<uint8_t>& made) {
    return encoded(stored, orientation, thumbnail, thumbSide, made);
  });
  if (!failed.empty()) {
    ADD_FAILURE() << failed;
    out.clear();
  }
  return out;
}

Bitmap letterboxed(const Bitmap& picture, int w, int h) {
  Bitmap frame = test::solid(w, h, 0, 0, 0);
  // The width is filled and the height follows: a 300 x 200 picture in a 160 x 120 frame becomes
  // 106 rows, placed from row 7. The picture must be no taller in proportion than the frame, or
  // rows would fall outside it.
  const int innerH = w * picture.height / picture.width;
  const Bitmap inner = test::resized(picture, w, innerH);
  for (int y = 0; y < innerH; y++) {
    std::memcpy(frame.at(0, (h - innerH) / 2 + y), &inner.pixels[size_t(y) * w * 3], size_t(w) * 3);
  }
  return frame;
}

}  // namespace vesko::test
