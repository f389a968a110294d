// Writes the seed corpora of the fuzz targets: make_seeds <corpus dir>
// creates <dir>/<target>/ and fills it with a few small inputs. The output
// is the same on every run (fixed pictures, fixed pseudo-random numbers).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<uint8_t>;

struct JpegOptions {
  int width = 16;
  int height = 16;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  int quality = 75;
  bool progressive = false;
  bool arithmetic = false;
  int restartInterval = 0;
  bool fullChroma = false;  // 4:4:4 instead of libjpeg's default 4:2:0
};

uint8_t sampleAt(int x, int y, int c) {
  return static_cast<uint8_t>((x * 7 + y * 13 + c * 50 + ((x / 4 + y / 4) % 2) * 60) & 0xFF);
}

Bytes encode(const JpegOptions& o) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(o.width);
  cinfo.image_height = static_cast<JDIMENSION>(o.height);
  cinfo.input_components = o.components;
  cinfo.in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
  cinfo.restart_interval = static_cast<unsigned int>(o.restartInterval);
  if (o.fullChroma && o.components == 3) {
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  if (o.components == 4) cinfo.write_Adobe_marker = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(o.width) * o.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < o.width; ++x)
      for (int c = 0; c < o.components; ++c) row[static_cast<size_t>(x) * o.components + c] = sampleAt(x, y, c);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes bytes(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

void write(const std::filesystem::path& dir, const char* name, const Bytes& bytes) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / name;
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    std::exit(1);
  }
}

void write(const std::filesystem::path& dir, const char* name, const std::string& text) {
  write(dir, name, Bytes(text.begin(), text.end()));
}

// Deterministic pseudo-random bytes.
struct Lcg {
  uint32_t state;
  uint8_t next() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  }
};

void loadSeeds(const std::filesystem::path& dir) {
  write(dir, "grey-16x16.jpg", encode({16, 16, 1, 75}));
  write(dir, "rgb-33x17-q50.jpg", encode({33, 17, 3, 50}));
  write(dir, "rgb-20x12-444.jpg", encode({20, 12, 3, 95, false, false, 0, true}));
  write(dir, "progressive-40x24.jpg", encode({40, 24, 3, 60, true}));
  write(dir, "arithmetic-24x24.jpg", encode({24, 24, 3, 60, false, true}));
  write(dir, "restart-32x32.jpg", encode({32, 32, 3, 50, false, false, 1}));
  write(dir, "cmyk-8x8.jpg", encode({8, 8, 4, 75}));
  // Large enough for scaled decoding, cut short after the first scan data:
  // libjpeg warns and fills in the rest.
  Bytes large = encode({640, 520, 3, 20});
  large.resize(std::min<size_t>(large.size(), 900));
  write(dir, "truncated-640x520.jpg", large);
  Bytes largeGrey = encode({1100, 600, 1, 10});
  largeGrey.resize(std::min<size_t>(largeGrey.size(), 700));
  write(dir, "truncated-grey-1100x600.jpg", largeGrey);
  write(dir, "start-marker-only.jpg", Bytes{0xFF, 0xD8});
  // Recipes (first byte 0, see load.cpp): width, height (16-bit, 1 + value
  // % 320), component choice, quality, flags (16-bit), pattern, header
  // width, header height, cut (16-bit each), then (position, xor) changes.
  write(dir, "recipe-progressive-cmyk", Bytes{0, 40, 0, 30, 0, 2, 50, 0x01, 0x00, 0x35});
  write(dir, "recipe-arith-422-restart", Bytes{0, 63, 0, 47, 0, 1, 70, 0x16, 0x03, 0x21});
  // A 24 x 24 grey picture whose header claims 2048 x 2048 (1/8 scale).
  write(dir, "recipe-header-2048", Bytes{0, 23, 0, 23, 0, 0, 30, 0x40, 0x00, 0x11, 0x00, 0x08, 0x00, 0x08});
  // A 1100 x 700 claim (1/4 scale), cut after 700 bytes and changed at two
  // bytes of the entropy data.
  write(dir, "recipe-header-1100-cut", Bytes{0, 99, 0, 99, 0, 1, 60, 0x41, 0x00, 0x77, 0x4C, 0x04, 0xBC, 0x02,
                                             0xBC, 0x02, 0x80, 0x02, 0x55, 0xB0, 0x02, 0x0F});
  write(dir, "not-a-jpeg.bin", std::string("GIF89a\x01\x00\x01\x00", 10));
}

void responseSeeds(const std::filesystem::path& dir) {
  write(dir, "plain.txt", std::string("a.jpg b.jpg\n"));
  write(dir, "comments.txt", std::string("a.jpg\n# comment line\n\"my file.jpg\" -v\nx.jpg ; y.jpg\n"));
  write(dir, "quotes.txt", std::string("\"say \"\"hi\"\"\" \"\" after\n\"\"\"\" \"a b\"c\n"));
  write(dir, "controls.txt", std::string("a\tb\rc\x7f" "d\x01" "e\n@list **/*.jpg\n", 23));
  write(dir, "nul.txt", std::string("before\0after\nnext\n", 18));
  write(dir, "high-bytes.txt", std::string("\xC3\xA9t\xC3\xA9.jpg \xFF\xFE\n"));
}

void wildcardSeeds(const std::filesystem::path& dir) {
  const char* pairs[][2] = {
      {"*.jpg", "Photo.JPG"},     {"*.*", "README"},        {"a?c", "abc"},
      {"**", "x"},                {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"img_????.jp*", "img_0001.jpeg"}, {"", ""},          {"x.*", "x"},
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9"},
  };
  int k = 0;
  for (const auto& p : pairs) {
    std::string bytes = p[0];
    bytes += '\0';
    bytes += p[1];
    const std::string name = "pair-" + std::to_string(k++);
    write(dir, name.c_str(), bytes);
  }
}

// A distance seed, and its twin with mode bit 1: the same pair, then the
// bytes that make the other orientations of both records.
void writeDistanceSeed(const std::filesystem::path& dir, const std::string& name, const Bytes& seed, Lcg& turns) {
  write(dir, name.c_str(), seed);
  Bytes oriented = seed;
  oriented[0] |= 2;
  for (int i = 0; i < 2000; ++i) oriented.push_back(turns.next());
  write(dir, ("oriented-" + name).c_str(), oriented);
}

// Record layout read by the distance target (see distance.cpp).
void distanceSeeds(const std::filesystem::path& dir) {
  constexpr size_t kRecord = 4 + 4 + 8 * 8 + 3 + 1 + 64 * 3;
  Lcg rng{1};
  Lcg turns{2};
  Bytes zeros(1 + 2 * kRecord, 0);
  writeDistanceSeed(dir, "zero-records", zeros, turns);

  Bytes independent{0};
  for (size_t i = 0; i < 2 * kRecord; ++i) independent.push_back(rng.next());
  writeDistanceSeed(dir, "independent", independent, turns);

  // Mode 1: the second record is the first with a few changes: aspect
  // deltas, a few bits per mask, mean changes, block changes.
  for (int v = 0; v < 3; ++v) {
    Bytes close{1};
    for (int i = 0; i < 8; ++i) close.push_back(0);  // aspect values 0
    for (int i = 0; i < 64; ++i) close.push_back(rng.next());
    for (int i = 0; i < 3; ++i) close.push_back(static_cast<uint8_t>(100 + 20 * i));
    close.push_back(static_cast<uint8_t>(v));  // flatChroma
    for (int i = 0; i < 192; ++i) close.push_back(rng.next());
    close.push_back(static_cast<uint8_t>(10 * v));  // aspect deltas
    close.push_back(0);
    close.push_back(static_cast<uint8_t>(5 * v));
    close.push_back(0);
    for (int mask = 0; mask < 8; ++mask) {
      const uint8_t count = static_cast<uint8_t>(v * 4 + mask);
      close.push_back(count);
      for (int i = 0; i < count; ++i) close.push_back(rng.next());
    }
    close.push_back(static_cast<uint8_t>(v * 30));
    close.push_back(static_cast<uint8_t>(v * 11));
    close.push_back(0);
    close.push_back(0);
    for (int i = 0; i < 192; ++i) close.push_back(static_cast<uint8_t>(v == 0 ? 0 : rng.next()));
    writeDistanceSeed(dir, "close-" + std::to_string(v), close, turns);
  }
}

// Graph layout read by the grouping target (see grouping.cpp).
void groupingSeeds(const std::filesystem::path& dir) {
  // P, Q, R: P-Q same, P-R near.
  write(dir, "three", Bytes{2, 0, 0, 0, 0, 0, 1, 3, 0, 2, 15});
  // Two pictures at weak distance, one lone picture.
  write(dir, "weak-pair", Bytes{2, 7, 1, 2, 3, 0, 1, 22});
  // A chain with mixed distances and equal in-group keys.
  Bytes chain{9, 42};
  for (int i = 0; i < 10; ++i) chain.push_back(static_cast<uint8_t>(i % 3 == 0 ? 0x07 : 0x06));
  const uint8_t links[][3] = {{0, 1, 3}, {1, 2, 3}, {2, 3, 21}, {3, 4, 6}, {4, 5, 20},
                              {5, 6, 24}, {6, 7, 0}, {7, 8, 7}, {8, 9, 5}, {0, 9, 12}, {2, 7, 6}};
  for (const auto& l : links) chain.insert(chain.end(), l, l + 3);
  write(dir, "chain", chain);
  // A dense random graph.
  Lcg rng{7};
  Bytes dense{30, 3};
  for (int i = 0; i < 31; ++i) dense.push_back(rng.next());
  for (int i = 0; i < 120 * 3; ++i) dense.push_back(rng.next());
  write(dir, "dense", dense);
  // Through the image list: one in-group key byte and one initial-order key
  // byte per picture.
  Bytes listed{11, 0x80};
  for (int i = 0; i < 12; ++i) {
    listed.push_back(rng.next());
    listed.push_back(rng.next());
  }
  for (int i = 0; i < 30 * 3; ++i) listed.push_back(rng.next());
  write(dir, "image-list", listed);
}

// A TIFF block in the given byte order: header, one IFD at offset 8 with
// the given (tag, type, count, value) entries, no next IFD.
struct TiffEntry {
  uint16_t tag, type;
  uint32_t count;
  uint16_t value;
};

Bytes tiffBlock(bool bigEndian, const std::vector<TiffEntry>& entries) {
  Bytes out = {static_cast<uint8_t>(bigEndian ? 'M' : 'I'), static_cast<uint8_t>(bigEndian ? 'M' : 'I')};
  const auto u16 = [&out, bigEndian](uint32_t v) {
    out.push_back(static_cast<uint8_t>(bigEndian ? v >> 8 : v));
    out.push_back(static_cast<uint8_t>(bigEndian ? v : v >> 8));
  };
  const auto u32 = [&u16, bigEndian](uint32_t v) {
    u16(bigEndian ? v >> 16 : v & 0xFFFF);
    u16(bigEndian ? v & 0xFFFF : v >> 16);
  };
  u16(42);
  u32(8);
  u16(static_cast<uint32_t>(entries.size()));
  for (const TiffEntry& e : entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    u16(e.value);
    u16(0);
  }
  u32(0);
  return out;
}

// A TIFF block with a camera in its first directory and a date taken, its
// fraction and offset in its Exif directory, the longer values after each
// directory.
Bytes cameraBlock(bool bigEndian) {
  Bytes out;
  const auto u16 = [&out, bigEndian](uint32_t v) {
    out.push_back(static_cast<uint8_t>(bigEndian ? v >> 8 : v));
    out.push_back(static_cast<uint8_t>(bigEndian ? v : v >> 8));
  };
  const auto u32 = [&u16, bigEndian](uint32_t v) {
    u16(bigEndian ? v >> 16 : v & 0xFFFF);
    u16(bigEndian ? v & 0xFFFF : v >> 16);
  };
  const auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  };
  const auto text = [&out](const char* t, size_t n) { out.insert(out.end(), t, t + n); };
  out.push_back(static_cast<uint8_t>(bigEndian ? 'M' : 'I'));
  out.push_back(static_cast<uint8_t>(bigEndian ? 'M' : 'I'));
  u16(42);
  u32(8);
  // IFD0 at 8: three entries, values from 50.
  u16(3);
  entry(0x010F, 2, 6, 50);
  entry(0x0110, 2, 8, 56);
  entry(0x8769, 4, 1, 64);
  u32(0);
  text("Canon\0", 6);
  text("EOS 5D \0", 8);
  // The Exif IFD at 64: three entries, values from 106.
  u16(3);
  entry(0x9003, 2, 20, 106);
  entry(0x9291, 2, 3, 0);
  out[out.size() - 4] = '2';
  out[out.size() - 3] = '7';
  entry(0x9011, 2, 7, 126);
  u32(0);
  text("2019:07:04 13:45:10\0", 20);
  text("+02:00\0", 7);
  return out;
}

// The inputs of the exif target (see exif.cpp): 1, the cut (16 bits, little
// endian) and a TIFF block; or 0 and a whole file.
Bytes exifBlockInput(const Bytes& block, size_t cut) {
  Bytes input{1, static_cast<uint8_t>(cut), static_cast<uint8_t>(cut >> 8)};
  input.insert(input.end(), block.begin(), block.end());
  return input;
}

Bytes exifBlockInput(const Bytes& block) { return exifBlockInput(block, block.size()); }

Bytes exifFileInput(const Bytes& file) {
  Bytes input{0};
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

// A JPEG with the given segments (marker, payload) after its start marker.
Bytes jpegWithSegments(const std::vector<std::pair<uint8_t, Bytes>>& segments) {
  const Bytes jpeg = encode({16, 16, 1, 75});
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const auto& [marker, payload] : segments) {
    const size_t length = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    out.insert(out.end(), payload.begin(), payload.end());
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

Bytes exifPayload(const Bytes& tiff) {
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  return payload;
}

void exifSeeds(const std::filesystem::path& dir) {
  const TiffEntry turned{0x0112, 3, 1, 6};
  write(dir, "block-big-endian-6", exifBlockInput(tiffBlock(true, {turned})));
  write(dir, "block-little-endian-8", exifBlockInput(tiffBlock(false, {{0x0112, 3, 1, 8}})));
  const Bytes third = tiffBlock(false, {{0x010F, 2, 4, 0}, {0x0110, 2, 4, 0}, turned});
  write(dir, "block-orientation-third", exifBlockInput(third));
  // The segment ends inside the last entry: after its tag, before its value.
  write(dir, "block-last-entry-cut-after-tag", exifBlockInput(third, 8 + 2 + 2 * 12 + 2));
  write(dir, "block-last-entry-cut-in-value", exifBlockInput(third, 8 + 2 + 2 * 12 + 9));
  Bytes many = tiffBlock(true, {turned});
  many[8] = 0xFF;  // 65 281 entries claimed, one there
  write(dir, "block-entry-count-too-large", exifBlockInput(many));
  Bytes away = tiffBlock(false, {turned});
  away[4] = 0xF0;  // the IFD past the end
  write(dir, "block-ifd-past-the-end", exifBlockInput(away));
  write(dir, "file-exif-after-app0",
        exifFileInput(jpegWithSegments({{0xE0, Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}},
                                        {0xE1, Bytes{'h', 't', 't', 'p', ':', 0}},
                                        {0xE1, exifPayload(tiffBlock(true, {turned}))}})));
  Bytes filled = jpegWithSegments({{0xE1, exifPayload(tiffBlock(false, {{0x0112, 3, 1, 3}}))}});
  filled.insert(filled.begin() + 2, {0xFF, 0xFF, 0xFF, 0xD0});  // fill bytes, a restart marker
  write(dir, "file-fill-and-restart", exifFileInput(filled));
  write(dir, "file-plain-jpeg", exifFileInput(encode({8, 8, 3, 75})));
  write(dir, "block-camera-and-date-big-endian", exifBlockInput(cameraBlock(true)));
  write(dir, "block-camera-and-date-little-endian", exifBlockInput(cameraBlock(false)));
  write(dir, "block-camera-and-date-cut-in-exif-ifd", exifBlockInput(cameraBlock(false), 64 + 2 + 12 + 5));
}

// Little-endian values, as the store keeps them.
void putLittleEndian(Bytes& out, uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// Entry layout read by the store_entry target (see store_entry.cpp): a
// picture's entry with and without its other orientations, one whose
// orientations were cut to one, and the entry of a file without a picture.
void storeEntrySeeds(const std::filesystem::path& dir) {
  constexpr size_t kRecord = 310, kOrientation = 268;
  Lcg rng{11};
  const auto entry = [&](uint8_t flags, uint32_t width, uint32_t height, uint32_t bits,
                         uint64_t fileSize, size_t orientations) {
    Bytes out{flags};
    putLittleEndian(out, width, 4);
    putLittleEndian(out, height, 4);
    putLittleEndian(out, bits, 4);
    putLittleEndian(out, fileSize, 8);
    putLittleEndian(out, kRecord, 2);
    if (width == 0) {
      out.insert(out.end(), kRecord, 0);
    } else {
      // decodedWidth, decodedHeight, longSide, fileSize, jpegWidth,
      // jpegHeight, then the other fields.
      for (uint64_t v : {uint64_t{width / 8}, uint64_t{height / 8}, uint64_t{width / 8}, fileSize,
                         uint64_t{width}, uint64_t{height}})
        putLittleEndian(out, v, 4);
      for (size_t k = 24; k < kRecord; ++k) out.push_back(rng.next());
    }
    for (size_t k = 0; k < orientations * kOrientation; ++k) out.push_back(rng.next());
    return out;
  };
  write(dir, "picture-with-orientations", entry(7, 640, 480, 24, 5000, 7));
  write(dir, "picture", entry(1, 640, 480, 24, 5000, 0));
  write(dir, "grey-picture-with-orientations", entry(7, 64, 48, 8, 700, 7));
  write(dir, "orientations-cut-to-one", entry(7, 640, 480, 24, 5000, 1));
  write(dir, "no-picture", entry(6, 0, 0, 0, 14, 0));
}

}  // namespace

// A PNG file of the picture sampleAt gives, its IDAT a zlib stream of
// stored blocks. colorType 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6
// RGBA; depth 8 or 16 (palette: 8); Adam7 interlaced or not.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32(png, crc32(body.data(), body.size()));
}

Bytes zlibStored(const Bytes& raw) {
  Bytes z{0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  put32(z, (b << 16) | a);
  return z;
}

Bytes encodePng(int width, int height, int colorType, int depth, bool interlaced) {
  const int channels = colorType == 0 || colorType == 3 ? 1 : colorType == 2 ? 3 : colorType == 4 ? 2 : 4;
  const int sampleBytes = depth / 8;
  // The passes of Adam7 (start x, y, step x, y), or the whole picture.
  struct Pass { int x0, y0, dx, dy; };
  const std::vector<Pass> passes =
      interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                 : std::vector<Pass>{{0, 0, 1, 1}};
  Bytes raw;
  for (const Pass& p : passes) {
    if (p.x0 >= width || p.y0 >= height) continue;
    for (int y = p.y0; y < height; y += p.dy) {
      raw.push_back(0);  // no filter
      for (int x = p.x0; x < width; x += p.dx)
        for (int c = 0; c < channels; ++c) {
          const uint8_t v = colorType == 3 ? static_cast<uint8_t>((x + y) % 4) : sampleAt(x, y, c);
          for (int k = 0; k < sampleBytes; ++k) raw.push_back(v);
        }
    }
  }
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colorType), 0, 0,
                               static_cast<uint8_t>(interlaced ? 1 : 0)});
  chunk(png, "IHDR", header);
  if (colorType == 3) chunk(png, "PLTE", Bytes{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  chunk(png, "IDAT", zlibStored(raw));
  chunk(png, "IEND", {});
  return png;
}

// A little-endian TIFF of 2 x 2 RGB pixels, uncompressed; `dng` adds a
// DNGVersion tag (which makes it a camera raw to the sniffing).
Bytes encodeTiff(bool dng) {
  Bytes t{'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto u16 = [&t](uint32_t v) { t.push_back(static_cast<uint8_t>(v)), t.push_back(static_cast<uint8_t>(v >> 8)); };
  const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const uint32_t count = dng ? 10 : 9;
  const uint32_t dataAt = 8 + 2 + count * 12 + 4;
  u16(count);
  const auto entry = [&](uint32_t tag, uint32_t type, uint32_t n, uint32_t value) { u16(tag), u16(type), u32(n), u32(value); };
  entry(256, 3, 1, 2);        // width
  entry(257, 3, 1, 2);        // height
  entry(258, 3, 1, 8);        // bits per sample (one value for all three)
  entry(259, 3, 1, 1);        // no compression
  entry(262, 3, 1, 2);        // RGB
  entry(273, 4, 1, dataAt);   // strip offset
  entry(277, 3, 1, 3);        // samples per pixel
  entry(278, 3, 1, 2);        // rows per strip
  entry(279, 4, 1, 12);       // strip bytes
  if (dng) entry(50706, 1, 4, 0x00000401);  // DNGVersion 1.4.0.0
  u32(0);
  for (int i = 0; i < 12; ++i) t.push_back(sampleAt(i / 3 % 2, i / 6, i % 3));
  return t;
}

// The box a HEIF, AVIF or CR3 file begins with, and bytes that follow it.
Bytes ftypFile(const char* major, const char* compatible) {
  const size_t n = std::strlen(compatible);
  Bytes f;
  put32(f, static_cast<uint32_t>(16 + n));
  f.insert(f.end(), {'f', 't', 'y', 'p'});
  f.insert(f.end(), major, major + 4);
  put32(f, 0);
  f.insert(f.end(), compatible, compatible + n);
  const char meta[] = "\0\0\0\x20meta\0\0\0\0\0\0\0\x14hdlr\0\0\0\0\0\0\0\0pict";
  f.insert(f.end(), meta, meta + sizeof meta - 1);
  return f;
}

// Inputs of every format the dispatch knows. The small pictures of the
// formats whose encoders only tools have (WebP, HEIF, AVIF, and TIFF as
// ImageMagick writes it) are kept in the corpus as those tools made them.
void formatSeeds(const std::filesystem::path& dir) {
  write(dir, "rgb-16x16.jpg", encode({16, 16, 3, 75}));
  write(dir, "rgb8.png", encodePng(5, 4, 2, 8, false));
  write(dir, "rgb16.png", encodePng(5, 4, 2, 16, false));
  write(dir, "palette.png", encodePng(6, 3, 3, 8, false));
  write(dir, "grey8.png", encodePng(4, 4, 0, 8, false));
  write(dir, "grey-alpha16.png", encodePng(3, 5, 4, 16, false));
  write(dir, "rgba8.png", encodePng(4, 3, 6, 8, false));
  write(dir, "interlaced-rgb8.png", encodePng(9, 10, 2, 8, true));
  write(dir, "interlaced-grey16.png", encodePng(3, 3, 0, 16, true));
  Bytes cut = encodePng(8, 8, 2, 8, false);
  cut.resize(cut.size() / 2);
  write(dir, "truncated.png", cut);
  write(dir, "plain.tif", encodeTiff(false));
  write(dir, "dng-shaped.tif", encodeTiff(true));
  write(dir, "heic-header", ftypFile("heic", "mif1heic"));
  write(dir, "avif-header", ftypFile("avif", "mif1avifmiaf"));
  write(dir, "cr3-header", ftypFile("crx ", "crx isom"));
  write(dir, "webp-header", Bytes{'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L',
                                  13, 0, 0, 0, 0x2F, 1, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  write(dir, "raf-header", std::string("FUJIFILMCCD-RAW 0201FF383501", 28));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <corpus dir>\n");
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  loadSeeds(root / "load");
  responseSeeds(root / "response_file");
  wildcardSeeds(root / "wildcard");
  distanceSeeds(root / "distance");
  groupingSeeds(root / "grouping");
  exifSeeds(root / "exif");
  storeEntrySeeds(root / "store_entry");
  formatSeeds(root / "formats");
  return 0;
}
