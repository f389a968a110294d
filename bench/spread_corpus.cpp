// The spread set (see spread_corpus.h).
#include "spread_corpus.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "corpus_picture.h"

namespace corpus {
namespace {

// Measured on mixed-780 with bench/signature_spread (the picture as the tool
// decodes it): 33 evenly spaced quantiles (0, 1/32, ..., 1) of the mean luma
// (8-bit), of the luma mask's bit count (blocks of 64 at or above the mean)
// and of the standard deviation of the 64 block lumas.
constexpr int kMeanLuma[33] = {21,  39,  48,  65,  70,  75,  80,  81,  86,  90,  94,  100, 104, 106, 112, 114, 117,
                               120, 126, 126, 127, 128, 133, 133, 136, 141, 147, 157, 161, 166, 171, 193, 245};
constexpr int kLumaBits[33] = {8,  19, 22, 23, 25, 25, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 31,
                               32, 32, 33, 33, 33, 34, 34, 34, 35, 35, 36, 36, 37, 37, 39, 57};
constexpr int kBlockSpread[33] = {5,  10, 13, 17, 18, 20, 21, 22, 22, 24, 26, 27, 28, 29, 30, 32, 33,
                                  34, 34, 35, 36, 37, 39, 40, 41, 41, 44, 48, 51, 55, 62, 63, 68};

// The same set's aspect values (1000 x width / height) and how many files
// had each; values seen fewer than four times are pooled in steps of 50.
struct AspectCount {
  int aspect;
  int count;
};
constexpr AspectCount kAspects[] = {
    {400, 1},   {450, 1},   {500, 10},  {550, 2},   {563, 13},  {564, 10},  {625, 12},  {650, 5},   {666, 8},
    {667, 8},   {700, 3},   {750, 8},   {800, 5},   {850, 5},   {900, 4},   {1000, 17}, {1050, 4},  {1100, 8},
    {1150, 6},  {1200, 4},  {1250, 15}, {1271, 6},  {1300, 4},  {1329, 7},  {1333, 53}, {1350, 2},  {1400, 2},
    {1450, 2},  {1478, 5},  {1500, 36}, {1502, 19}, {1517, 21}, {1583, 9},  {1597, 7},  {1600, 257}, {1650, 1},
    {1700, 2},  {1750, 4},  {1775, 9},  {1776, 16}, {1778, 116}, {1800, 2}, {1850, 2},  {1900, 6},  {1950, 3},
    {2000, 3},  {2050, 2},  {2100, 2},  {2150, 4},  {2200, 3},  {2250, 2},  {2350, 1},  {2400, 1},  {2550, 2},
    {2600, 1},  {2650, 1},  {2700, 1},  {2800, 1},  {2850, 1},  {2900, 1},  {2950, 2},  {3000, 1},  {3100, 1},
    {3150, 2},  {3200, 1},  {3300, 1},  {3400, 2},  {3500, 1},  {4150, 1},  {4200, 1},  {4300, 1}};

constexpr int kPixels = 6000;       // pixels of an original, whatever its shape
constexpr int kQuality = 90;
constexpr int kCopyPercent = 10;    // files that are near copies of an earlier one
constexpr int kCopyReach = 4096;    // how far back a copy's source lies at most

uint64_t mix(uint64_t a, uint64_t b) {
  uint64_t z = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A value of a quantile table at a uniform position u in [0, 1), linear
// between the quantiles.
double fromQuantiles(const int (&q)[33], double u) {
  const double at = u * 32;
  const int k = static_cast<int>(at);
  return q[k] + (q[k + 1] - q[k]) * (at - k);
}

int drawAspect(Rng& rng) {
  int total = 0;
  for (const AspectCount& a : kAspects) total += a.count;
  int pick = static_cast<int>(rng.next() % static_cast<uint32_t>(total));
  for (const AspectCount& a : kAspects)
    if ((pick -= a.count) < 0) return a.aspect;
  return 1333;
}

// Rng::next gives 31 bits.
double uniform(Rng& rng) { return (rng.next() >> 7) / 16777216.0; }

// What file i is: a near copy of an earlier file (source >= 0, kind 1-4) or
// an original; a copy of a copy is a copy of that copy's original.
struct Origin {
  int64_t root = 0;
  int64_t source = -1;
  int kind = 0;
};

const char* const kKinds[] = {"original", "recompressed", "resized-3/4", "resized-1/2", "cropped"};

Origin originOf(uint64_t seed, int64_t i) {
  Origin o;
  o.root = i;
  Rng rng(mix(seed, static_cast<uint64_t>(i) * 2 + 1));
  if (i == 0 || static_cast<int>(rng.next() % 100) >= kCopyPercent) return o;
  const int64_t reach = i < kCopyReach ? i : kCopyReach;
  o.source = i - 1 - static_cast<int64_t>(rng.next() % static_cast<uint32_t>(reach));
  o.kind = 1 + static_cast<int>(rng.next() % 4);
  o.root = originOf(seed, o.source).root;
  return o;
}

struct Targets {
  int aspect, meanLuma, lumaBits, spread;
};

Targets targetsOf(uint64_t seed, int64_t root) {
  Rng rng(mix(seed, static_cast<uint64_t>(root) * 2));
  Targets t;
  t.aspect = drawAspect(rng);
  t.meanLuma = static_cast<int>(fromQuantiles(kMeanLuma, uniform(rng)) + 0.5);
  t.lumaBits = static_cast<int>(fromQuantiles(kLumaBits, uniform(rng)) + 0.5);
  t.spread = static_cast<int>(fromQuantiles(kBlockSpread, uniform(rng)) + 0.5);
  return t;
}

// A smooth colour field with a few hard-edged ellipses and bars and fine
// grain, like make_corpus's camera pictures but on a coarser grid.
Picture basePicture(Rng& rng, int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(static_cast<size_t>(width) * height * 3);
  constexpr int G = 5;
  int grid[G][G][3];
  const int sky = rng.range(0, 30);
  for (int gy = 0; gy < G; ++gy)
    for (int gx = 0; gx < G; ++gx)
      for (int c = 0; c < 3; ++c) grid[gy][gx][c] = rng.range(0, 255) / 2 + 64 - gy * sky / 2 + sky;
  struct Shape {
    int cx, cy, rx, ry, colour[3];
    bool bar;
  };
  std::vector<Shape> shapes(static_cast<size_t>(rng.range(1, 6)));
  for (Shape& s : shapes) {
    s.cx = rng.range(0, width - 1);
    s.cy = rng.range(0, height - 1);
    s.rx = rng.range(width / 20 + 1, width / 3 + 1);
    s.ry = rng.range(height / 20 + 1, height / 3 + 1);
    s.bar = rng.next() % 3 == 0;
    for (int& c : s.colour) c = rng.range(0, 255);
  }
  const int grain = rng.range(2, 9);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x) * (G - 1) / (width - 1), fy = static_cast<double>(y) * (G - 1) / (height - 1);
      const int gx = fx >= G - 1 ? G - 2 : static_cast<int>(fx), gy = fy >= G - 1 ? G - 2 : static_cast<int>(fy);
      const double tx = fx - gx, ty = fy - gy;
      int v[3];
      for (int c = 0; c < 3; ++c)
        v[c] = static_cast<int>((grid[gy][gx][c] * (1 - tx) + grid[gy][gx + 1][c] * tx) * (1 - ty) +
                                (grid[gy + 1][gx][c] * (1 - tx) + grid[gy + 1][gx + 1][c] * tx) * ty);
      for (const Shape& s : shapes) {
        const int dx = x - s.cx, dy = y - s.cy;
        const bool inside = s.bar ? (dx >= -s.rx && dx <= s.rx && dy >= -s.ry && dy <= s.ry)
                                  : static_cast<double>(dx) * dx / (static_cast<double>(s.rx) * s.rx) +
                                            static_cast<double>(dy) * dy / (static_cast<double>(s.ry) * s.ry) <=
                                        1.0;
        if (inside)
          for (int c = 0; c < 3; ++c) v[c] = s.colour[c];
      }
      const int g = rng.range(-grain, grain);
      uint8_t* px = &p.rgb[(static_cast<size_t>(y) * width + x) * 3];
      // Half the colour of the field and the shapes: photographs are seldom
      // saturated, and less colour leaves the luma room to move.
      const int y8 = (v[0] * 299 + v[1] * 587 + v[2] * 114) / 1000;
      for (int c = 0; c < 3; ++c) px[c] = clamp8(y8 + (v[c] - y8) / 2 + g);
    }
  return p;
}

// Luma of every pixel and the means of the 8 x 8 blocks the tool's luma mask
// is made of.
void lumaBlocks(const Picture& p, std::vector<double>& luma, double blocks[64]) {
  luma.resize(static_cast<size_t>(p.width) * p.height);
  double sum[64] = {}, count[64] = {};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      const double v = 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
      luma[static_cast<size_t>(y) * p.width + x] = v;
      const int b = (y * 8 / p.height) * 8 + x * 8 / p.width;
      sum[b] += v;
      count[b] += 1;
    }
  for (int b = 0; b < 64; ++b) blocks[b] = count[b] > 0 ? sum[b] / count[b] : 0;
}

// Reshapes the luma of `p` towards the targets: a power curve chosen so that
// about `lumaBits` blocks are at or above the mean, then a linear map to the
// mean luma and the block spread. Each pixel's channels move by its luma
// change, so the colours keep their hue.
void shapeLuma(Picture& p, const Targets& t) {
  std::vector<double> luma;
  double blocks[64];
  lumaBlocks(p, luma, blocks);
  double lo = 255, hi = 0;
  for (double b : blocks) lo = b < lo ? b : lo, hi = b > hi ? b : hi;
  if (hi - lo < 1) hi = lo + 1;
  auto curve = [&](double v, double g) {
    const double u = (v - lo) / (hi - lo);
    return std::pow(u < 0 ? 0 : u > 1 ? 1 : u, g) * 255;
  };
  double best = 1;
  int bestMiss = 65;
  for (int k = -16; k <= 16; ++k) {
    const double g = std::exp(k * 0.12);
    double mean = 0, curved[64];
    for (int b = 0; b < 64; ++b) mean += (curved[b] = curve(blocks[b], g)) / 64;
    int bits = 0;
    for (double c : curved) bits += c >= mean ? 1 : 0;
    const int miss = std::abs(bits - t.lumaBits);
    if (miss < bestMiss) bestMiss = miss, best = g;
  }
  double mean = 0, squares = 0;
  for (double b : blocks) {
    const double c = curve(b, best);
    mean += c / 64, squares += c * c / 64;
  }
  const double spread = std::sqrt(squares - mean * mean > 1 ? squares - mean * mean : 1);
  double scale = t.spread / spread;
  scale = scale < 0.2 ? 0.2 : scale > 4 ? 4 : scale;
  for (size_t i = 0; i < luma.size(); ++i) {
    const double target = t.meanLuma + (curve(luma[i], best) - mean) * scale;
    const int delta = static_cast<int>(std::lround(target - luma[i]));
    uint8_t* px = &p.rgb[i * 3];
    for (int c = 0; c < 3; ++c) px[c] = clamp8(px[c] + delta);
  }
  // Pixels pushed past black or white pull the mean and the spread back;
  // two linear corrections bring them close to the targets again.
  for (int pass = 0; pass < 2; ++pass) {
    lumaBlocks(p, luma, blocks);
    double m = 0, sq = 0;
    for (double b : blocks) m += b / 64, sq += b * b / 64;
    const double sd = std::sqrt(sq - m * m > 1 ? sq - m * m : 1);
    const double k = t.spread / sd < 0.5 ? 0.5 : t.spread / sd > 2 ? 2 : t.spread / sd;
    for (size_t i = 0; i < luma.size(); ++i) {
      const int delta = static_cast<int>(std::lround(t.meanLuma + (luma[i] - m) * k - luma[i]));
      uint8_t* px = &p.rgb[i * 3];
      for (int c = 0; c < 3; ++c) px[c] = clamp8(px[c] + delta);
    }
  }
}

Picture originalPicture(uint64_t seed, int64_t root, const Targets& t) {
  const int width = static_cast<int>(std::lround(std::sqrt(static_cast<double>(kPixels) * t.aspect / 1000)));
  const int height = static_cast<int>(std::lround(width * 1000.0 / t.aspect));
  Rng rng(mix(seed ^ 0x5bd1e995u, static_cast<uint64_t>(root)));
  Picture p = basePicture(rng, width < 16 ? 16 : width, height < 16 ? 16 : height);
  shapeLuma(p, t);
  return p;
}

std::string fileName(int64_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "p%07lld.jpg", static_cast<long long>(i));
  return text;
}

}  // namespace

int makeSpreadCorpus(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_corpus --spread DIR N [SEED FIRST THREADS]\n");
    return 2;
  }
  const std::string dir = argv[0];
  const int64_t count = std::atoll(argv[1]);
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const int64_t first = argc > 3 ? std::atoll(argv[3]) : 0;
  unsigned threads = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (count <= 0 || first < 0 || first + count > 10000000) {
    std::fprintf(stderr, "make_corpus: bad arguments\n");
    return 2;
  }
  std::vector<Origin> origins(static_cast<size_t>(count));
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    for (int64_t k = next++; k < count && !failed; k = next++) {
      const int64_t i = first + k;
      const Origin o = originOf(seed, i);
      origins[static_cast<size_t>(k)] = o;
      Picture pic = originalPicture(seed, o.root, targetsOf(seed, o.root));
      const int w = pic.width, h = pic.height;
      int q = kQuality;
      switch (o.kind) {
        case 1: q = kQuality - 15; break;
        case 2: pic = resize(pic, w * 3 / 4, h * 3 / 4); break;
        case 3: pic = resize(pic, w / 2, h / 2); break;
        case 4: pic = crop(pic, w * 3 / 100, h * 3 / 100, w - 2 * (w * 3 / 100), h - 2 * (h * 3 / 100)); break;
        default: break;
      }
      if (!writeJpeg(dir + "/" + fileName(i), pic, q)) {
        std::fprintf(stderr, "make_corpus: cannot write %s/%s\n", dir.c_str(), fileName(i).c_str());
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
  std::fprintf(manifest, "name\tkind\tsource\taspect\tmean_luma\tluma_bits\tspread\n");
  int64_t copies = 0;
  for (int64_t k = 0; k < count; ++k) {
    const Origin& o = origins[static_cast<size_t>(k)];
    const Targets t = targetsOf(seed, o.root);
    copies += o.source >= 0 ? 1 : 0;
    std::fprintf(manifest, "%s\t%s\t%s\t%d\t%d\t%d\t%d\n", fileName(first + k).c_str(), kKinds[o.kind],
                 o.source >= 0 ? fileName(o.source).c_str() : "-", t.aspect, t.meanLuma, t.lumaBits, t.spread);
  }
  const bool written = std::fclose(manifest) == 0;
  FILE* done = written ? std::fopen((dir + "/complete").c_str(), "w") : nullptr;
  if (!done) return 1;
  std::fprintf(done, "files %lld\nfirst %lld\ncopies %lld\nseed %llu\nmode spread\n", static_cast<long long>(count),
               static_cast<long long>(first), static_cast<long long>(copies), static_cast<unsigned long long>(seed));
  std::fclose(done);
  std::printf("make_corpus: %lld spread files (%lld near copies) in %s\n", static_cast<long long>(count),
              static_cast<long long>(copies), dir.c_str());
  return 0;
}

}  // namespace corpus
