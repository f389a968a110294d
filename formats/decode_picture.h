#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/format_picture.h"
#include "formats/picture_format.h"
#include "image/jpeg_loader.h"

namespace vesko {

// The most pixels a picture of a format other than JPEG may claim: what a
// 24-bit bitmap within PixelImage::kMaxBytes holds, and never more than
// 2^28.
inline constexpr uint64_t kMaxFormatPixels =
    PixelImage::kMaxBytes / 3 < (uint64_t{1} << 28) ? PixelImage::kMaxBytes / 3 : uint64_t{1} << 28;

// The least bitmap side the decoders are asked for with reduced decoding
// (FormatRequest::minWidth, minHeight): ten pixels for each of the
// signature's 16 cells a side, so that a phone's 320 x 240 thumbnail of a
// 12-megapixel HEIF picture may stand in for it. The bitmap is resampled
// to the JPEG path's exact size afterwards (for that picture 504 x 378,
// each thumbnail pixel repeated), and its cells' means stay those of the
// whole picture.
inline constexpr int32_t kFormatMinSide = 160;

// The decoder of `format` (one other than JPEG; JPEG and no format give
// false) on the bytes, for `request`: what it hands back as it is, without
// the resampling decodePicture does. False when it fails, with the reason
// in picture.error where it gives one. Safe to call on many threads.
bool decodeFormat(PictureFormat format, const uint8_t* bytes, size_t size,
                  const FormatRequest& request, FormatPicture& picture);

// Decodes a file's bytes as the format they show (formats/format_sniff.h),
// which it sets in `format`. A JPEG goes through decodeJpegFile exactly as
// the tool reads JPEG files alone. Bytes of no format of `formats` give no
// image, no message and no fatal error. Another format's decoder hands back
// a bitmap (or a JPEG preview, decoded as a JPEG file is) that is resampled
// to the size the JPEG path decodes a picture of its full size at, 24-bit
// RGB or 8-bit grey; the image's jpegWidth and jpegHeight are the picture's
// full size. When that decoder fails, the outcome is fatal and its message
// the decoder's reason (one line). The ticket, the decoder and the throws
// are decodeJpegFile's. Safe to call on many threads with their own
// tickets and decoders.
DecodeOutcome decodePicture(const char* path, const uint8_t* bytes, size_t byteCount,
                            bool useScaledDecode, FormatSet formats, PictureFormat& format,
                            LoadTicket* ticket = nullptr, JpegDecoder* decoder = nullptr);

}  // namespace vesko
