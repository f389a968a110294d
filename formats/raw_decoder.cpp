#include "formats/raw_decoder.h"

#include <libraw/libraw.h>

#include <cstring>
#include <memory>
#include <string>

#include "facts/exif_facts.h"
#include "formats/same_proportions.h"

namespace vesko {
namespace {

// Bytes a half-size decode holds at its peak, per pixel of the mosaic: the
// 16-bit mosaic (2), LibRaw's image of four 16-bit samples a pixel at a
// quarter of the mosaic's pixels (2), its 8-bit RGB copy and ours (1.5).
constexpr uint64_t kHalfSizeBytesPerRawPixel = 6;

// LibRaw with what its public interface leaves out: where the preview and
// the mosaic lie, and whether the preview is a JPEG stream. LibRaw reads a
// preview that runs past the end of the file (up to a margin) and hands
// back what its buffer held there, runs libjpeg over a JPEG preview with
// libjpeg's default messages (a warning goes to stderr), and decodes an
// uncompressed mosaic that starts past the end as a picture of nothing.
class RawReader : public LibRaw {
 public:
  using LibRaw::LibRaw;
  // Where the file's tags tell the mosaic's length (0: they do not).
  bool mosaicWithin(size_t fileSize) const {
    const int64_t at = libraw_internal_data.unpacker_data.data_offset;
    const uint64_t length = libraw_internal_data.unpacker_data.data_size;
    return at > 0 && uint64_t(at) < fileSize && length <= fileSize - uint64_t(at);
  }
  bool previewWithin(size_t fileSize) const {
    const int64_t at = previewOffset();
    const uint64_t length = imgdata.thumbnail.tlength;
    return at > 0 && uint64_t(at) <= fileSize && length <= fileSize - uint64_t(at);
  }
  int64_t previewOffset() const { return libraw_internal_data.internal_data.toffset; }
  // True when the preview is a JPEG stream stored as it is, tlength bytes
  // at previewOffset(), which unpack_thumb would only copy. Asked of LibRaw
  // itself: its test compares the addresses of its own functions, which
  // differ from those this program sees when LibRaw is a DLL.
  bool previewIsJpeg() { return is_jpeg_thumb() != 0; }
};

struct MemImageFree {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};
using MemImage = std::unique_ptr<libraw_processed_image_t, MemImageFree>;

bool fail(FormatPicture& picture, const std::string& message) {
  picture.error = message;
  return false;
}

bool failLibRaw(FormatPicture& picture, int code) {
  return fail(picture, libraw_strerror(code));
}

bool withinClaim(const FormatRequest& request, uint64_t w, uint64_t h) {
  return request.maxPixels == 0 || w * h <= request.maxPixels;
}

// The size in a JPEG stream's frame header, or false when the stream has
// none before its first scan.
bool jpegFrameSize(const uint8_t* p, size_t n, int& w, int& h) {
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  size_t i = 2;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return false;
    const uint8_t marker = p[i + 1];
    if (marker == 0xFF) {  // fill byte
      i++;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    const size_t length = (size_t(p[i + 2]) << 8) | p[i + 3];
    if (length < 2) return false;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC;
    if (frame) {
      if (i + 9 > n || length < 7) return false;
      h = (int(p[i + 5]) << 8) | p[i + 6];
      w = (int(p[i + 7]) << 8) | p[i + 8];
      return w > 0 && h > 0;
    }
    if (marker == 0xDA || marker == 0xD9) return false;
    i += 2 + length;
  }
  return false;
}

// Whether a preview of w x h may stand in for the picture.
bool previewFits(const FormatRequest& request, int w, int h, int fullW, int fullH) {
  return w >= request.minWidth && h >= request.minHeight && withinClaim(request, w, h) &&
         sameProportions(w, h, fullW, fullH, 1, kRawPreviewSlackPercent);
}

// The file's embedded preview into `picture` when it fits; false leaves
// `picture` as it was (the half-size decode follows).
bool takePreview(RawReader& raw, const uint8_t* bytes, size_t fileSize, const FormatRequest& request,
                 FormatPicture& picture) {
  if (request.minWidth <= 0 && request.minHeight <= 0) return false;
  // The size the file's tags give, where they give one.
  const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
  if (thumb.tlength == 0 || !raw.previewWithin(fileSize)) return false;
  if (thumb.twidth > 0 && thumb.theight > 0 &&
      !previewFits(request, thumb.twidth, thumb.theight, picture.fullWidth, picture.fullHeight)) {
    return false;
  }
  if (raw.previewIsJpeg()) {
    // Taken from the file's bytes, with its frame's own size (the tags
    // that LibRaw read may not give it).
    const uint8_t* jpeg = bytes + raw.previewOffset();
    int w = 0, h = 0;
    if (!jpegFrameSize(jpeg, thumb.tlength, w, h) ||
        !previewFits(request, w, h, picture.fullWidth, picture.fullHeight)) {
      return false;
    }
    if (request.reserve && !request.reserve(thumb.tlength)) return false;
    picture.embeddedJpeg.assign(jpeg, jpeg + thumb.tlength);
    return true;
  }
  if (request.reserve && !request.reserve(uint64_t(thumb.tlength) * 2)) return false;
  if (raw.unpack_thumb() != LIBRAW_SUCCESS || thumb.tformat != LIBRAW_THUMBNAIL_BITMAP) return false;
  int code = LIBRAW_SUCCESS;
  MemImage image(raw.dcraw_make_mem_thumb(&code));
  if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 ||
      !previewFits(request, image->width, image->height, picture.fullWidth, picture.fullHeight) ||
      image->data_size < uint64_t(image->width) * image->height * 3) {
    return false;
  }
  picture.width = image->width;
  picture.height = image->height;
  picture.channels = 3;
  picture.pixels.assign(image->data, image->data + size_t(image->width) * image->height * 3);
  return true;
}

// The raw mosaic at half size (whole when the whole picture is asked for or
// half is smaller than asked), as 8-bit sRGB.
bool decodeHalfSize(RawReader& raw, size_t fileSize, const FormatRequest& request,
                    FormatPicture& picture) {
  if (!raw.mosaicWithin(fileSize)) return fail(picture, "RAW data beyond the end of the file");
  const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
  const uint64_t bytes = uint64_t(sizes.raw_width) * sizes.raw_height * kHalfSizeBytesPerRawPixel;
  if (request.reserve && !request.reserve(bytes)) return fail(picture, "RAW picture too large");
  // Half size when that is still as large as asked; the whole picture,
  // demosaiced, when it is asked for or half is smaller than asked.
  const bool whole = request.minWidth <= 0 && request.minHeight <= 0;
  raw.imgdata.params.half_size =
      !whole && sizes.width / 2 >= request.minWidth && sizes.height / 2 >= request.minHeight ? 1 : 0;
  int code = raw.unpack();
  if (code != LIBRAW_SUCCESS) return failLibRaw(picture, code);
  code = raw.dcraw_process();
  if (code != LIBRAW_SUCCESS) return failLibRaw(picture, code);
  MemImage image(raw.dcraw_make_mem_image(&code));
  if (!image) return failLibRaw(picture, code);
  const uint64_t need = uint64_t(image->width) * image->height * 3;
  if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 ||
      image->width == 0 || image->height == 0 || image->data_size < need) {
    return fail(picture, "RAW decoding gave no 8-bit RGB picture");
  }
  picture.width = image->width;
  picture.height = image->height;
  picture.channels = 3;
  picture.pixels.assign(image->data, image->data + need);
  return true;
}

}  // namespace

bool decodeRaw(const uint8_t* bytes, size_t size, const FormatRequest& request,
               FormatPicture& picture) {
  // LibRaw's object is large (hundreds of KB); its default callbacks print
  // damaged-data and out-of-memory messages to stderr.
  auto raw = std::make_unique<RawReader>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
  libraw_output_params_t& params = raw->imgdata.params;
  params.user_flip = 0;       // the sensor's orientation, as a camera JPEG stores it
  params.use_camera_wb = 1;   // the white balance the camera's own JPEG has
  params.no_auto_bright = 1;  // the exposure as shot, not stretched to the histogram
  params.gamm[0] = 1 / 2.4;   // the sRGB curve
  params.gamm[1] = 12.92;
  params.output_bps = 8;
  params.output_color = 1;  // sRGB

  int code = raw->open_buffer(const_cast<uint8_t*>(bytes), size);
  if (code != LIBRAW_SUCCESS) return failLibRaw(picture, code);
  const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
  if (sizes.width == 0 || sizes.height == 0) return fail(picture, "RAW picture without a size");
  if (!withinClaim(request, sizes.raw_width, sizes.raw_height) ||
      !withinClaim(request, sizes.width, sizes.height)) {
    return fail(picture, "RAW picture too large");
  }
  picture.fullWidth = sizes.width;
  picture.fullHeight = sizes.height;
  // A raw built on TIFF (DNG, CR2, NEF, ARW and others) gives its camera
  // and date taken as its EXIF has them; otherwise the camera is as LibRaw
  // names it and the date LibRaw's time stamp, written in UTC without an
  // offset.
  readExifTiff(bytes, size, picture.facts);
  if (picture.facts.make.empty()) picture.facts.make = exifText(raw->imgdata.idata.make);
  if (picture.facts.model.empty()) picture.facts.model = exifText(raw->imgdata.idata.model);
  if (picture.facts.taken.empty())
    picture.facts.taken = utcTakenTime(static_cast<int64_t>(raw->imgdata.other.timestamp));
  if (takePreview(*raw, bytes, size, request, picture)) return true;
  return decodeHalfSize(*raw, size, request, picture);
}

}  // namespace vesko
