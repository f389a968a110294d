// The decode floor: the least work any loader of these files must do. Reads
// each file whole and decodes it with libjpeg at the scale the tool uses
// (1/8 when both sides are at least 2048, else 1/4 when the width is at least
// 1024, else 1/2, with the fast integer transform; full size when a side is
// below 512 or with -i), on THREADS threads that take files in turn, each
// with one reusable file buffer and one reusable pixel buffer. Nothing else:
// no signature, no list, no output besides the summary.
//
//   decode_floor [-j THREADS] [-i] FILE... | @LISTFILE
//
// THREADS 0 (the default) is one per hardware thread. Prints key=value lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "list_file.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Buffer {
  std::unique_ptr<uint8_t[]> data;
  size_t capacity = 0;
  // Grows without initialising the bytes (the old block goes first, so the
  // two never exist at once); never shrinks.
  uint8_t* reserve(size_t n) {
    if (n > capacity) {
      data.reset();
      data.reset(new uint8_t[n]);
      capacity = n;
    }
    return data.get();
  }
};

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void onFatal(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void onMessage(j_common_ptr) {}

struct Totals {
  uint64_t files = 0;
  uint64_t jpegs = 0;
  uint64_t failed = 0;
  uint64_t bytes = 0;
  uint64_t pixels = 0;  // decoded pixels
  uint64_t largestFile = 0;
  uint64_t largestBitmap = 0;  // bytes of the tool's bitmap: 1 (grey) or 3 bytes a pixel
  double readSeconds = 0;
  double decodeSeconds = 0;
};

bool readWhole(const char* path, Buffer& buffer, size_t& size) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = false;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    if (end > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      size = static_cast<size_t>(end);
      ok = std::fread(buffer.reserve(size), 1, size, f) == size;
    }
  }
  std::fclose(f);
  return ok;
}

// All libjpeg calls that can fail sit below the setjmp; the locals are
// trivially destructible.
bool decode(jpeg_decompress_struct& cinfo, ErrorManager& err, const uint8_t* bytes, size_t size, bool scaled,
            Buffer& pixels, Totals& totals) {
  if (setjmp(err.jump)) {
    jpeg_abort_decompress(&cinfo);
    return false;
  }
  jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  const JDIMENSION w = cinfo.image_width, h = cinfo.image_height;
  if (scaled && w >= 512 && h >= 512) {
    cinfo.dct_method = JDCT_IFAST;
    cinfo.scale_num = 1;
    cinfo.scale_denom = w >= 2048 && h >= 2048 ? 8 : w >= 1024 ? 4 : 2;
  }
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
  uint8_t* out = pixels.reserve(stride * cinfo.output_height);
  JSAMPROW rows[16];
  while (cinfo.output_scanline < cinfo.output_height) {
    const int n = std::min(cinfo.rec_outbuf_height, 16);
    for (int k = 0; k < n; ++k)
      rows[k] = out + stride * std::min<size_t>(cinfo.output_scanline + k, cinfo.output_height - 1);
    jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(n));
  }
  const uint64_t bitmap = static_cast<uint64_t>(cinfo.output_width) * cinfo.output_height *
                          (cinfo.output_components == 1 ? 1 : 3);
  totals.pixels += static_cast<uint64_t>(cinfo.output_width) * cinfo.output_height;
  totals.largestBitmap = std::max(totals.largestBitmap, bitmap);
  jpeg_finish_decompress(&cinfo);
  return true;
}

void worker(const std::vector<std::string>& files, std::atomic<size_t>& next, bool scaled, Totals& totals) {
  Buffer file, pixels;
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onFatal;
  err.pub.output_message = onMessage;
  jpeg_create_decompress(&cinfo);
  for (size_t i = next++; i < files.size(); i = next++) {
    const Clock::time_point t0 = Clock::now();
    size_t size = 0;
    const bool read = readWhole(files[i].c_str(), file, size);
    const Clock::time_point t1 = Clock::now();
    totals.readSeconds += std::chrono::duration<double>(t1 - t0).count();
    ++totals.files;
    if (!read) {
      ++totals.failed;
      continue;
    }
    totals.bytes += size;
    totals.largestFile = std::max<uint64_t>(totals.largestFile, size);
    const uint8_t* bytes = file.data.get();
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) continue;
    ++totals.jpegs;
    if (!decode(cinfo, err, bytes, size, scaled, pixels, totals)) ++totals.failed;
    totals.decodeSeconds += std::chrono::duration<double>(Clock::now() - t1).count();
  }
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 0;
  bool scaled = true;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "-i") == 0) {
      scaled = false;
    } else if (argv[i][0] == '@') {
      if (!readList(argv[i] + 1, files)) {
        std::fprintf(stderr, "decode_floor: cannot read %s\n", argv[i] + 1);
        return 2;
      }
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());

  std::vector<Totals> perThread(threads);
  std::atomic<size_t> next{0};
  const Clock::time_point start = Clock::now();
  if (threads == 1) {
    worker(files, next, scaled, perThread[0]);
  } else {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back(worker, std::cref(files), std::ref(next), scaled, std::ref(perThread[t]));
    for (std::thread& t : pool) t.join();
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();

  Totals all;
  for (const Totals& t : perThread) {
    all.files += t.files;
    all.jpegs += t.jpegs;
    all.failed += t.failed;
    all.bytes += t.bytes;
    all.pixels += t.pixels;
    all.largestFile = std::max(all.largestFile, t.largestFile);
    all.largestBitmap = std::max(all.largestBitmap, t.largestBitmap);
    all.readSeconds += t.readSeconds;
    all.decodeSeconds += t.decodeSeconds;
  }
  std::printf("threads=%u\nfiles=%llu\njpegs=%llu\nfailed=%llu\nbytes=%llu\ndecoded_pixels=%llu\n", threads,
              static_cast<unsigned long long>(all.files), static_cast<unsigned long long>(all.jpegs),
              static_cast<unsigned long long>(all.failed), static_cast<unsigned long long>(all.bytes),
              static_cast<unsigned long long>(all.pixels));
  std::printf("largest_file=%llu\nlargest_bitmap=%llu\n", static_cast<unsigned long long>(all.largestFile),
              static_cast<unsigned long long>(all.largestBitmap));
  std::printf("read_sum=%.4f\ndecode_sum=%.4f\nwall=%.4f\n", all.readSeconds, all.decodeSeconds, wall);
  return all.failed == 0 ? 0 : 1;
}
