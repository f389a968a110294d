/*
 * Holds three independent steps on packed pixels: shrinking by box averaging, remapping for an
 * EXIF orientation, and compressing to a JPEG in memory. Shrinking and turning return a new
 * picture and leave their input untouched. The encoder sets up libjpeg's error handling, runs the
 * compressor in a helper that fatal errors jump back into, then tears the compressor down
 * whichever way the helper returned.
 */
#include "image/picture_ops.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace vesko {

namespace {

// The manager must stay the first member: libjpeg only hands back a pointer to it, which is cast
// to the whole struct to reach the jump buffer.
struct EncodeError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit never return, so control goes back to the setjmp in
// compressSteps, which then returns false.
void onEncodeError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<EncodeError*>(cinfo->err)->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

// The compressor's steps below one setjmp; every local is trivially
// destructible, so the jump back skips no destructor.
bool compressSteps(jpeg_compress_struct& cinfo, const SmallPicture& picture, int quality,
                   unsigned char*& memory, unsigned long& memorySize) {
  EncodeError* error = reinterpret_cast<EncodeError*>(cinfo.err);
  // Must come before the first libjpeg call, since any of them may end in onEncodeError.
  if (setjmp(error->jump)) return false;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &memory, &memorySize);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = picture.channels;
  cinfo.in_color_space = picture.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults are derived from in_color_space, so that field has to be set first.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = static_cast<size_t>(picture.width) * picture.channels;
  while (cinfo.next_scanline < cinfo.image_height) {
    // jpeg_write_scanlines advances next_scanline, which both picks the row and ends the loop. The
    // cast is there because the API takes non-const rows; the compressor only reads them.
    JSAMPROW row = const_cast<JSAMPLE*>(picture.pixels.data() + cinfo.next_scanline * rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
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
    // Copying row by row drops any padding between source rows, so the result is tightly packed.
    for (int y = 0; y < out.height; ++y)
      std::memcpy(out.pixels.data() + y * rowBytes, pixels + y * rowStride, rowBytes);
    return out;
  }
  // Rounds to nearest: 1000 x 333 with maxSide 100 gives 100 x 33, as (33300 + 500) / 1000 is 33.
  // A 1000 x 3 picture would get height 0, hence the minimum of 1 below.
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
      // Each box ends where the next begins, so no source pixel is skipped or counted twice: 10
      // columns reduced to 4 give the spans 0-2, 2-5, 5-7 and 7-10, ends excluded.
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
      // Adding half the count rounds the mean to nearest: four samples summing to 10 give (10 + 2)
      // / 4 = 3.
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
  // Orientations 5 to 8 exchange rows and columns, so width and height trade places.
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
      // Maps output back to source, so each output pixel is written exactly once. For 6 with a 3 x
      // 2 picture, output (0, 0) reads stored (0, 1), the bottom left corner, and output (1, 0)
      // reads the top left.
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
  // If creation fails early, jpeg_destroy_compress still finds a null memory manager and does
  // nothing.
  std::memset(&cinfo, 0, sizeof cinfo);
  EncodeError error;
  cinfo.err = jpeg_std_error(&error.manager);
  // The default handler would exit the process.
  error.manager.error_exit = onEncodeError;
  error.manager.output_message = ignoreMessage;
  unsigned char* memory = nullptr;
  unsigned long memorySize = 0;
  const bool ok = compressSteps(cinfo, picture, quality, memory, memorySize);
  jpeg_destroy_compress(&cinfo);
  // The buffer was allocated by libjpeg with malloc, so its bytes are copied out before it is
  // freed.
  if (ok && memory != nullptr) jpeg.assign(memory, memory + memorySize);
  std::free(memory);
  return ok && !jpeg.empty();
}

}  // namespace vesko
