#include "report/thumbnail.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "facts/exif_facts.h"
#include "formats/decode_picture.h"
#include "image/jpeg_decoder.h"
#include "image/pixel_image.h"

namespace vesko {

namespace {

struct EncodeError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void onEncodeError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<EncodeError*>(cinfo->err)->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

// The compressor's steps below one setjmp; every local is trivially
// destructible, so the jump back skips no destructor.
bool compressSteps(jpeg_compress_struct& cinfo, const SmallPicture& picture, int quality,
                   unsigned char*& memory, unsigned long& memorySize) {
  EncodeError* error = reinterpret_cast<EncodeError*>(cinfo.err);
  if (setjmp(error->jump)) return false;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &memory, &memorySize);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = picture.channels;
  cinfo.in_color_space = picture.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = static_cast<size_t>(picture.width) * picture.channels;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(picture.pixels.data() + cinfo.next_scanline * rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

// The reduced picture turned as the file's orientation tag says, then
// encoded; its size once turned goes to width and height.
bool encodedUpright(const SmallPicture& reduced, const uint8_t* bytes, size_t byteCount,
                    int quality, std::vector<uint8_t>& jpeg, int& width, int& height) {
  const SmallPicture shown = turnedUpright(reduced, exifOrientation(bytes, byteCount));
  if (!encodeSmallJpeg(shown, quality, jpeg)) return false;
  width = shown.width;
  height = shown.height;
  return true;
}

}  // namespace

SmallPicture reducedToFit(const SmallPicture& picture, int maxSide) {
  return reducedToFit(picture.pixels.data(), picture.width, picture.height, picture.channels,
                      static_cast<size_t>(picture.width) * picture.channels, maxSide);
}

SmallPicture reducedToFit(const uint8_t* pixels, int width, int height, int channels,
                          size_t rowStride, int maxSide) {
  const int w = width;
  const int h = height;
  const int c = channels;
  const int longer = w > h ? w : h;
  SmallPicture out;
  out.channels = c;
  if (longer <= maxSide || w <= 0 || h <= 0) {
    out.width = w > 0 ? w : 0;
    out.height = h > 0 ? h : 0;
    const size_t rowBytes = static_cast<size_t>(out.width) * c;
    out.pixels.resize(rowBytes * out.height);
    for (int y = 0; y < out.height; ++y)
      std::memcpy(out.pixels.data() + y * rowBytes, pixels + y * rowStride, rowBytes);
    return out;
  }
  out.width = static_cast<int>((static_cast<int64_t>(w) * maxSide + longer / 2) / longer);
  out.height = static_cast<int>((static_cast<int64_t>(h) * maxSide + longer / 2) / longer);
  if (out.width < 1) out.width = 1;
  if (out.height < 1) out.height = 1;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * c);
  for (int y = 0; y < out.height; ++y) {
    const int y0 = static_cast<int>(static_cast<int64_t>(y) * h / out.height);
    int y1 = static_cast<int>(static_cast<int64_t>(y + 1) * h / out.height);
    if (y1 <= y0) y1 = y0 + 1;
    for (int x = 0; x < out.width; ++x) {
      const int x0 = static_cast<int>(static_cast<int64_t>(x) * w / out.width);
      int x1 = static_cast<int>(static_cast<int64_t>(x + 1) * w / out.width);
      if (x1 <= x0) x1 = x0 + 1;
      uint32_t sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t* row = pixels + static_cast<size_t>(sy) * rowStride + static_cast<size_t>(x0) * c;
        for (int sx = x0; sx < x1; ++sx, row += c)
          for (int k = 0; k < c; ++k) sum[k] += row[k];
      }
      const uint32_t count = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      uint8_t* dst = out.pixels.data() + (static_cast<size_t>(y) * out.width + x) * c;
      for (int k = 0; k < c; ++k) dst[k] = static_cast<uint8_t>((sum[k] + count / 2) / count);
    }
  }
  return out;
}

SmallPicture turnedUpright(const SmallPicture& picture, int orientation) {
  if (orientation < 2 || orientation > 8) return picture;
  const int w = picture.width;
  const int h = picture.height;
  const int c = picture.channels;
  const bool swapped = orientation >= 5;
  SmallPicture out;
  out.channels = c;
  out.width = swapped ? h : w;
  out.height = swapped ? w : h;
  out.pixels.resize(picture.pixels.size());
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // The stored pixel that shows at (x, y).
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      std::memcpy(out.pixels.data() + (static_cast<size_t>(y) * out.width + x) * c,
                  picture.pixels.data() + (static_cast<size_t>(sy) * w + sx) * c, c);
    }
  return out;
}

bool encodeSmallJpeg(const SmallPicture& picture, int quality, std::vector<uint8_t>& jpeg) {
  jpeg.clear();
  if (picture.width <= 0 || picture.height <= 0) return false;
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  EncodeError error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = onEncodeError;
  error.manager.output_message = ignoreMessage;
  unsigned char* memory = nullptr;
  unsigned long memorySize = 0;
  const bool ok = compressSteps(cinfo, picture, quality, memory, memorySize);
  jpeg_destroy_compress(&cinfo);
  if (ok && memory != nullptr) jpeg.assign(memory, memory + memorySize);
  std::free(memory);
  return ok && !jpeg.empty();
}

bool thumbnailOfBitmap(const PixelImage& bitmap, const uint8_t* bytes, size_t byteCount,
                       int maxSide, int quality, std::vector<uint8_t>& jpeg, int& width,
                       int& height) {
  jpeg.clear();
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
  if (asFormat == PictureFormat::jpeg || asFormat == PictureFormat::none)
    return makeThumbnail(bytes, byteCount, jpegWidth, jpegHeight, maxSide, quality, jpeg, width,
                         height);
  jpeg.clear();
  PictureFormat found = PictureFormat::none;
  const DecodeOutcome decoded =
      decodePicture(path, bytes, byteCount, true, formatBit(asFormat), found);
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

bool makePreviewOf(const char* path, const uint8_t* bytes, size_t byteCount, uint8_t format,
                   int maxSide, int quality, std::vector<uint8_t>& jpeg, int& width,
                   int& height) {
  jpeg.clear();
  const auto asFormat = static_cast<PictureFormat>(format);
  PictureFormat found = PictureFormat::none;
  const DecodeOutcome decoded =
      decodePicture(path, bytes, byteCount, false, formatBit(asFormat), found);
  if (!decoded.image || found != asFormat) return false;
  const PixelImage& bitmap = decoded.image->bitmap;
  if (bitmap.pixels == nullptr || (bitmap.bitsPerPixel != 24 && bitmap.bitsPerPixel != 8))
    return false;
  const SmallPicture reduced = reducedToFit(bitmap.pixels, bitmap.width, bitmap.height,
                                            bitmap.bitsPerPixel / 8, bitmap.rowStride, maxSide);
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
  uint8_t denom = 1;
  while (denom < 8 && longer / (denom * 2u) >= static_cast<uint32_t>(maxSide)) denom *= 2;
  DecodeSettings settings;
  settings.scaleDenom = denom;
  JpegDecoder decoder;
  if (!decoder.open(bytes, byteCount, true, nullptr, settings)) return false;
  SmallPicture decoded;
  decoded.width = decoder.outputWidth();
  decoded.height = decoder.outputHeight();
  decoded.channels = decoder.outputBits() == 8 ? 1 : 3;
  decoded.pixels.resize(decoder.outputRowBytes() * static_cast<size_t>(decoded.height));
  if (!decoder.readAll(decoded.pixels.data()) || decoder.fatal()) return false;
  return encodedUpright(reducedToFit(decoded, maxSide), bytes, byteCount, quality, jpeg, width,
                        height);
}

}  // namespace vesko
