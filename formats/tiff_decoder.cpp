#include "formats/tiff_decoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "facts/exif_facts.h"

namespace vesko {
namespace {

// The file's bytes as libtiff's client I/O reads them: read and seek only.
struct MemoryFile {
  const uint8_t* data;
  uint64_t size;
  uint64_t position;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryFile& file = *static_cast<MemoryFile*>(handle);
  if (count <= 0 || file.position >= file.size) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(count), file.size - file.position);
  std::memcpy(buffer, file.data + file.position, n);
  file.position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = *static_cast<MemoryFile*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = file.position;
  else if (whence == SEEK_END)
    base = file.size;
  else if (whence != SEEK_SET)
    return static_cast<toff_t>(-1);
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  // A position past the end is allowed, as for a file; reads there get 0.
  file.position = base + offset;
  return file.position;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages for one file: errors kept (the last one wins), warnings
// dropped; returning 1 keeps libtiff from calling its global handlers.
int keepError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::string& error = *static_cast<std::string*>(userData);
  error = module && *module ? std::string(module) + ": " + text : std::string(text);
  return 1;
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CloseTiff {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct FreeOptions {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct EndRgba {
  void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

bool fail(FormatPicture& picture, const std::string& message) {
  picture.pixels.clear();
  picture.width = picture.height = picture.channels = 0;
  picture.error = message.empty() ? std::string("TIFF: cannot decode") : "TIFF: " + message;
  return false;
}

// An unassociated alpha channel is declared associated, so that libtiff's
// RGBA reader hands the colour on as it is stored instead of multiplying
// it by the alpha (the alpha is dropped anyway).
void keepColourUnblended(TIFF* tif) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0) return;
  std::vector<uint16_t> changed(kinds, kinds + count);
  if (changed[0] != EXTRASAMPLE_UNASSALPHA) return;
  changed[0] = EXTRASAMPLE_ASSOCALPHA;
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, changed.data());
}

// Reads the page through libtiff's RGBA reader (which has accepted it)
// into `data` (4 bytes a
// pixel), rows as stored, then packs it in place to R,G,B or grey; sets
// channels. False with libtiff's reason in `error` when it gave none.
bool readRgba(TIFF* tif, uint32_t width, uint32_t height, uint8_t* data, int& channels,
              std::string& error) {
  char message[1024] = "";
  TIFFRGBAImage image;
  std::memset(&image, 0, sizeof image);
  if (!TIFFRGBAImageBegin(&image, tif, 1, message)) {
    error = message;
    return false;
  }
  std::unique_ptr<TIFFRGBAImage, EndRgba> end(&image);
  // Rows as stored, top to bottom: the orientation tag is not applied.
  image.orientation = ORIENTATION_TOPLEFT;
  image.req_orientation = ORIENTATION_TOPLEFT;
  const bool grey =
      image.photometric == PHOTOMETRIC_MINISBLACK || image.photometric == PHOTOMETRIC_MINISWHITE;
  if (!TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(data), width, height)) return false;
  // ABGR words to packed R,G,B (or grey), front to back in the same bytes:
  // a pixel is written no further on than it was read.
  channels = grey ? 1 : 3;
  const uint64_t pixels = uint64_t(width) * height;
  for (uint64_t i = 0; i < pixels; ++i) {
    uint32_t word;
    std::memcpy(&word, data + i * 4, 4);
    uint8_t* out = data + i * channels;
    out[0] = static_cast<uint8_t>(TIFFGetR(word));
    if (!grey) {
      out[1] = static_cast<uint8_t>(TIFFGetG(word));
      out[2] = static_cast<uint8_t>(TIFFGetB(word));
    }
  }
  return true;
}

// Reads 16-bit CMYK rows (`samples` a pixel, inks first) into R,G,B: each
// ink taken to 8 bits as libtiff takes 16-bit samples, then turned as
// libtiff turns 8-bit CMYK, R = (255 - K)(255 - C) / 255.
bool readWideCmyk(TIFF* tif, uint32_t width, uint32_t height, uint16_t samples, uint8_t* data,
                  int& channels) {
  std::vector<uint16_t> row(size_t(TIFFScanlineSize64(tif) + 1) / 2);
  if (row.size() < size_t(width) * samples) return false;
  auto eight = [](uint16_t v) { return unsigned((uint32_t(v) * 255 + 32767) / 65535); };
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
    uint8_t* out = data + uint64_t(y) * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      const uint16_t* ink = &row[size_t(x) * samples];
      const unsigned k = 255 - eight(ink[3]);
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = static_cast<uint8_t>(k * (255 - eight(ink[c])) / 255);
    }
  }
  channels = 3;
  return true;
}

// The colour model the photometric tag names, and the camera and date the
// file's first directory and its Exif directory give (a TIFF file is a TIFF
// block as an Exif segment holds one).
void noteFacts(const uint8_t* bytes, size_t size, uint16_t photometric, PictureFacts& facts) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: facts.colour = ColourModel::grey; break;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE: facts.colour = ColourModel::rgb; break;
    case PHOTOMETRIC_SEPARATED: facts.colour = ColourModel::cmyk; break;
    case PHOTOMETRIC_YCBCR: facts.colour = ColourModel::ycbcr; break;
    default: break;
  }
  PictureFacts exif;
  readExifTiff(bytes, size, exif);
  facts.make = std::move(exif.make);
  facts.model = std::move(exif.model);
  facts.taken = std::move(exif.taken);
  facts.orientation = exif.orientation;
}

}  // namespace

bool decodeTiff(const uint8_t* bytes, size_t size, const FormatRequest& request,
                FormatPicture& picture) {
  picture = FormatPicture{};
  std::string error;
  MemoryFile file{bytes, size, 0};
  std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
  if (!options) return fail(picture, "out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), dropWarning, nullptr);
  // No single allocation of libtiff's beyond what a page of maxPixels
  // pixels of 16-bit RGBA needs.
  // (tmsize_t has 32 bits on 32-bit systems.)
  if (request.maxPixels != 0) {
    const uint64_t most = uint64_t(std::numeric_limits<tmsize_t>::max());
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options.get(), static_cast<tmsize_t>(request.maxPixels < (most - (1 << 20)) / 8
                                                 ? request.maxPixels * 8 + (1 << 20)
                                                 : most));
  }
  // "m": no memory mapping, the bytes are read through readProc.
  std::unique_ptr<TIFF, CloseTiff> tif(TIFFClientOpenExt("picture", "rm", &file, readProc, writeProc,
                                                         seekProc, closeProc, sizeProc, mapProc,
                                                         unmapProc, options.get()));
  if (!tif) return fail(picture, error);

  uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
    return fail(picture, "no picture size");
  const uint64_t pixels = uint64_t(width) * height;
  // The reader holds one strip or tile of the stored samples at a time (one
  // for each plane when the planes are stored apart).
  uint64_t bufferBytes = 0;
  if (TIFFIsTiled(tif.get())) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &tileHeight);
    if (request.maxPixels != 0 && uint64_t(tileWidth) * tileHeight > request.maxPixels)
      return fail(picture, "tile too large");
    bufferBytes = TIFFTileSize64(tif.get());
  } else {
    bufferBytes = TIFFStripSize64(tif.get());
  }
  if (request.maxPixels != 0 && pixels > request.maxPixels)
    return fail(picture, "picture too large");
  uint16_t planar = PLANARCONFIG_CONTIG, samples = 1, bits = 1, photometric = 0, inks = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_INKSET, &inks);
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  noteFacts(bytes, size, photometric, picture.facts);
  if (planar == PLANARCONFIG_SEPARATE) bufferBytes *= samples;
  // libtiff's RGBA reader takes CMYK of 8 bits a sample only; 16-bit CMYK
  // stored pixel by pixel in strips is read here row by row.
  const bool wideCmyk = photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK &&
                        bits == 16 && samples >= 4 && planar == PLANARCONFIG_CONTIG &&
                        !TIFFIsTiled(tif.get());
  if (!wideCmyk) {
    char message[1024] = "";
    keepColourUnblended(tif.get());
    if (!TIFFRGBAImageOK(tif.get(), message)) return fail(picture, message);
  }
  // The RGBA reader writes a raster of 4 bytes a pixel, which becomes the
  // picture in place; the CMYK rows go straight into the picture.
  const uint64_t pictureBytes = pixels * (wideCmyk ? 3 : 4);
  if (wideCmyk) bufferBytes += TIFFScanlineSize64(tif.get());
  // More than a 32-bit system can address.
  if (pictureBytes > std::numeric_limits<size_t>::max() / 2) return fail(picture, "picture too large");
  if (request.reserve && !request.reserve(pictureBytes + bufferBytes))
    return fail(picture, "not enough memory for the picture");
  try {
    picture.pixels.resize(pictureBytes);
  } catch (const std::bad_alloc&) {
    return fail(picture, "out of memory");
  }
  int channels = 0;
  if (!(wideCmyk ? readWideCmyk(tif.get(), width, height, samples, picture.pixels.data(), channels)
                 : readRgba(tif.get(), width, height, picture.pixels.data(), channels, error)))
    return fail(picture, error);
  picture.pixels.resize(pixels * channels);
  picture.fullWidth = picture.width = static_cast<int32_t>(width);
  picture.fullHeight = picture.height = static_cast<int32_t>(height);
  picture.channels = channels;
  return true;
}

}  // namespace vesko
