/*
 * Pictures pass through here by value as tightly packed RGB bytes: a caller fills one, may derive
 * a new one by scaling or cutting, then hands it to the encoder. Neither transform changes its
 * source. Random draws come from a generator whose whole state is one integer, so equal seeds and
 * an equal order of calls give equal content.
 */
#pragma once
// The pieces both kinds of generated set share: the seeded generator, the
// RGB picture, resizing, cropping and writing it as a baseline JPEG.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace corpus {

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0xD1B54A32D192ED03ull) { next(); }
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the top 31 bits, because the low bits of a generator modulo 2^64 repeat with short
    // periods.
    return static_cast<uint32_t>(s >> 33);
  }
  // Both ends are inclusive and hi must not be below lo: range(3, 9) takes next() % 7, so 0 to 6
  // becomes 3 to 9.
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

struct Picture {
  int width = 0;
  int height = 0;
  // Row by row without padding; pixel (x, y) starts at (y * width + x) * 3.
  std::vector<uint8_t> rgb;
};

inline uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline Picture resize(const Picture& src, int width, int height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    // Nearest source row, rounded down, so it stays below src.height: 3000 rows to 1500 maps y =
    // 1499 to 2998.
    const size_t sy = static_cast<size_t>(static_cast<int64_t>(y) * src.height / height);
    for (int x = 0; x < width; ++x) {
      const size_t sx = static_cast<size_t>(static_cast<int64_t>(x) * src.width / width);
      const uint8_t* s = &src.rgb[(sy * src.width + sx) * 3];
      uint8_t* d = &out.rgb[(static_cast<size_t>(y) * width + x) * 3];
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return out;
}

// Nothing is clipped: the rectangle must lie wholly inside src.
inline Picture crop(const Picture& src, int x0, int y0, int width, int height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    std::copy_n(&src.rgb[(static_cast<size_t>(y + y0) * src.width + x0) * 3], static_cast<size_t>(width) * 3,
                &out.rgb[static_cast<size_t>(y) * width * 3]);
  return out;
}

inline bool writeJpeg(const std::string& path, const Picture& p, int quality) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);  // a fatal encoder error ends the generator
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);  // 4:2:0 chroma, baseline Huffman tables: what cameras write
  // Must follow jpeg_set_defaults, which would reset the quantisation tables.
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(p.width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&p.rgb[cinfo.next_scanline * stride]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Read before fclose, which ends the stream's life and can itself fail while flushing.
  const bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace corpus
