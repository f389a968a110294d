/*
 * Makes test pictures and JPEGs, and takes JPEGs and text output apart for comparison. The
 * pictures depend on sizes, colours and seeds alone, so a test sees the same pixels in each run.
 * The JPEG encoders fill a JpegEncoding and end in compress(), which drives libjpeg; CMYK files
 * first pass through invertedCmykOf. splitScans cuts a JPEG at its scans and joinScans puts the
 * parts together again. The text helpers split output into lines and remove the parts a comparison
 * should not see, such as times.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

// After <cstdio>: the libjpeg header uses FILE without including it.
#include <jpeglib.h>

#include "platform/path_split.h"

namespace vesko::test {

std::string keptPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = kDirectorySeparator;
  return path;
}

Bitmap solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  // One side is widened before multiplying, so that the product is not computed in int.
  Bitmap bmp{w, h, 3, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  for (size_t i = 0; i < bmp.pixels.size(); i += 3) {
    bmp.pixels[i] = r;
    bmp.pixels[i + 1] = g;
    bmp.pixels[i + 2] = b;
  }
  return bmp;
}

Bitmap solidGrey(int w, int h, uint8_t v) {
  return Bitmap{w, h, 1, std::vector<uint8_t>(static_cast<size_t>(w) * h, v)};
}

Bitmap topBottom(int w, int h, const uint8_t a[3], const uint8_t b[3]) {
  Bitmap bmp = solid(w, h, 0, 0, 0);
  // With an odd height the middle row goes to b: for h = 5, rows 0 and 1 are a and rows 2 to 4 are
  // b.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(bmp.at(x, y), y < h / 2 ? a : b, 3);
  return bmp;
}

Bitmap leftRight(int w, int h, const uint8_t a[3], const uint8_t b[3]) {
  Bitmap bmp = solid(w, h, 0, 0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(bmp.at(x, y), x < w / 2 ? a : b, 3);
  return bmp;
}

Bitmap scene(int w, int h, uint32_t seed) {
  Bitmap bmp = solid(w, h, 0, 0, 0);
  uint32_t s = seed * 2654435761u + 12345u;
  // A linear congruential generator; the shift drops the low bits, which repeat after short
  // periods.
  auto rnd = [&s]() { s = s * 1664525u + 1013904223u; return s >> 8; };
  // Each draw advances the one state, so adding, removing or moving a draw changes the picture of
  // every seed.
  const int r0 = rnd() % 256, g0 = rnd() % 256, b0 = rnd() % 256;
  const int r1 = rnd() % 256, g1 = rnd() % 256, b1 = rnd() % 256;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bmp.at(x, y);
      // The blend runs along the diagonal from 0 to at most 255: in a 100 x 50 picture, pixel (99,
      // 49) gets (253 + 250) / 2 = 251. The two weights add up to 256, hence the shift by 8 below.
      const int t = (x * 256 / (w ? w : 1) + y * 256 / (h ? h : 1)) / 2;
      p[0] = static_cast<uint8_t>((r0 * (256 - t) + r1 * t) >> 8);
      p[1] = static_cast<uint8_t>((g0 * (256 - t) + g1 * t) >> 8);
      p[2] = static_cast<uint8_t>((b0 * (256 - t) + b1 * t) >> 8);
    }
  const int shapes = 3 + rnd() % 4;
  for (int k = 0; k < shapes; ++k) {
    const int cx = rnd() % (w ? w : 1), cy = rnd() % (h ? h : 1);
    // The radius goes from 1 to a third of the shorter side plus 1: for 90 x 60, from 1 to 21.
    const int rad = 1 + rnd() % (1 + (w < h ? w : h) / 3);
    const uint8_t c[3] = {static_cast<uint8_t>(rnd()), static_cast<uint8_t>(rnd()),
                          static_cast<uint8_t>(rnd())};
    // A disc may reach over the picture's edge, so each pixel is tested against the bounds before
    // it is written.
    for (int y = cy - rad; y <= cy + rad; ++y)
      for (int x = cx - rad; x <= cx + rad; ++x)
        if (x >= 0 && y >= 0 && x < w && y < h && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad)
          std::memcpy(bmp.at(x, y), c, 3);
  }
  return bmp;
}

Bitmap greyOf(const Bitmap& rgb) {
  Bitmap grey;
  grey.width = rgb.width;
  grey.height = rgb.height;
  grey.channels = 1;
  // The weights are thousandths that add up to 1000, and 500 rounds to nearest: pure red gives
  // (76245 + 500) / 1000 = 76, and white stays 255.
  for (size_t i = 0; i + 2 < rgb.pixels.size(); i += 3)
    grey.pixels.push_back(static_cast<uint8_t>(
        (299 * rgb.pixels[i] + 587 * rgb.pixels[i + 1] + 114 * rgb.pixels[i + 2] + 500) / 1000));
  return grey;
}

ScanScript scan(std::vector<int> components, int ss, int se, int ah, int al) {
  return ScanScript{std::move(components), ss, se, ah, al};
}

JpegEncoding progressive(std::vector<std::pair<int, int>> sampling) {
  JpegEncoding e;
  e.progressive = true;
  e.sampling = std::move(sampling);
  return e;
}

Bitmap texture(int w, int h, uint32_t seed) {
  Bitmap b;
  b.width = w;
  b.height = h;
  b.channels = 3;
  b.pixels.resize(static_cast<size_t>(w) * h * 3);
  // A value from -0.5 to 0.5 hashed from the grid point, channel and seed. Neighbouring cells thus
  // agree on the corners they share without a stored table.
  auto lattice = [seed](int x, int y, int c) {
    uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 (seed + 101u * static_cast<uint32_t>(c)) * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return static_cast<double>(v & 0xffff) / 65535.0 - 0.5;
  };
  // The lowest bit is set because the xorshift steps below would stay at 0 for ever if they
  // started there.
  uint32_t grain = seed * 2654435761u | 1u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        double value = 128;
        double amplitude = 90;
        // Seven layers of value noise, with cells of 128 down to 2 pixels, each 0.6 times as
        // strong as the one before. Together they move the value by at most about 109 either way,
        // and the grain by 10 more.
        for (int cell = 128; cell >= 2; cell /= 2, amplitude *= 0.6) {
          const double fx = static_cast<double>(x) / cell, fy = static_cast<double>(y) / cell;
          const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
          const double tx = fx - x0, ty = fy - y0;
          // Smoothstep weights have zero slope at both ends, so cell borders show no creases.
          const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
          const double top = lattice(x0, y0, c) * (1 - sx) + lattice(x0 + 1, y0, c) * sx;
          const double bottom = lattice(x0, y0 + 1, c) * (1 - sx) + lattice(x0 + 1, y0 + 1, c) * sx;
          value += amplitude * (top * (1 - sy) + bottom * sy);
        }
        grain ^= grain << 13;
        grain ^= grain >> 17;
        grain ^= grain << 5;
        value += static_cast<double>(grain % 21) - 10.0;
        b.at(x, y)[c] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : std::lround(value));
      }
  return b;
}

Bitmap resized(const Bitmap& src, int w, int h) {
  Bitmap out{w, h, src.channels, std::vector<uint8_t>(static_cast<size_t>(w) * h * src.channels)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Nearest sample, rounded down: going from 4 columns to 2 takes columns 0 and 2. The product
      // is 64-bit so that large sides do not overflow.
      const int sx = static_cast<int>(static_cast<int64_t>(x) * src.width / w);
      const int sy = static_cast<int>(static_cast<int64_t>(y) * src.height / h);
      std::memcpy(&out.pixels[(static_cast<size_t>(y) * w + x) * src.channels],
                  &src.pixels[(static_cast<size_t>(sy) * src.width + sx) * src.channels],
                  src.channels);
    }
  return out;
}

Bitmap cropped(const Bitmap& src, int x0, int y0, int w, int h) {
  Bitmap out{w, h, src.channels, std::vector<uint8_t>(static_cast<size_t>(w) * h * src.channels)};
  // Nothing is clamped: the rectangle must lie wholly inside src.
  for (int y = 0; y < h; ++y)
    std::memcpy(&out.pixels[static_cast<size_t>(y) * w * src.channels],
                &src.pixels[(static_cast<size_t>(y + y0) * src.width + x0) * src.channels],
                static_cast<size_t>(w) * src.channels);
  return out;
}

// Bit 1 mirrors left to right, bit 2 top to bottom, and bit 4 then swaps rows and columns. So 3 is
// a half turn, 6 a quarter turn clockwise and 5 one counterclockwise. The mirrors come first;
// swapping earlier would exchange the meaning of bits 1 and 2.
Bitmap turnedBitmap(const Bitmap& src, unsigned o) {
  Bitmap m = src;
  Bitmap& from = const_cast<Bitmap&>(src);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      const int sx = (o & 1) ? src.width - 1 - x : x;
      const int sy = (o & 2) ? src.height - 1 - y : y;
      std::copy_n(from.at(sx, sy), src.channels, m.at(x, y));
    }
  if (!(o & 4)) return m;
  // The copy brings the channels and a buffer of the right size, since swapping the sides keeps
  // the pixel count.
  Bitmap t = m;
  t.width = m.height;
  t.height = m.width;
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x) std::copy_n(m.at(y, x), m.channels, t.at(x, y));
  return t;
}

namespace {

// Packed rows of `components` bytes a pixel in `space`, encoded as `e` says
// (its cmyk flag aside: the rows say that). CMYK gets the Adobe marker.
std::vector<uint8_t> compress(int w, int h, int components, J_COLOR_SPACE space,
                              std::vector<uint8_t> rows, const JpegEncoding& e) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // libjpeg's standard handler ends the process on an error, so a bad setting stops the whole test
  // program instead of returning here.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // The defaults depend on in_color_space, which must be set before. Everything below overrides
  // them, and the colour space comes ahead of the sampling factors because setting it resets
  // those.
  jpeg_set_defaults(&cinfo);
  if (space == JCS_CMYK) {
    jpeg_set_colorspace(&cinfo, e.stored == JpegEncoding::Stored::ycck ? JCS_YCCK : JCS_CMYK);
    cinfo.write_Adobe_marker = TRUE;
  } else if (space == JCS_RGB && e.stored == JpegEncoding::Stored::rgb) {
    jpeg_set_colorspace(&cinfo, JCS_RGB);
  }
  jpeg_set_quality(&cinfo, e.quality, TRUE);
  // Must follow jpeg_set_quality, which would replace the table. A scale of 100 takes the values
  // as given, though limited to 1 to 255 for baseline.
  if (e.lumaTable.size() == 64) jpeg_add_quant_table(&cinfo, 0, e.lumaTable.data(), 100, TRUE);
  for (size_t c = 0; c < e.sampling.size() && c < static_cast<size_t>(cinfo.num_components); ++c) {
    cinfo.comp_info[c].h_samp_factor = e.sampling[c].first;
    cinfo.comp_info[c].v_samp_factor = e.sampling[c].second;
  }
  // Fills in libjpeg's own scan script for the components set up so far; scans given in e take its
  // place below.
  if (e.progressive) jpeg_simple_progression(&cinfo);
  std::vector<jpeg_scan_info> script;
  for (const ScanScript& scan : e.scans) {
    jpeg_scan_info info{};
    info.comps_in_scan = static_cast<int>(scan.components.size());
    // libjpeg's scan record has room for four component indices, so a scan may name no more.
    for (size_t i = 0; i < scan.components.size(); ++i) info.component_index[i] = scan.components[i];
    info.Ss = scan.ss;
    info.Se = scan.se;
    info.Ah = scan.ah;
    info.Al = scan.al;
    script.push_back(info);
  }
  if (!script.empty()) {
    // The pointer is taken once the vector has stopped growing, and script must live until
    // compression has finished.
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
  }
  cinfo.arith_code = e.arithmetic ? TRUE : FALSE;
  cinfo.restart_interval = e.restartInterval;
  // When above 0, this wins over restart_interval, which libjpeg then works out from the rows.
  cinfo.restart_in_rows = e.restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(w) * components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &rows[cinfo.next_scanline * stride];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // mem and memSize are final only after jpeg_finish_compress. The buffer belongs to the caller,
  // and destroying the compressor does not free it.
  std::vector<uint8_t> out(mem, mem + memSize);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return out;
}

// Inverted (Adobe) CMYK as libjpeg hands it out, 255 meaning no ink:
// K = max(R, G, B) and C = R * 255 / K etc., so that C * K / 255 gives R back.
std::vector<uint8_t> invertedCmykOf(const Bitmap& rgb) {
  std::vector<uint8_t> cmyk(static_cast<size_t>(rgb.width) * rgb.height * 4);
  for (size_t i = 0, j = 0; i < rgb.pixels.size(); i += 3, j += 4) {
    const unsigned r = rgb.pixels[i], g = rgb.pixels[i + 1], b = rgb.pixels[i + 2];
    const unsigned k = std::max({r, g, b});
    // RGB (200, 100, 0) gives K = 200, C = 255, M = (25500 + 100) / 200 = 128 and Y = 0; M * K /
    // 255 is then 100 again. Black has K = 0, where the division is skipped.
    cmyk[j] = static_cast<uint8_t>(k ? (r * 255 + k / 2) / k : 0);
    cmyk[j + 1] = static_cast<uint8_t>(k ? (g * 255 + k / 2) / k : 0);
    cmyk[j + 2] = static_cast<uint8_t>(k ? (b * 255 + k / 2) / k : 0);
    cmyk[j + 3] = static_cast<uint8_t>(k);
  }
  return cmyk;
}


}  // namespace

std::vector<uint8_t> encodeJpeg(const Bitmap& bmp, int quality) {
  JpegEncoding e;
  e.quality = quality;
  return encodeJpegWith(bmp, e);
}

std::vector<uint8_t> encodeProgressiveJpeg(const Bitmap& bmp, int quality) {
  JpegEncoding e;
  e.quality = quality;
  e.progressive = true;
  return encodeJpegWith(bmp, e);
}

std::vector<uint8_t> encodeCmykJpeg(const Bitmap& rgb, int quality, bool progressive) {
  JpegEncoding e;
  e.quality = quality;
  e.progressive = progressive;
  return compress(rgb.width, rgb.height, 4, JCS_CMYK, invertedCmykOf(rgb), e);
}

std::vector<uint8_t> encodeJpegWith(const Bitmap& bmp, const JpegEncoding& e) {
  // The conversion reads three bytes a pixel, so the cmyk flag needs an RGB bitmap.
  if (e.cmyk) return compress(bmp.width, bmp.height, 4, JCS_CMYK, invertedCmykOf(bmp), e);
  return compress(bmp.width, bmp.height, bmp.channels,
                  bmp.channels == 1 ? JCS_GRAYSCALE : JCS_RGB, bmp.pixels, e);
}

namespace {

// Offset just past the entropy-coded data that starts at `pos`: the first
// marker that is neither a restart marker nor a stuffed 0xFF.
size_t dataEnd(const std::vector<uint8_t>& jpeg, size_t pos) {
  while (pos + 1 < jpeg.size()) {
    if (jpeg[pos] != 0xFF) {
      ++pos;
      continue;
    }
    // A marker may be preceded by further 0xFF fill bytes, so the byte after the whole run
    // decides; the offset returned is the run's start.
    size_t q = pos + 1;
    while (q < jpeg.size() && jpeg[q] == 0xFF) ++q;
    if (q < jpeg.size() && (jpeg[q] == 0x00 || (jpeg[q] >= 0xD0 && jpeg[q] <= 0xD7))) {
      pos = q + 1;
      continue;
    }
    return pos;
  }
  return jpeg.size();
}

}  // namespace

JpegParts splitScans(const std::vector<uint8_t>& jpeg) {
  JpegParts parts;
  // Starts behind the two-byte start marker, which carries no length and stays in the head.
  size_t pos = 2;
  size_t unitStart = 0;  // 0: still in the head
  bool sawFrame = false;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const uint8_t code = jpeg[pos + 1];
    if (code == 0xD9) break;
    const size_t segmentEnd = pos + 2 + ((size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3]);
    // C4, C8 and CC lie in the range of frame headers but are not frames (Huffman tables, a
    // reserved code, arithmetic conditioning).
    const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    // Tested before sawFrame is updated, so the head ends just after the frame header. Tables
    // between it and a scan belong to that scan's unit.
    if (sawFrame && unitStart == 0) {
      parts.head.assign(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(pos));
      unitStart = pos;
    }
    sawFrame = sawFrame || frame;
    if (code == 0xDA) {
      // The header's length does not cover the entropy-coded data, so its end has to be searched
      // for.
      const size_t end = dataEnd(jpeg, segmentEnd);
      parts.scans.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(unitStart),
                               jpeg.begin() + static_cast<std::ptrdiff_t>(end));
      unitStart = end;
      pos = end;
    } else {
      pos = segmentEnd;
    }
  }
  // When the last scan's data runs up to the end marker, the tail starts there, and joining the
  // untouched parts gives the input back.
  parts.tail.assign(jpeg.begin() + static_cast<std::ptrdiff_t>(std::min(pos, jpeg.size())), jpeg.end());
  return parts;
}

std::vector<uint8_t> joinScans(const JpegParts& parts) {
  std::vector<uint8_t> out = parts.head;
  for (const auto& scan : parts.scans) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), parts.tail.begin(), parts.tail.end());
  return out;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that did not open is caught here too, since writing to a failed stream leaves it
  // failed.
  if (!f) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& text) {
  writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened reads as empty, so callers cannot tell the two apart.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Text after the last newline is dropped: "a\nb" gives just "a". Use wholeLinesOf where that
// should fail the test.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

std::vector<std::string> wholeLinesOf(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "output ends inside a line";
  return linesOf(text);
}

// Cuts the field together with its leading comma, so {"a":1,"facts":{"x":2},"b":3} becomes
// {"a":1,"b":3}. It must not be the first field, and its object must hold no nested one, as the
// first closing brace outside a string ends it.
std::string withoutFacts(const std::string& jsonLines) {
  static const std::string kField = ",\"facts\":{";
  std::string out;
  size_t from = 0;
  for (size_t at; (at = jsonLines.find(kField, from)) != std::string::npos;) {
    out.append(jsonLines, from, at - from);
    size_t k = at + kField.size();
    // Up to the brace that closes the object, passing over strings and
    // their escapes.
    bool inString = false;
    for (; k < jsonLines.size(); ++k) {
      const char c = jsonLines[k];
      if (inString) {
        if (c == '\\') ++k;
        else if (c == '"') inString = false;
      } else if (c == '"') {
        inString = true;
      } else if (c == '}') {
        break;
      }
    }
    from = k + 1;
  }
  // An object that never closes leaves from beyond the end, where append would throw.
  if (from < jsonLines.size()) out.append(jsonLines, from, std::string::npos);
  return out;
}

std::string maskSeconds(const std::string& err) {
  // Replaces every " *-?D+.DDDD sec." run (spaces, optional minus, digits, a
  // point, four digits, " sec.") with " <t> sec.".
  std::string out;
  size_t i = 0;
  const auto digit = [&](size_t k) { return k < err.size() && err[k] >= '0' && err[k] <= '9'; };
  while (i < err.size()) {
    // Each try starts at i and takes the whole run of spaces, so "took   12.3456 sec." and "took
    // 1.2345 sec." both become "took <t> sec." despite their padding.
    size_t k = i;
    while (k < err.size() && err[k] == ' ') ++k;
    if (k < err.size() && err[k] == '-') ++k;
    const size_t intStart = k;
    while (digit(k)) ++k;
    bool match = k > intStart && k < err.size() && err[k] == '.';
    if (match) {
      ++k;
      for (int d = 0; d < 4 && match; ++d, ++k) match = digit(k);
      // The short circuit matters: after a failed digit at the end of the text, k is past its size
      // and compare would throw.
      match = match && err.compare(k, 5, " sec.") == 0;
    }
    if (match) {
      out += " <t> sec.";
      i = k + 5;
    } else {
      // Without a match just one character is copied, so a time that begins further on is still
      // found.
      out += err[i];
      ++i;
    }
  }
  return out;
}

}  // namespace vesko::test
