#pragma once
// The report's own pictures: the thumbnail of every listed picture and the
// larger preview of one browsers cannot show, their sizes and quality, made
// with the picture operations of image/picture_ops.h.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesko {

struct PixelImage;

// The longer side of a report thumbnail at most, and its JPEG quality.
inline constexpr int kThumbnailSide = 256;
inline constexpr int kThumbnailQuality = 75;

// A thumbnail made while its file was loaded.
struct KeptThumbnail {
  std::vector<uint8_t> jpeg;
  int width = 0;
  int height = 0;
};

// A thumbnail of the JPEG file's bytes: decoded at the smallest libjpeg
// scale (1/8 up to 1/1) that keeps the longer side at `maxSide` or more,
// reduced to fit `maxSide`, turned upright by the file's EXIF orientation
// and encoded as a baseline JPEG of `quality` into `jpeg`. `jpegWidth` and
// `jpegHeight` are the picture's size as its header gives it (they choose
// the scale). False, with `jpeg` emptied, when the bytes do not decode.
// Touches nothing shared: calls may run at once on different threads.
bool makeThumbnail(const uint8_t* bytes, size_t byteCount, uint32_t jpegWidth,
                   uint32_t jpegHeight, int maxSide, int quality, std::vector<uint8_t>& jpeg,
                   int& width, int& height);

// The same from a picture already decoded from `bytes` (24-bit RGB or 8-bit
// grey, at any scale whose longer side is `maxSide` or more, or in full):
// reduced, turned upright by the EXIF orientation of `bytes` and encoded.
bool thumbnailOfBitmap(const PixelImage& bitmap, const uint8_t* bytes, size_t byteCount,
                       int maxSide, int quality, std::vector<uint8_t>& jpeg, int& width,
                       int& height);

// A thumbnail of a file's bytes read as `format` (a PictureFormat value, as
// records keep it): a JPEG as makeThumbnail reads it, another format
// decoded through the format dispatch (formats/decode_picture.h) at the
// reduced size the signature is made from, then reduced and encoded as
// thumbnailOfBitmap does (a format other than JPEG carries no EXIF
// orientation here: its decoder hands the picture back upright). False,
// with `jpeg` emptied, when the bytes do not decode as that format.
bool makeThumbnailOf(const char* path, const uint8_t* bytes, size_t byteCount, uint8_t format,
                     uint32_t jpegWidth, uint32_t jpegHeight, int maxSide, int quality,
                     std::vector<uint8_t>& jpeg, int& width, int& height);

// The longer side of a report preview at most, and its JPEG quality: the
// larger picture the page shows in place of a format browsers cannot show.
inline constexpr int kPreviewSide = 1600;
inline constexpr int kPreviewQuality = 85;

// Whether the report makes a preview for a picture of `format` (a
// PictureFormat value): one browsers do not show when the page links to it
// (HEIF, TIFF and camera raws; JPEG, PNG, WebP and AVIF they show).
bool wantsPreview(uint8_t format);

// A preview of a file's bytes read as `format` (one other than JPEG), the
// picture `fullWidth` x `fullHeight` as the record gives it: the format's
// decoder asked for no less than the picture reduced to fit `maxSide` (an
// embedded picture or a scaled decode of that size where the format has
// one, else the whole picture; a raw's embedded JPEG decoded in full), then
// reduced to fit and encoded as a baseline JPEG of `quality`. False, with
// `jpeg` emptied, when the bytes do not decode as that format.
bool makePreviewOf(const uint8_t* bytes, size_t byteCount, uint8_t format, uint32_t fullWidth,
                   uint32_t fullHeight, int maxSide, int quality, std::vector<uint8_t>& jpeg,
                   int& width, int& height);

}  // namespace vesko
