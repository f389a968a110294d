#include "image/jpeg_coefficients.h"

#include <csetjmp>
#include <cstring>
#include <memory>

#include "image/jpeg_callbacks.h"
#include "image/pixel_image.h"

namespace vesko {

namespace {

struct Reader {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager errors{};
  bool created = false;
  ~Reader() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// The bytes of the whole-picture block arrays jpeg_read_coefficients makes
// for every component.
uint64_t coefficientBytes(const jpeg_decompress_struct& d) {
  uint64_t bytes = 0;
  for (int c = 0; c < d.num_components; ++c) {
    const jpeg_component_info& comp = d.comp_info[c];
    const uint64_t across = (static_cast<uint64_t>(d.image_width) * comp.h_samp_factor +
                             8ull * d.max_h_samp_factor - 1) / (8ull * d.max_h_samp_factor);
    const uint64_t down = (static_cast<uint64_t>(d.image_height) * comp.v_samp_factor +
                           8ull * d.max_v_samp_factor - 1) / (8ull * d.max_v_samp_factor);
    // Rounded up to whole MCUs, as libjpeg allocates them.
    const uint64_t h = comp.h_samp_factor, v = comp.v_samp_factor;
    bytes += ((across + h - 1) / h * h) * ((down + v - 1) / v * v) * sizeof(JBLOCK);
  }
  return bytes;
}

// Every libjpeg call that may fail runs below the setjmp; the locals are
// trivially destructible, so the jump back skips no destructor.
bool readSteps(Reader& r, const uint8_t* bytes, size_t byteCount, ComponentCoefficients& out) {
  j_decompress_ptr cinfo = &r.cinfo;
  if (setjmp(r.errors.jump)) return false;
  jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  r.created = true;
  cinfo->progress = &r.errors.progress;
  installMemorySource(cinfo, bytes, byteCount);
  jpeg_read_header(cinfo, TRUE);
  if (cinfo->num_components < 1 || coefficientBytes(*cinfo) > PixelImage::kMaxBytes) return false;
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(cinfo);
  if (arrays == nullptr || r.errors.pub.num_warnings != 0) return false;
  const jpeg_component_info& comp = cinfo->comp_info[0];
  const JQUANT_TBL* table = comp.quant_table;
  if (table == nullptr) return false;
  for (int k = 0; k < 64; ++k) out.steps[k] = table->quantval[k];
  out.widthInBlocks = static_cast<int>(comp.width_in_blocks);
  out.heightInBlocks = static_cast<int>(comp.height_in_blocks);
  out.blocks.resize(static_cast<size_t>(out.widthInBlocks) * out.heightInBlocks * 64);
  int16_t* to = out.blocks.data();
  for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
    JBLOCKARRAY rows = (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                          arrays[0], row, 1, FALSE);
    std::memcpy(to, rows[0], sizeof(JBLOCK) * comp.width_in_blocks);
    to += 64 * static_cast<size_t>(comp.width_in_blocks);
  }
  jpeg_finish_decompress(cinfo);
  return r.errors.pub.num_warnings == 0;
}

}  // namespace

bool readFirstComponentCoefficients(const uint8_t* bytes, size_t byteCount,
                                    ComponentCoefficients& out) {
  static_assert(sizeof(JCOEF) == sizeof(int16_t), "libjpeg keeps 16-bit coefficients");
  if (bytes == nullptr || byteCount < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  auto reader = std::make_unique<Reader>();
  startErrorManager(&reader->cinfo, reader->errors);
  return readSteps(*reader, bytes, byteCount, out);
}

}  // namespace vesko
