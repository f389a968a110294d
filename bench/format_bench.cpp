// Times, file by file on one thread, what the tool's decoding costs for each
// picture format against two references: the reduced JPEG decode of the JPEG
// the copy was made from (the decode floor, as decode_floor does it) and the
// format library's own whole decode of the copy.
//
//   format_bench [-r REPS] LIST.tsv
//
// LIST.tsv: one line a file, `PICTURE<TAB>VARIANT<TAB>PATH`; the variant
// `jpeg` is the picture's JPEG original, every other variant a copy of it
// (its first word before `-` names the library: png, webp, heif, avif, tiff,
// dng). Each decode is repeated REPS times (default 3) and its least time
// kept; each copy's floor is timed again beside the copy's own times. Prints one line a file, then a table a variant (markdown).
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <avif/avif.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <spng.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "formats/decode_picture.h"
#include "image/decode_scale.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
[[noreturn]] void onFatal(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void onMessage(j_common_ptr) {}

// The floor: libjpeg at the tool's scale (chooseScale: 1/8 when both sides
// are at least 2048, else 1/4 when the width is at least 1024, else 1/2;
// full size when a side is below 512), fast integer transform, every row
// read.
bool floorDecode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onFatal;
  err.pub.output_message = onMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  const unsigned w = cinfo.image_width, h = cinfo.image_height;
  const unsigned denom = vesko::chooseScale(static_cast<int32_t>(w), static_cast<int32_t>(h), true, 0);
  cinfo.scale_num = 1;
  cinfo.scale_denom = denom;
  if (denom > 1) cinfo.dct_method = JDCT_IFAST;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
  pixels.resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &pixels[stride * cinfo.output_scanline];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool spngWhole(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels) {
  spng_ctx* ctx = spng_ctx_new(0);
  size_t size = 0;
  bool ok = spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 &&
            spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0;
  if (ok) {
    pixels.resize(size);
    ok = spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGB8, 0) == 0;
  }
  spng_ctx_free(ctx);
  return ok;
}

bool webpWhole(const std::vector<uint8_t>& bytes, std::vector<uint8_t>&) {
  int w = 0, h = 0;
  uint8_t* out = WebPDecodeRGB(bytes.data(), bytes.size(), &w, &h);
  WebPFree(out);
  return out != nullptr;
}

// libtiff reads through its own file calls (the file is in the page cache).
bool tiffWhole(const std::string& path, std::vector<uint8_t>& pixels) {
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  pixels.resize(static_cast<size_t>(w) * h * 4);
  const bool ok = TIFFReadRGBAImage(tif, w, h, reinterpret_cast<uint32_t*>(pixels.data()), 0) == 1;
  TIFFClose(tif);
  return ok;
}

bool avifWhole(const std::vector<uint8_t>& bytes, std::vector<uint8_t>&) {
  avifDecoder* decoder = avifDecoderCreate();
  avifImage* image = avifImageCreateEmpty();
  const bool ok = avifDecoderReadMemory(decoder, image, bytes.data(), bytes.size()) == AVIF_RESULT_OK;
  avifRGBImage rgb;
  bool converted = false;
  if (ok) {
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    avifRGBImageAllocatePixels(&rgb);
    converted = avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK;
    avifRGBImageFreePixels(&rgb);
  }
  avifImageDestroy(image);
  avifDecoderDestroy(decoder);
  return converted;
}

// libheif's whole primary picture, its default decoding threads.
bool heifWhole(const std::vector<uint8_t>& bytes, std::vector<uint8_t>&) {
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  bool ok = heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code == heif_error_Ok &&
            heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
            heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
                heif_error_Ok;
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(ctx);
  return ok;
}

// LibRaw's whole development of the mosaic.
bool rawWhole(const std::vector<uint8_t>& bytes, std::vector<uint8_t>&) {
  LibRaw raw;
  return raw.open_buffer(const_cast<uint8_t*>(bytes.data()), bytes.size()) == LIBRAW_SUCCESS &&
         raw.unpack() == LIBRAW_SUCCESS && raw.dcraw_process() == LIBRAW_SUCCESS;
}

bool toolDecode(const std::string& path, const std::vector<uint8_t>& bytes) {
  vesko::PictureFormat format = vesko::PictureFormat::none;
  const vesko::FormatSet all = 0xFE;  // every format but `none`
  const vesko::DecodeOutcome outcome =
      vesko::decodePicture(path.c_str(), bytes.data(), bytes.size(), true, all, format);
  return outcome.image && !outcome.fatal;
}

// Least time of `reps` calls, in milliseconds; negative when a call fails.
double timeIt(int reps, const std::function<bool()>& call) {
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    const auto start = Clock::now();
    if (!call()) return -1;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

struct Row {
  std::string picture, variant, path;
};

struct Sum {
  int files = 0;
  double megapixels = 0, tool = 0, library = 0, floor = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int reps = 3;
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "-r") == 0) {
    reps = std::max(1, std::atoi(argv[arg + 1]));
    arg += 2;
  }
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: format_bench [-r REPS] LIST.tsv\n");
    return 2;
  }
  std::ifstream list(argv[arg]);
  std::vector<Row> rows;
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    Row row;
    if (std::getline(fields, row.picture, '\t') && std::getline(fields, row.variant, '\t') &&
        std::getline(fields, row.path))
      rows.push_back(row);
  }
  std::map<std::string, double> floorMs, pictureMp;
  std::map<std::string, std::vector<uint8_t>> originals;
  std::map<std::string, Sum> sums;
  std::vector<uint8_t> pixels;
  // The originals first: each copy is set against its own picture's floor.
  for (int pass = 0; pass < 2; ++pass)
    for (const Row& row : rows) {
      if ((row.variant == "jpeg") != (pass == 0)) continue;
      std::ifstream in(row.path, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const double tool = timeIt(reps, [&] { return toolDecode(row.path, bytes); });
      double library = 0;
      const std::string lib = row.variant.substr(0, row.variant.find('-'));
      if (lib == "jpeg") {
        library = timeIt(reps, [&] { return floorDecode(bytes, pixels); });
        floorMs[row.picture] = library;
        originals[row.picture] = bytes;
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        pictureMp[row.picture] = cinfo.image_width * static_cast<double>(cinfo.image_height) / 1e6;
        jpeg_destroy_decompress(&cinfo);
      } else if (lib == "png") {
        library = timeIt(reps, [&] { return spngWhole(bytes, pixels); });
      } else if (lib == "webp") {
        library = timeIt(reps, [&] { return webpWhole(bytes, pixels); });
      } else if (lib == "tiff") {
        library = timeIt(reps, [&] { return tiffWhole(row.path, pixels); });
      } else if (lib == "avif") {
        library = timeIt(reps, [&] { return avifWhole(bytes, pixels); });
      } else if (lib == "heif") {
        library = timeIt(reps, [&] { return heifWhole(bytes, pixels); });
      } else if (lib == "dng") {
        library = timeIt(reps, [&] { return rawWhole(bytes, pixels); });
      }
      // The floor again right beside the copy's own times, so that the
      // machine's drift (it is shared) touches both alike.
      double fl = floorMs.count(row.picture) ? floorMs[row.picture] : 0;
      if (pass == 1 && originals.count(row.picture))
        fl = timeIt(reps, [&] { return floorDecode(originals[row.picture], pixels); });
      const double mp = pictureMp.count(row.picture) ? pictureMp[row.picture] : 0;
      std::printf("file\t%s\t%s\t%.2f MP\ttool %.2f ms\tlibrary %.2f ms\tfloor %.2f ms\n", row.picture.c_str(),
                  row.variant.c_str(), mp, tool, library, fl);
      if (tool < 0 || library < 0 || fl <= 0) {
        std::fprintf(stderr, "format_bench: %s (%s) did not decode\n", row.path.c_str(), row.variant.c_str());
        continue;
      }
      Sum& s = sums[row.variant];
      ++s.files;
      s.megapixels += mp;
      s.tool += tool;
      s.library += library;
      s.floor += fl;
    }
  std::printf("\n| variant | files | MP | tool ms/file | tool ms/MP | library ms/file | library ms/MP | "
              "floor ms/file | tool / floor | library / floor | tool / library |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const auto& [variant, s] : sums)
    std::printf("| %s | %d | %.1f | %.2f | %.3f | %.2f | %.3f | %.2f | %.2f | %.2f | %.2f |\n", variant.c_str(),
                s.files, s.megapixels, s.tool / s.files, s.tool / s.megapixels, s.library / s.files,
                s.library / s.megapixels, s.floor / s.files, s.tool / s.floor, s.library / s.floor,
                s.tool / s.library);
  return 0;
}
