// Bytes -> load path: the JPEG check, decoding (scaled and unscaled) with the
// error manager that never ends the process, and the signature built from
// the decoded picture.
//
// An input whose first byte is 0 is a recipe instead: a picture that
// libjpeg's compressor encodes (size, components, sampling, progressive or
// arithmetic coding, a scan script, restart markers), then optionally given
// another size in its frame header, cut short and changed at chosen bytes.
// libjpeg itself is not instrumented, so raw mutation alone seldom reaches
// well-formed files of other kinds than the seeds.
//
// Every JPEG is also read at 1/8 scale with and without leaving out the
// scans the reduced transform never reads: the two reads must agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <jpeglib.h>

#include "fuzz/fuzz_input.h"
#include "image/jpeg_loader.h"
#include "image/load_gate.h"
#include "signature/image_signature.h"

namespace {

using vesko::DecodeOutcome;
using vesko::ImageSignature;

// Largest picture size (header pixels) decoded here. libjpeg fills a
// truncated picture with grey, so a few bytes claiming 65500 x 65500 pixels
// would spend most of the time budget decoding rows that are not in the
// input; the size limit itself is checked by the ordinary tests.
constexpr uint64_t kMaxHeaderPixels = uint64_t{1} << 23;

// The frame size libjpeg will read: walks the markers the way its marker
// reader does (garbage before a marker skipped, fill bytes skipped,
// standalone markers without a length) up to the first frame header. Zero
// when the walk meets the scan, the end of the image or of the data first.
uint64_t framePixels(const uint8_t* data, size_t size) {
  size_t pos = 2;
  for (;;) {
    while (pos < size && data[pos] != 0xFF) ++pos;
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) return 0;
    const uint8_t m = data[pos++];
    if (m == 0x00) continue;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;
    if (m == 0xD9 || m == 0xDA) return 0;
    if (pos + 2 > size) return 0;
    const size_t length = (size_t{data[pos]} << 8) | data[pos + 1];
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      if (pos + 7 > size) return 0;
      const uint64_t height = (uint64_t{data[pos + 3]} << 8) | data[pos + 4];
      const uint64_t width = (uint64_t{data[pos + 5]} << 8) | data[pos + 6];
      return width * height;
    }
    if (length < 2) return 0;
    pos += length;
  }
}

struct Recipe {
  uint32_t width, height, components, quality, flags, pattern;
  uint32_t headerWidth, headerHeight, cutAt;
};

jpeg_scan_info oneScan(std::initializer_list<int> components, int ss, int se, int ah, int al) {
  jpeg_scan_info info{};
  for (const int c : components) info.component_index[info.comps_in_scan++] = c;
  info.Ss = ss;
  info.Se = se;
  info.Ah = ah;
  info.Al = al;
  return info;
}

jpeg_scan_info dcScan(int components, int ah, int al) {
  jpeg_scan_info info = oneScan({}, 0, 0, ah, al);
  for (int c = 0; c < components; ++c) info.component_index[info.comps_in_scan++] = c;
  return info;
}

// Progressive scripts the reduced read at 1/8 must follow or leave alone:
// coefficients past 9 never refined (libjpeg does not smooth), DC in steps
// with a scan per component, the first component's AC never refined (it
// smooths), and odd bands.
std::vector<jpeg_scan_info> scanScript(unsigned which, int components) {
  std::vector<jpeg_scan_info> s;
  switch (which) {
    case 0:
      s.push_back(dcScan(components, 0, 1));
      for (int c = 0; c < components; ++c) {
        s.push_back(oneScan({c}, 1, 9, 0, 0));
        s.push_back(oneScan({c}, 10, 63, 0, 1));
      }
      s.push_back(dcScan(components, 1, 0));
      break;
    case 1:
      for (int c = 0; c < components; ++c) s.push_back(oneScan({c}, 0, 0, 0, 1));
      for (int c = 0; c < components; ++c) s.push_back(oneScan({c}, 1, 63, 0, 1));
      for (int c = components - 1; c >= 0; --c) s.push_back(oneScan({c}, 1, 63, 1, 0));
      for (int c = 0; c < components; ++c) s.push_back(oneScan({c}, 0, 0, 1, 0));
      break;
    case 2:
      s.push_back(dcScan(components, 0, 0));
      s.push_back(oneScan({0}, 1, 63, 0, 1));
      for (int c = 1; c < components; ++c) s.push_back(oneScan({c}, 1, 63, 0, 0));
      break;
    default:
      s.push_back(dcScan(components, 0, 0));
      for (int c = 0; c < components; ++c) {
        s.push_back(oneScan({c}, 1, 2, 0, 0));
        s.push_back(oneScan({c}, 3, 5, 0, 0));
        s.push_back(oneScan({c}, 6, 14, 0, 0));
        s.push_back(oneScan({c}, 15, 63, 0, 0));
      }
      break;
  }
  return s;
}

std::vector<uint8_t> encodeRecipe(const Recipe& r) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = r.width;
  cinfo.image_height = r.height;
  cinfo.input_components = static_cast<int>(r.components);
  cinfo.in_color_space = r.components == 1 ? JCS_GRAYSCALE : r.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, static_cast<int>(r.quality), TRUE);
  if (r.flags & 1) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = (r.flags & 2) ? TRUE : FALSE;
  cinfo.restart_interval = (r.flags & 4) ? 1 + ((r.flags >> 8) & 7) : 0;
  if (r.components == 3 && (r.flags & 8)) {  // 4:4:4
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
  } else if (r.components == 3 && (r.flags & 16)) {  // 4:2:2
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 1;
  } else if (r.components == 1 && (r.flags & 16)) {  // odd but legal sampling of a grey picture
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
  }
  if (r.components == 4) cinfo.write_Adobe_marker = (r.flags & 32) ? FALSE : TRUE;
  // A scan script of its own, one of four (flag bits 12 and 13).
  std::vector<jpeg_scan_info> script;
  if (r.flags & (1u << 11)) {
    script = scanScript((r.flags >> 12) & 3, cinfo.num_components);
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(r.width) * r.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint32_t y = cinfo.next_scanline;
    for (uint32_t x = 0; x < r.width; ++x)
      for (uint32_t c = 0; c < r.components; ++c)
        row[static_cast<size_t>(x) * r.components + c] =
            static_cast<uint8_t>(x * (r.pattern & 15) + y * (r.pattern >> 4) + c * 85 + (((x ^ y) >> 3) & 1) * 64);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);

  if (r.flags & 64) {
    // Another size in the first frame header: the entropy data no longer fits.
    for (size_t i = 2; i + 8 < bytes.size(); ++i) {
      if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC1 || bytes[i + 1] == 0xC2 ||
                               bytes[i + 1] == 0xC9 || bytes[i + 1] == 0xCA)) {
        bytes[i + 5] = static_cast<uint8_t>(r.headerHeight >> 8);
        bytes[i + 6] = static_cast<uint8_t>(r.headerHeight);
        bytes[i + 7] = static_cast<uint8_t>(r.headerWidth >> 8);
        bytes[i + 8] = static_cast<uint8_t>(r.headerWidth);
        break;
      }
    }
  }
  if (r.cutAt != 0 && r.cutAt < bytes.size()) bytes.resize(r.cutAt);
  return bytes;
}

std::vector<uint8_t> bytesFromRecipe(const uint8_t* data, size_t size) {
  vesko::fuzz::ByteReader in(data + 1, size - 1);
  Recipe r{};
  r.width = 1 + in.take<uint16_t>() % 320;
  r.height = 1 + in.take<uint16_t>() % 320;
  static constexpr uint32_t kComponents[3] = {1, 3, 4};
  r.components = kComponents[in.below(3)];
  r.quality = 1 + in.below(100);
  r.flags = in.take<uint16_t>();
  r.pattern = in.take<uint8_t>();
  r.headerWidth = in.take<uint16_t>();
  r.headerHeight = in.take<uint16_t>();
  r.cutAt = in.take<uint16_t>();
  std::vector<uint8_t> bytes = encodeRecipe(r);
  // The rest: (position, xor) changes.
  while (in.remaining() >= 3 && !bytes.empty()) {
    const uint16_t at = in.take<uint16_t>();
    bytes[at % bytes.size()] ^= in.take<uint8_t>();
  }
  return bytes;
}

bool endsEveryLine(const std::string& messages) {
  return messages.empty() || messages.back() == '\n';
}

void checkOutcome(const DecodeOutcome& outcome, const uint8_t* data, size_t size, bool scaled) {
  const bool isJpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  if (!isJpeg) {
    FUZZ_CHECK(!outcome.image);
    FUZZ_CHECK(outcome.messages.empty());
    FUZZ_CHECK(!outcome.fatal);
    return;
  }
  FUZZ_CHECK(endsEveryLine(outcome.messages));
  if (outcome.fatal) {
    FUZZ_CHECK(!outcome.image);
    FUZZ_CHECK(!outcome.messages.empty());
  }
  if (!outcome.image) return;
  const vesko::ImageFile& file = *outcome.image;
  const vesko::PixelImage& bmp = file.bitmap;
  FUZZ_CHECK(bmp.pixels != nullptr);
  FUZZ_CHECK(bmp.bitsPerPixel == 8 || bmp.bitsPerPixel == 24);
  FUZZ_CHECK(bmp.width > 0 && bmp.height > 0);
  FUZZ_CHECK(file.jpegWidth > 0 && file.jpegHeight > 0);
  FUZZ_CHECK(bmp.rowStride == static_cast<uint32_t>(bmp.width) * (bmp.bitsPerPixel / 8u));
  if (!scaled) {
    FUZZ_CHECK(bmp.width == file.jpegWidth && bmp.height == file.jpegHeight);
  } else {
    // Scaled output is the header size divided by 1, 2, 4 or 8, rounded up.
    bool fits = false;
    for (int32_t denom = 1; denom <= 8; denom *= 2) {
      fits = fits || (bmp.width == (file.jpegWidth + denom - 1) / denom &&
                      bmp.height == (file.jpegHeight + denom - 1) / denom);
    }
    FUZZ_CHECK(fits);
  }
  // Every pixel byte is read: uninitialised or out-of-bounds rows show up
  // under the sanitizers.
  vesko::fuzz::readEveryByte(
      bmp.pixels, static_cast<size_t>(bmp.rowStride) * static_cast<size_t>(bmp.height));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> recipeBytes;
  if (size > 0 && data[0] == 0) {
    recipeBytes = bytesFromRecipe(data, size);
    data = recipeBytes.data();
    size = recipeBytes.size();
  }
  // A picture whose bitmap would exceed the allocation limit even in grey is
  // refused before decoding starts: that costs nothing, so it still runs
  // unscaled. Scaled decoding of it would go ahead at 1/8.
  const uint64_t pixels = framePixels(data, size);
  const bool large = pixels > kMaxHeaderPixels;
  if (large && pixels <= vesko::PixelImage::kMaxBytes) return 0;
  const auto fileSize = static_cast<uint32_t>(size);

  DecodeOutcome whole = vesko::decodeJpegFile("fuzz.jpg", data, size, false);
  checkOutcome(whole, data, size, false);
  DecodeOutcome scaled;
  if (!large) {
    // The scaled decoding reserves its memory at a gate with a small budget;
    // as the oldest file loading it never waits, and what it holds is what
    // the gate counts.
    vesko::LoadGate gate(1 << 20, 1 << 16);
    gate.begin(0);
    vesko::LoadTicket ticket;
    ticket.gate = &gate;
    ticket.index = 0;
    scaled = vesko::decodeJpegFile("fuzz.jpg", data, size, true, &ticket);
    FUZZ_CHECK(gate.inUse() == ticket.held);
    FUZZ_CHECK(gate.waiting() == 0);
    ticket.releaseAll();
    FUZZ_CHECK(ticket.held == 0 && gate.inUse() == 0);
    gate.end(0);
    checkOutcome(scaled, data, size, true);
    // Both decodings read the same headers and data.
    FUZZ_CHECK(static_cast<bool>(whole.image) == static_cast<bool>(scaled.image));
    FUZZ_CHECK(whole.fatal == scaled.fatal);
  }

  if (!large) {
    // At 1/8 scale a progressive file is read without the scans the 1 x 1
    // transform has no use for, where that gives what reading it all gives:
    // the two reads agree byte for byte, messages included. Forced at any
    // picture size.
    vesko::DecodeSettings reducedRead;
    reducedRead.scaleDenom = 8;
    vesko::DecodeSettings fullRead = reducedRead;
    fullRead.skipUnreadScans = false;
    const DecodeOutcome full = vesko::decodeJpegFile("fuzz.jpg", data, size, true, nullptr, fullRead);
    const DecodeOutcome reduced = vesko::decodeJpegFile("fuzz.jpg", data, size, true, nullptr, reducedRead);
    FUZZ_CHECK(full.droppedScans == 0);
    FUZZ_CHECK(full.messages == reduced.messages);
    FUZZ_CHECK(full.fatal == reduced.fatal);
    FUZZ_CHECK(static_cast<bool>(full.image) == static_cast<bool>(reduced.image));
    if (full.image) {
      const vesko::PixelImage& x = full.image->bitmap;
      const vesko::PixelImage& y = reduced.image->bitmap;
      FUZZ_CHECK(x.width == y.width && x.height == y.height && x.bitsPerPixel == y.bitsPerPixel);
      FUZZ_CHECK(std::memcmp(x.pixels, y.pixels, static_cast<size_t>(x.rowStride) * x.height) == 0);
    }
  }

  const bool hadWhole = static_cast<bool>(whole.image);
  ImageSignature a(std::move(whole.image), fileSize);
  ImageSignature b(std::move(scaled.image), fileSize);
  FUZZ_CHECK(!whole.image && !scaled.image);
  FUZZ_CHECK(a.distanceTo(a) == 0 && b.distanceTo(b) == 0);
  FUZZ_CHECK(a.distanceTo(b) == b.distanceTo(a));
  if (hadWhole) {
    FUZZ_CHECK(a.path == "fuzz.jpg" && a.fileSize == fileSize);
  } else {
    // A file without a picture gives the all-zero record.
    const ImageSignature empty;
    FUZZ_CHECK(a.distanceTo(empty) == 0);
    FUZZ_CHECK(a.jpegWidth == 0 && a.decodedWidth == 0 && a.lumaMask == 0);
  }
  return 0;
}
