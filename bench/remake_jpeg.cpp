// Makes the copies of the mixed set that libjpeg-turbo's command-line tools
// cannot: CMYK (or YCCK) files, written as Adobe applications write them,
// and enlarged copies of a picture (bilinear, with sensor-like grain added
// when GRAIN is given), e.g. a wallpaper brought to 24 megapixels.
//
//   remake_jpeg cmyk IN OUT QUALITY [ycck]
//   remake_jpeg upscale IN OUT WIDTH HEIGHT QUALITY [GRAIN]
//
// IN is decoded whole to RGB (grey and colour files alike). A CMYK file
// stores the inks inverted (255 = no ink), with K = 255 - max(R, G, B), so
// that a reader multiplying each inverted ink by the inverted K gets the
// RGB picture back. GRAIN is the largest step of the grain, added to the
// three channels of a pixel alike from a fixed sequence, so the output is
// the same on every run. Exit status 0 on success, 1 on a failure, 2 on bad
// arguments.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void onFatal(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// The libjpeg calls sit below the setjmp; the locals are trivially
// destructible and the picture is filled through a pointer.
bool decodeSteps(FILE* f, Picture* picture) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onFatal;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  picture->width = static_cast<int>(cinfo.output_width);
  picture->height = static_cast<int>(cinfo.output_height);
  picture->rgb.resize(static_cast<size_t>(picture->width) * picture->height * 3);
  const size_t stride = static_cast<size_t>(picture->width) * 3;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &picture->rgb[cinfo.output_scanline * stride];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool decode(const char* path, Picture& picture) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  const bool ok = decodeSteps(f, &picture);
  std::fclose(f);
  return ok;
}

// components 3: RGB pixels, written as YCbCr; 4: inverted CMYK pixels,
// written as CMYK or, with ycck, as YCCK.
bool encodeSteps(FILE* f, const uint8_t* pixels, int width, int height, int components, int quality, bool ycck) {
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onFatal;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);  // CMYK input: Adobe marker, no subsampling
  if (components == 4 && ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(width) * components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool encode(const char* path, const uint8_t* pixels, int width, int height, int components, int quality,
            bool ycck) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = encodeSteps(f, pixels, width, height, components, quality, ycck);
  const bool written = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok && written;
}

std::vector<uint8_t> toInvertedCmyk(const Picture& p) {
  std::vector<uint8_t> cmyk(static_cast<size_t>(p.width) * p.height * 4);
  const uint8_t* in = p.rgb.data();
  uint8_t* out = cmyk.data();
  for (size_t i = 0, n = static_cast<size_t>(p.width) * p.height; i < n; ++i, in += 3, out += 4) {
    const unsigned k = std::max({in[0], in[1], in[2]});  // inverted K: 255 - K
    for (int c = 0; c < 3; ++c) out[c] = k == 0 ? 255 : static_cast<uint8_t>((in[c] * 255u + k / 2) / k);
    out[3] = static_cast<uint8_t>(k);
  }
  return cmyk;
}

// Bilinear resampling, in 16.16 fixed point, sample centres aligned.
Picture resize(const Picture& src, int width, int height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height * 3);
  auto axis = [](int from, int to, std::vector<int>& index, std::vector<int>& weight) {
    index.resize(static_cast<size_t>(to));
    weight.resize(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
      const int64_t pos = ((2 * static_cast<int64_t>(i) + 1) * from * 65536) / (2 * static_cast<int64_t>(to)) - 32768;
      const int64_t clamped = std::clamp<int64_t>(pos, 0, (static_cast<int64_t>(from) - 1) * 65536);
      index[static_cast<size_t>(i)] = static_cast<int>(std::min<int64_t>(clamped >> 16, from - 2 < 0 ? 0 : from - 2));
      weight[static_cast<size_t>(i)] = static_cast<int>(clamped - (static_cast<int64_t>(index[static_cast<size_t>(i)]) << 16));
    }
  };
  std::vector<int> xi, xw, yi, yw;
  axis(src.width, width, xi, xw);
  axis(src.height, height, yi, yw);
  const size_t srcStride = static_cast<size_t>(src.width) * 3;
  for (int y = 0; y < height; ++y) {
    const uint8_t* r0 = &src.rgb[static_cast<size_t>(yi[static_cast<size_t>(y)]) * srcStride];
    const uint8_t* r1 = src.height > 1 ? r0 + srcStride : r0;
    const int64_t wy = yw[static_cast<size_t>(y)];
    uint8_t* d = &out.rgb[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      const size_t a = static_cast<size_t>(xi[static_cast<size_t>(x)]) * 3;
      const size_t b = src.width > 1 ? a + 3 : a;
      const int64_t wx = xw[static_cast<size_t>(x)];
      for (int c = 0; c < 3; ++c) {
        const int64_t top = r0[a + c] * (65536 - wx) + r0[b + c] * wx;
        const int64_t bottom = r1[a + c] * (65536 - wx) + r1[b + c] * wx;
        d[3 * x + c] = static_cast<uint8_t>((top * (65536 - wy) + bottom * wy + (int64_t{1} << 31)) >> 32);
      }
    }
  }
  return out;
}

void addGrain(Picture& p, int grain) {
  uint32_t noise = 0x9E3779B9u;
  uint8_t* px = p.rgb.data();
  for (size_t i = 0, n = static_cast<size_t>(p.width) * p.height; i < n; ++i, px += 3) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const int g = static_cast<int>(noise % static_cast<uint32_t>(2 * grain + 1)) - grain;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::clamp(px[c] + g, 0, 255));
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: remake_jpeg cmyk IN OUT QUALITY [ycck]\n"
               "       remake_jpeg upscale IN OUT WIDTH HEIGHT QUALITY [GRAIN]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return usage();
  const std::string mode = argv[1];
  const char* in = argv[2];
  const char* out = argv[3];
  Picture picture;
  if (mode == "cmyk" && (argc == 5 || (argc == 6 && std::strcmp(argv[5], "ycck") == 0))) {
    const int quality = std::atoi(argv[4]);
    if (quality < 1 || quality > 100) return usage();
    if (!decode(in, picture)) return 1;
    const std::vector<uint8_t> cmyk = toInvertedCmyk(picture);
    return encode(out, cmyk.data(), picture.width, picture.height, 4, quality, argc == 6) ? 0 : 1;
  }
  if (mode == "upscale" && (argc == 7 || argc == 8)) {
    const int width = std::atoi(argv[4]), height = std::atoi(argv[5]), quality = std::atoi(argv[6]);
    const int grain = argc == 8 ? std::atoi(argv[7]) : 0;
    if (width < 1 || height < 1 || width > 65500 || height > 65500 || quality < 1 || quality > 100 || grain < 0 ||
        grain > 64)
      return usage();
    if (!decode(in, picture)) return 1;
    Picture large = resize(picture, width, height);
    if (grain > 0) addGrain(large, grain);
    return encode(out, large.rgb.data(), width, height, 3, quality, false) ? 0 : 1;
  }
  return usage();
}
