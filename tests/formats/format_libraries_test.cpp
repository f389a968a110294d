// The picture format libraries as the program links them: each answers and,
// where a picture is cheap to make in memory, round-trips it. On Windows this
// is where a DLL that does not load, or a library built without a part the
// decoders rely on, shows first.
#include <gtest/gtest.h>

#include <avif/avif.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <spng.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vesko {
namespace {

// A small RGB gradient, the same on every run.
std::vector<uint8_t> gradient(int width, int height) {
  // The width is widened to size_t first, so the product is not computed in int.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      // Scales x so that the last column reaches 255: at width 16, column 1 gives 17 and column 15
      // gives 255. Width and height must be at least 2, or the division is by zero.
      p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (height - 1));
      // For 16 x 8 the largest value is 22 * 7 = 154; in larger pictures the cast wraps modulo
      // 256.
      p[2] = static_cast<uint8_t>((x + y) * 7);
    }
  return rgb;
}

TEST(FormatLibraries, HeifDecodesHevcThroughItsBuiltInDecoder) {
  ASSERT_NE(heif_get_version(), nullptr);
  EXPECT_GE(heif_get_version_number_major(), 1);
  EXPECT_TRUE(heif_have_decoder_for_format(heif_compression_HEVC));
  // Bytes that are no HEIF file: an error, no context.
  heif_context* context = heif_context_alloc();
  ASSERT_NE(context, nullptr);
  const char junk[] = "not a picture at all";
  // libheif reads junk in place, so the array has to outlive the context. The size includes the
  // terminating zero, 21 bytes in all.
  heif_error error = heif_context_read_from_memory_without_copy(context, junk, sizeof junk, nullptr);
  EXPECT_NE(error.code, heif_error_Ok);
  heif_context_free(context);
}

TEST(FormatLibraries, AvifDecodesThroughDav1d) {
  ASSERT_NE(avifVersion(), nullptr);
  // avifCodecName gives null when the codec is not built in or cannot decode; EXPECT_STREQ reports
  // that as a failure instead of reading through it.
  EXPECT_STREQ(avifCodecName(AVIF_CODEC_CHOICE_DAV1D, AVIF_CODEC_FLAG_CAN_DECODE), "dav1d");
}

TEST(FormatLibraries, WebpRoundTripsALosslessPicture) {
  EXPECT_GT(WebPGetDecoderVersion(), 0);
  const int width = 16, height = 8;
  const std::vector<uint8_t> rgb = gradient(width, height);
  uint8_t* encoded = nullptr;
  // The stride is 48 bytes for 16 RGB pixels. A size of 0 means the encoder failed; otherwise
  // encoded points to memory of the library, which WebPFree releases below.
  const size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &encoded);
  ASSERT_GT(size, 0u);
  int w = 0, h = 0;
  uint8_t* decoded = WebPDecodeRGB(encoded, size, &w, &h);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  // Lossless coding lets all 384 bytes be compared exactly, with no tolerance.
  EXPECT_EQ(std::memcmp(decoded, rgb.data(), rgb.size()), 0);
  WebPFree(decoded);
  WebPFree(encoded);
}

TEST(FormatLibraries, SpngRoundTripsAPictureThroughZlib) {
  ASSERT_NE(spng_version_string(), nullptr);
  const int width = 16, height = 8;
  const std::vector<uint8_t> rgb = gradient(width, height);

  spng_ctx* encoder = spng_ctx_new(SPNG_CTX_ENCODER);
  ASSERT_NE(encoder, nullptr);
  // Has to be set before encoding; spng_get_png_buffer has a buffer to hand over only in this
  // mode.
  spng_set_option(encoder, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr = {};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  ASSERT_EQ(spng_set_ihdr(encoder, &ihdr), 0);
  // SPNG_FMT_PNG says the input has the layout the header declares, here 8-bit RGB; the finalize
  // flag also writes the closing chunk.
  ASSERT_EQ(spng_encode_image(encoder, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  size_t size = 0;
  int error = 0;
  // The buffer passes to the caller, so it survives the freeing of the encoder and is released
  // with std::free at the end.
  void* png = spng_get_png_buffer(encoder, &size, &error);
  spng_ctx_free(encoder);
  ASSERT_EQ(error, 0);
  ASSERT_NE(png, nullptr);

  spng_ctx* decoder = spng_ctx_new(0);
  ASSERT_NE(decoder, nullptr);
  // The decoder reads from png without copying it, so png is freed only after the decoder.
  spng_set_png_buffer(decoder, png, size);
  size_t decodedSize = 0;
  ASSERT_EQ(spng_decoded_image_size(decoder, SPNG_FMT_RGB8, &decodedSize), 0);
  ASSERT_EQ(decodedSize, rgb.size());
  std::vector<uint8_t> decoded(decodedSize);
  ASSERT_EQ(spng_decode_image(decoder, decoded.data(), decoded.size(), SPNG_FMT_RGB8, 0), 0);
  spng_ctx_free(decoder);
  std::free(png);
  EXPECT_EQ(decoded, rgb);
}

// Asks libtiff which codecs it was built with; no picture is coded here.
TEST(FormatLibraries, TiffHasItsJpegAndDeflateCodecs) {
  ASSERT_NE(TIFFGetVersion(), nullptr);
  EXPECT_TRUE(TIFFIsCODECConfigured(COMPRESSION_JPEG));
  EXPECT_TRUE(TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE));
  EXPECT_TRUE(TIFFIsCODECConfigured(COMPRESSION_LZW));
}

TEST(FormatLibraries, LibRawAnswersAndRefusesBytesThatAreNoRawFile) {
  ASSERT_NE(libraw_version(), nullptr);
  EXPECT_GT(libraw_cameraCount(), 0);
  libraw_data_t* raw = libraw_init(0);
  ASSERT_NE(raw, nullptr);
  std::vector<char> junk(4096, 'x');
  // The 4096 equal bytes carry no raw file's header, so opening must return an error. An EXPECT
  // lets the test go on to libraw_close, and junk outlives the handle.
  EXPECT_NE(libraw_open_buffer(raw, junk.data(), junk.size()), LIBRAW_SUCCESS);
  libraw_close(raw);
}

}  // namespace
}  // namespace vesko
