// Generates the synthetic scale set: N camera-sized JPEGs, a known share of
// which are near duplicates (recompressed, resized or cropped copies) of
// other pictures of the set. The content of every file depends only on its
// index and the seed, so the set is the same whatever the thread count.
//
//   make_corpus DIR N [WIDTH HEIGHT QUALITY DUP_PERCENT SEED THREADS]
//
// Writes DIR/pNNNNNN.jpg, DIR/manifest.tsv (name, kind, source) and, last,
// DIR/complete, so a half-written set is never mistaken for a finished one.
//
//   make_corpus --spread DIR N [SEED FIRST THREADS]
//
// makes the spread set of small pictures instead (see spread_corpus.h).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "corpus_picture.h"
#include "spread_corpus.h"

namespace {

using corpus::Picture;
using corpus::Rng;
using corpus::clamp8;
using corpus::crop;
using corpus::resize;
using corpus::writeJpeg;

// A photo-like picture: a smooth colour field (a coarse grid of colours
// interpolated bilinearly, brighter towards the top like a sky), a few hard
// edged ellipses and bars, and fine grain so that the files reach camera-like
// sizes at quality 90.
Picture generate(uint64_t seed, int width, int height) {
  Rng rng(seed);
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(static_cast<size_t>(width) * height * 3);

  constexpr int GX = 7, GY = 6;
  int grid[GY][GX][3];
  const int tint[3] = {rng.range(-40, 40), rng.range(-40, 40), rng.range(-40, 40)};
  for (int gy = 0; gy < GY; ++gy)
    for (int gx = 0; gx < GX; ++gx)
      for (int c = 0; c < 3; ++c)
        grid[gy][gx][c] = rng.range(0, 255) / 2 + 100 - gy * 10 + tint[c];

  struct Shape {
    int cx, cy, rx, ry;
    bool bar;
    int colour[3];
  };
  std::vector<Shape> shapes(static_cast<size_t>(rng.range(3, 9)));
  for (Shape& s : shapes) {
    s.cx = rng.range(0, width - 1);
    s.cy = rng.range(0, height - 1);
    s.rx = rng.range(width / 40 + 1, width / 4 + 1);
    s.ry = rng.range(height / 40 + 1, height / 4 + 1);
    s.bar = rng.next() % 3 == 0;
    for (int& c : s.colour) c = rng.range(0, 255);
  }
  const int grain = rng.range(9, 15);
  uint32_t noise = static_cast<uint32_t>(seed * 2654435761u) | 1u;

  std::vector<int> span(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    // Vertical interpolation of the grid once per row, horizontal per pixel.
    const int fy = static_cast<int>(static_cast<int64_t>(y) * (GY - 1) * 256 / (height > 1 ? height - 1 : 1));
    const int gy = fy >> 8 >= GY - 1 ? GY - 2 : fy >> 8;
    const int ty = fy - gy * 256;
    int column[GX][3];
    for (int gx = 0; gx < GX; ++gx)
      for (int c = 0; c < 3; ++c)
        column[gx][c] = (grid[gy][gx][c] * (256 - ty) + grid[gy + 1][gx][c] * ty) >> 8;
    for (int x = 0; x < width; ++x) {
      const int fx = static_cast<int>(static_cast<int64_t>(x) * (GX - 1) * 256 / (width > 1 ? width - 1 : 1));
      const int gx = fx >> 8 >= GX - 1 ? GX - 2 : fx >> 8;
      const int tx = fx - gx * 256;
      for (int c = 0; c < 3; ++c) span[3 * x + c] = (column[gx][c] * (256 - tx) + column[gx + 1][c] * tx) >> 8;
    }
    for (const Shape& s : shapes) {
      const int dy = y - s.cy;
      if (dy < -s.ry || dy > s.ry) continue;
      int half = s.rx;
      if (!s.bar) {
        const double t = 1.0 - static_cast<double>(dy) * dy / (static_cast<double>(s.ry) * s.ry);
        half = static_cast<int>(s.rx * (t > 0 ? std::sqrt(t) : 0.0));
      }
      const int x0 = s.cx - half < 0 ? 0 : s.cx - half;
      const int x1 = s.cx + half >= width ? width - 1 : s.cx + half;
      for (int x = x0; x <= x1; ++x)
        for (int c = 0; c < 3; ++c) span[3 * x + c] = s.colour[c];
    }
    uint8_t* row = &p.rgb[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const int g = static_cast<int>(noise % static_cast<uint32_t>(2 * grain + 1)) - grain;
      for (int c = 0; c < 3; ++c) row[3 * x + c] = clamp8(span[3 * x + c] + g);
    }
  }
  return p;
}

// What file `index` of the set is: an original picture, or a variant of the
// original at `source`.
struct Plan {
  bool duplicate = false;
  int kind = 0;     // variant kind, see kKindNames
  int source = 0;   // file index of the original
};

const char* const kKindNames[] = {"original", "recompressed", "resized-3/4", "resized-1/2", "cropped"};

std::vector<Plan> makePlan(int count, int dupPercent) {
  // Duplicates are spread evenly over the set; duplicate j copies the j-th
  // of evenly spaced originals, so no original has two copies.
  const int64_t dups = static_cast<int64_t>(count) * dupPercent / 100;
  std::vector<Plan> plan(static_cast<size_t>(count));
  std::vector<int> originals;
  for (int i = 0; i < count; ++i) {
    const bool dup = (static_cast<int64_t>(i) + 1) * dups / count > static_cast<int64_t>(i) * dups / count;
    plan[static_cast<size_t>(i)].duplicate = dup;
    if (!dup) originals.push_back(i);
  }
  int j = 0;
  for (int i = 0; i < count; ++i) {
    Plan& p = plan[static_cast<size_t>(i)];
    if (!p.duplicate) continue;
    p.kind = 1 + j % 4;
    p.source = originals[static_cast<size_t>(static_cast<int64_t>(j) * static_cast<int64_t>(originals.size()) / dups)];
    ++j;
  }
  return plan;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--spread") == 0) return corpus::makeSpreadCorpus(argc - 2, argv + 2);
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_corpus DIR N [WIDTH HEIGHT QUALITY DUP_PERCENT SEED THREADS]\n"
                         "       make_corpus --spread DIR N [SEED FIRST THREADS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::atoi(argv[2]);
  const int width = argc > 3 ? std::atoi(argv[3]) : 4000;
  const int height = argc > 4 ? std::atoi(argv[4]) : 3000;
  const int quality = argc > 5 ? std::atoi(argv[5]) : 90;
  const int dupPercent = argc > 6 ? std::atoi(argv[6]) : 20;
  const uint64_t seed = argc > 7 ? std::strtoull(argv[7], nullptr, 10) : 1;
  unsigned threads = argc > 8 ? static_cast<unsigned>(std::atoi(argv[8])) : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (count <= 0 || width < 16 || height < 16 || quality < 1 || quality > 100 || dupPercent < 0 || dupPercent > 50) {
    std::fprintf(stderr, "make_corpus: bad arguments\n");
    return 2;
  }

  const std::vector<Plan> plan = makePlan(count, dupPercent);
  auto name = [](int i) {
    char text[32];
    std::snprintf(text, sizeof text, "p%06d.jpg", i);
    return std::string(text);
  };
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    for (int i = next++; i < count && !failed; i = next++) {
      const Plan& p = plan[static_cast<size_t>(i)];
      const int original = p.duplicate ? p.source : i;
      // One picture in four is taken upright (portrait).
      const bool portrait = Rng(seed * 1000003u + static_cast<uint64_t>(original)).next() % 4 == 0;
      const int w = portrait ? height : width, h = portrait ? width : height;
      Picture pic = generate(seed * 1000003u + static_cast<uint64_t>(original), w, h);
      int q = quality;
      switch (p.kind) {
        case 1: q = quality > 20 ? quality - 15 : quality; break;
        case 2: pic = resize(pic, w * 3 / 4, h * 3 / 4); break;
        case 3: pic = resize(pic, w / 2, h / 2); break;
        case 4: pic = crop(pic, w / 100, h / 100, w - 2 * (w / 100), h - 2 * (h / 100)); break;
        default: break;
      }
      if (!writeJpeg(dir + "/" + name(i), pic, q)) {
        std::fprintf(stderr, "make_corpus: cannot write %s/%s\n", dir.c_str(), name(i).c_str());
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  if (failed) return 1;

  FILE* manifest = std::fopen((dir + "/manifest.tsv").c_str(), "w");
  if (!manifest) return 1;
  std::fprintf(manifest, "name\tkind\tsource\n");
  int dups = 0;
  for (int i = 0; i < count; ++i) {
    const Plan& p = plan[static_cast<size_t>(i)];
    dups += p.duplicate ? 1 : 0;
    std::fprintf(manifest, "%s\t%s\t%s\n", name(i).c_str(), kKindNames[p.kind],
                 p.duplicate ? name(p.source).c_str() : "-");
  }
  std::fclose(manifest);
  FILE* done = std::fopen((dir + "/complete").c_str(), "w");
  if (!done) return 1;
  std::fprintf(done, "files %d\nduplicates %d\nwidth %d\nheight %d\nquality %d\nseed %llu\n", count, dups, width,
               height, quality, static_cast<unsigned long long>(seed));
  std::fclose(done);
  std::printf("make_corpus: %d files (%d near duplicates) in %s\n", count, dups, dir.c_str());
  return 0;
}
