// Writes the sample pictures of the repository into a directory: a few
// synthetic scenes and variants of them (a byte-identical copy, a copy
// recompressed at a lower quality, a resized copy, a slightly cropped copy),
// plus unrelated pictures. Deterministic: the same bytes on every run.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/picture_ops.h"

namespace {

// Interleaved 8-bit samples in row order with no row padding: channel c of pixel (x, y) sits at (y
// * width + x) * channels + c, so pixels must hold width * height * channels bytes.
struct Picture {
  int width;
  int height;
  int channels;  // 3 RGB, 1 grey
  std::vector<unsigned char> pixels;
};

// Smooth gradient sky, a horizon and a few soft discs: photo-like enough for
// the signature to see structure, varied by seed.
Picture scene(int w, int h, unsigned seed) {
  Picture p{w, h, 3, std::vector<unsigned char>(static_cast<size_t>(w) * h * 3)};
  // Unsigned arithmetic wraps by definition, so a seed gives the same sequence on every platform.
  // The shift by 8 drops the low bits, which repeat quickly in a generator of this kind.
  unsigned s = seed * 2654435761u + 7u;
  auto rnd = [&s](int n) { s = s * 1664525u + 1013904223u; return static_cast<int>((s >> 8) % static_cast<unsigned>(n)); };
  // Braced initializers are evaluated left to right, which fixes the draw order. Adding or moving
  // a rnd call changes everything drawn after it.
  const int top[3] = {rnd(256), rnd(256), rnd(256)};
  const int bottom[3] = {rnd(256), rnd(256), rnd(256)};
  // Lies between h / 3 and about two thirds of h (80 to 160 for h = 240), so h - horizon stays
  // positive as a divisor below.
  const int horizon = h / 3 + rnd(h / 3 + 1);
  struct Disc { int x, y, r; int c[3]; } discs[4];
  for (auto& d : discs) {
    d.x = rnd(w);
    d.y = rnd(h);
    d.r = w / 10 + rnd(w / 5 + 1);
    for (int& c : d.c) c = rnd(256);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* px = &p.pixels[(static_cast<size_t>(y) * w + x) * 3];
      // Blend weight from top to bottom colour, in two linear ramps that meet at the horizon. With
      // h = 240 and horizon = 80, row 0 gives 0, row 79 gives 126, row 80 gives 128 and row 239
      // gives 254.
      const int t = y < horizon ? y * 128 / (horizon ? horizon : 1) : 128 + (y - horizon) * 127 / (h - horizon);
      for (int c = 0; c < 3; ++c) {
        // The x term adds a left-to-right brightness ramp from -16 to +15, which can push v
        // outside 0..255 until the clamp below.
        int v = (top[c] * (255 - t) + bottom[c] * t) / 255 + (x * 32 / w) - 16;
        for (const auto& d : discs) {
          const int dx = x - d.x, dy = y - d.y;
          // A disc contributes three quarters of its colour: v = 100 under a disc value of 200
          // becomes 175. Where discs overlap, the later one dominates, so their order matters.
          if (dx * dx + dy * dy < d.r * d.r) v = (v + 3 * d.c[c]) / 4;
        }
        px[c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  return p;
}

Picture resized(const Picture& src, int w, int h) {
  Picture p{w, h, src.channels, std::vector<unsigned char>(static_cast<size_t>(w) * h * src.channels)};
  // Box filter over the source area of each target pixel.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Integer bounds make neighbouring boxes meet without gaps or overlap when shrinking. From
      // 320 to 200 wide, target column 0 covers source column 0 and target column 1 covers columns
      // 1 and 2.
      const int x0 = x * src.width / w, x1 = (x + 1) * src.width / w;
      const int y0 = y * src.height / h, y1 = (y + 1) * src.height / h;
      for (int c = 0; c < src.channels; ++c) {
        long sum = 0, n = 0;
        // When enlarging, a box can be empty (x1 == x0). Extending it to one sample keeps n above
        // zero for the division.
        for (int sy = y0; sy < (y1 > y0 ? y1 : y0 + 1); ++sy)
          for (int sx = x0; sx < (x1 > x0 ? x1 : x0 + 1); ++sx, ++n)
            sum += src.pixels[(static_cast<size_t>(sy) * src.width + sx) * src.channels + c];
        p.pixels[(static_cast<size_t>(y) * w + x) * src.channels + c] = static_cast<unsigned char>(sum / n);
      }
    }
  return p;
}

// The rectangle must lie wholly inside src, as nothing is clamped here.
Picture cropped(const Picture& src, int x0, int y0, int w, int h) {
  Picture p{w, h, src.channels, std::vector<unsigned char>(static_cast<size_t>(w) * h * src.channels)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < src.channels; ++c)
        p.pixels[(static_cast<size_t>(y) * w + x) * src.channels + c] =
            src.pixels[(static_cast<size_t>(y + y0) * src.width + x + x0) * src.channels + c];
  return p;
}

// Expects three channels. The weights add up to 256, so the shift by 8 keeps white at 255.
Picture grey(const Picture& src) {
  Picture p{src.width, src.height, 1, std::vector<unsigned char>(static_cast<size_t>(src.width) * src.height)};
  for (size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] = static_cast<unsigned char>(
        (src.pixels[3 * i] * 77 + src.pixels[3 * i + 1] * 150 + src.pixels[3 * i + 2] * 29) >> 8);
  return p;
}

bool save(const Picture& p, int quality, const std::string& path) {
  // fopen does not create directories, and some samples go into a trip subdirectory.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // The tool's own encoder: libjpeg's defaults, baseline, at `quality`.
  vesko::SmallPicture picture;
  picture.width = p.width;
  picture.height = p.height;
  picture.channels = p.channels;
  picture.pixels.assign(p.pixels.begin(), p.pixels.end());
  std::vector<uint8_t> jpeg;
  if (!vesko::encodeSmallJpeg(picture, quality, jpeg) ||
      std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size()) {
    std::fclose(f);
    return false;
  }
  // Buffered bytes may reach the disk only on close, so a late write error shows up here.
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const Picture harbour = scene(320, 240, 1);
  const Picture meadow = scene(320, 240, 2);
  const Picture tower = scene(240, 320, 3);
  const Picture dunes = scene(360, 200, 4);
  // Using &= instead of && means a save that returns false does not stop the later ones.
  bool ok = true;
  ok &= save(harbour, 85, dir + "/harbour.jpg");
  ok &= save(harbour, 85, dir + "/harbour-copy.jpg");       // identical bytes
  ok &= save(harbour, 40, dir + "/trip/harbour-q40.jpg");   // recompressed
  ok &= save(resized(harbour, 200, 150), 85, dir + "/trip/harbour-small.jpg");
  // Trims 8 pixels left and right and 6 at top and bottom, keeping the 4:3 shape.
  ok &= save(cropped(harbour, 8, 6, 304, 228), 85, dir + "/trip/harbour-crop.jpg");
  ok &= save(meadow, 85, dir + "/meadow.jpg");
  ok &= save(resized(meadow, 240, 180), 70, dir + "/trip/meadow-small.jpg");
  ok &= save(tower, 85, dir + "/tower.jpg");
  ok &= save(grey(tower), 85, dir + "/trip/tower-grey.jpg");
  ok &= save(dunes, 85, dir + "/dunes.jpg");
  if (!ok) {
    std::fprintf(stderr, "make_samples: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
