// Writes the pictures the report's browser test looks at into a directory:
// copies, a recompressed and a smaller copy, a turned copy, a copy stored
// turned with an EXIF orientation tag that turns it back, copies under
// names that read as markup, a file that is no JPEG, and unrelated
// pictures. Deterministic.
#include <cstdio>
#include <string>
#include <vector>

#include "image/picture_ops.h"

namespace {

using vesko::SmallPicture;

// Gradients and a few discs, varied by seed.
SmallPicture scene(int w, int h, unsigned seed) {
  SmallPicture p;
  p.width = w;
  p.height = h;
  p.pixels.resize(static_cast<size_t>(w) * h * 3);
  unsigned s = seed * 2654435761u + 7u;
  auto rnd = [&s](int n) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 8) % static_cast<unsigned>(n));
  };
  const int base[3] = {rnd(256), rnd(256), rnd(256)};
  struct Disc {
    int x, y, r, c[3];
  } discs[4];
  for (Disc& d : discs) d = {rnd(w), rnd(h), w / 8 + rnd(w / 5 + 1), {rnd(256), rnd(256), rnd(256)}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* px = &p.pixels[(static_cast<size_t>(y) * w + x) * 3];
      px[0] = static_cast<unsigned char>((base[0] + 160 * x / w) % 256);
      px[1] = static_cast<unsigned char>((base[1] + 160 * y / h) % 256);
      px[2] = static_cast<unsigned char>(base[2]);
      for (const Disc& d : discs)
        if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) < d.r * d.r)
          for (int k = 0; k < 3; ++k) px[k] = static_cast<unsigned char>(d.c[k]);
    }
  return p;
}

SmallPicture halved(const SmallPicture& p) {
  SmallPicture out;
  out.width = p.width / 2;
  out.height = p.height / 2;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int k = 0; k < 3; ++k)
        out.pixels[(static_cast<size_t>(y) * out.width + x) * 3 + k] =
            p.pixels[(static_cast<size_t>(2 * y) * p.width + 2 * x) * 3 + k];
  return out;
}

// Turned a quarter anticlockwise: what EXIF orientation 6 turns back.
SmallPicture quarterAnticlockwise(const SmallPicture& p) {
  SmallPicture out;
  out.width = p.height;
  out.height = p.width;
  out.pixels.resize(p.pixels.size());
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int k = 0; k < 3; ++k)
        out.pixels[(static_cast<size_t>(y) * out.width + x) * 3 + k] =
            p.pixels[(static_cast<size_t>(x) * p.width + (p.width - 1 - y)) * 3 + k];
  return out;
}

std::vector<uint8_t> jpeg(const SmallPicture& p, int quality = 90) {
  std::vector<uint8_t> bytes;
  if (!vesko::encodeSmallJpeg(p, quality, bytes)) {
    std::fputs("make_report_set: libjpeg failed\n", stderr);
    std::exit(1);
  }
  return bytes;
}

// The JPEG with an APP1 Exif segment (big-endian TIFF, one IFD entry)
// saying orientation `value`, right after its start marker.
std::vector<uint8_t> withOrientation(const std::vector<uint8_t>& file, uint8_t value) {
  const uint8_t segment[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                             'M', 'M', 0x00, 0x2A, 0, 0, 0, 8,
                             0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0, 0, 0, 1, 0x00, value, 0, 0,
                             0, 0, 0, 0};
  std::vector<uint8_t> out(file.begin(), file.begin() + 2);
  out.insert(out.end(), segment, segment + sizeof segment);
  out.insert(out.end(), file.begin() + 2, file.end());
  return out;
}

void write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "make_report_set: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_report_set DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const SmallPicture harbour = scene(480, 320, 1);
  write(dir, "harbour.jpg", jpeg(harbour));
  write(dir, "harbour-copy.jpg", jpeg(harbour));
  write(dir, "harbour-q40.jpg", jpeg(harbour, 40));
  write(dir, "harbour-small.jpg", jpeg(halved(harbour)));
  write(dir, "harbour-turned.jpg", jpeg(quarterAnticlockwise(harbour)));
  const SmallPicture dunes = scene(400, 200, 2);
  write(dir, "dunes.jpg", jpeg(dunes));
  // Stored standing, shown lying as the original by its orientation tag.
  write(dir, "dunes-exif.jpg", withOrientation(jpeg(quarterAnticlockwise(dunes)), 6));
  const SmallPicture tower = scene(300, 300, 3);
  write(dir, "<img src=x onerror=alert(1)>.jpg", jpeg(tower));
  write(dir, "\"><svg onload=alert(2)>.jpg", jpeg(tower));
  write(dir, "tower 'one' & %PATH%.jpg", jpeg(tower));
  const SmallPicture meadow = scene(360, 240, 4);
  write(dir, "meadow.jpg", jpeg(meadow));
  // The same picture with a patch painted over: near, not the same.
  SmallPicture patched = meadow;
  for (int y = 80; y < 240; ++y)
    for (int x = 0; x < 240; ++x)
      for (int k = 0; k < 3; ++k) patched.pixels[(static_cast<size_t>(y) * 360 + x) * 3 + k] = 250;
  write(dir, "meadow-patched.jpg", jpeg(patched));
  const std::string broken = "\xFF\xD8 this is no picture";
  write(dir, "broken.jpg", std::vector<uint8_t>(broken.begin(), broken.end()));
  return 0;
}
