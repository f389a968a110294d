// Writes a DNG copy of a JPEG picture through the test suite's DNG writer
// (tests/support/dng_writer.cpp): a raw RGGB mosaic of the picture, with the
// picture as a full-size JPEG preview or without one.
//
//   make_dng IN.jpg OUT.dng preview|nopreview
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "support/dng_writer.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
[[noreturn]] void onFatal(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

bool readWhole(const char* path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t block[1 << 16];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
  std::fclose(f);
  return !bytes.empty();
}

bool decodeRgb(const std::vector<uint8_t>& bytes, vesko::test::Bitmap& out) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onFatal;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.channels = 3;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out.pixels[static_cast<size_t>(cinfo.output_scanline) * out.width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

namespace vesko::test {

// The JPEG encoder the DNG writer takes its preview from (the test suite's
// own lives in test_support.cpp, which needs GoogleTest).
std::vector<uint8_t> encodeJpeg(const Bitmap& bmp, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(bmp.width);
  cinfo.image_height = static_cast<JDIMENSION>(bmp.height);
  cinfo.input_components = bmp.channels;
  cinfo.in_color_space = bmp.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&bmp.pixels[static_cast<size_t>(cinfo.next_scanline) * bmp.width * bmp.channels]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

}  // namespace vesko::test

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "preview") != 0 && std::strcmp(argv[3], "nopreview") != 0)) {
    std::fprintf(stderr, "usage: make_dng IN.jpg OUT.dng preview|nopreview\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  vesko::test::Bitmap picture;
  if (!readWhole(argv[1], bytes) || !decodeRgb(bytes, picture)) {
    std::fprintf(stderr, "make_dng: cannot read %s as a JPEG\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> dng = vesko::test::makeDng(picture, std::strcmp(argv[3], "preview") == 0);
  FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(dng.data(), 1, dng.size(), f) != dng.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_dng: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
