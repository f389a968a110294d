#include "image/jpeg_coefficients.h"

#include <csetjmp>
#include <cstring>
#include <memory>

#include "image/jpeg_callbacks.h"
#include "image/jpeg_decoder.h"
#include "image/pixel_image.h"
#include "image/progressive_rows.h"

namespace vesko {

namespace {

struct Reader {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager errors{};
  bool created = false;
  // The memory manager's method the request of the block arrays passes
  // through, and the first component's array it gave.
  jvirt_barray_ptr (*requestArrays)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION) = nullptr;
  jvirt_barray_ptr firstArray = nullptr;
  // The progress monitor's own method (the bound on the scans' work), and
  // when to stop a one-scan file: after `enoughRows` block rows of the
  // first component, 0 never. `stopped` and `rowsRead` tell that it did.
  void (*boundScans)(j_common_ptr) = nullptr;
  JDIMENSION enoughRows = 0;
  bool stopped = false;
  bool copying = false;
  JDIMENSION rowsRead = 0;
  ~Reader() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

jvirt_barray_ptr requestAndKeep(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION width,
                                JDIMENSION height, JDIMENSION maxAccess) {
  auto* r = static_cast<Reader*>(cinfo->client_data);
  jvirt_barray_ptr array = r->requestArrays(cinfo, pool, preZero, width, height, maxAccess);
  // libjpeg asks for the components' arrays in their order.
  if (r->firstArray == nullptr) r->firstArray = array;
  return array;
}

// Called before each row of blocks is read: once the rows read are enough,
// jumps back to the reader, which takes them from the array as they are.
// (The arrays live in memory, and every row before the current one has
// been written.)
void stopWhenEnough(j_common_ptr cinfo) {
  auto* r = static_cast<Reader*>(cinfo->client_data);
  r->boundScans(cinfo);
  if (r->enoughRows == 0 || r->firstArray == nullptr) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  const JDIMENSION rows = d->input_iMCU_row * static_cast<JDIMENSION>(d->comp_info[0].v_samp_factor);
  if (rows < r->enoughRows) return;
  r->rowsRead = rows < d->comp_info[0].height_in_blocks ? rows : d->comp_info[0].height_in_blocks;
  r->stopped = true;
  std::longjmp(r->errors.jump, 1);
}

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

// Copies the first `rows` block rows of the first component.
void copyRows(Reader& r, jvirt_barray_ptr array, JDIMENSION rows, ComponentCoefficients& out) {
  j_decompress_ptr cinfo = &r.cinfo;
  const jpeg_component_info& comp = cinfo->comp_info[0];
  out.widthInBlocks = static_cast<int>(comp.width_in_blocks);
  out.heightInBlocks = static_cast<int>(rows);
  out.blocks.resize(static_cast<size_t>(out.widthInBlocks) * out.heightInBlocks * 64);
  int16_t* to = out.blocks.data();
  for (JDIMENSION row = 0; row < rows; ++row) {
    JBLOCKARRAY blocks = (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo), array, row, 1, FALSE);
    std::memcpy(to, blocks[0], sizeof(JBLOCK) * comp.width_in_blocks);
    to += 64 * static_cast<size_t>(comp.width_in_blocks);
  }
}

bool takeSteps(const jpeg_decompress_struct& d, ComponentCoefficients& out) {
  const JQUANT_TBL* table = d.comp_info[0].quant_table;
  if (table == nullptr) return false;
  for (int k = 0; k < 64; ++k) out.steps[k] = table->quantval[k];
  return true;
}

// The first rows of a progressive file, and the table the first component
// will take: the one its slot holds at the first scan, as no table comes
// after a scan when the reader answers.
bool readFirstRows(const jpeg_decompress_struct& d, const uint8_t* bytes, size_t byteCount, uint32_t rows,
                   ComponentCoefficients& out) {
  const int slot = d.comp_info[0].quant_tbl_no;
  if (slot < 0 || slot >= NUM_QUANT_TBLS || d.quant_tbl_ptrs[slot] == nullptr) return false;
  if (!readProgressiveFirstRows(bytes, byteCount, rows, JpegDecoder::kMaxScans, out)) return false;
  for (int k = 0; k < 64; ++k) out.steps[k] = d.quant_tbl_ptrs[slot]->quantval[k];
  return true;
}

// Every libjpeg call that may fail runs below the setjmp; the locals are
// trivially destructible, so the jump back skips no destructor. The jump
// back from stopWhenEnough lands there too, and the rows read are copied
// (a failure while copying jumps back once more and fails).
bool readSteps(Reader& r, const uint8_t* bytes, size_t byteCount, size_t enoughBlocks,
               ComponentCoefficients& out) {
  j_decompress_ptr cinfo = &r.cinfo;
  if (setjmp(r.errors.jump)) {
    if (!r.stopped || r.copying || r.errors.pub.num_warnings != 0 || !takeSteps(*cinfo, out)) return false;
    r.copying = true;
    copyRows(r, r.firstArray, r.rowsRead, out);
    return true;
  }
  jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  r.created = true;
  cinfo->client_data = &r;
  r.requestArrays = cinfo->mem->request_virt_barray;
  cinfo->mem->request_virt_barray = requestAndKeep;
  r.boundScans = r.errors.progress.progress_monitor;
  r.errors.progress.progress_monitor = stopWhenEnough;
  cinfo->progress = &r.errors.progress;
  installMemorySource(cinfo, bytes, byteCount);
  jpeg_read_header(cinfo, TRUE);
  if (cinfo->num_components < 1 || coefficientBytes(*cinfo) > PixelImage::kMaxBytes) return false;
  // Only a file of one scan has its first rows complete before the rest is
  // read by libjpeg; a progressive Huffman file has them read here, each
  // scan only up to them, unless that reader leaves the file to libjpeg.
  const JDIMENSION width = cinfo->comp_info[0].width_in_blocks;
  if (enoughBlocks > 0 && width > 0) {
    const size_t rows = (enoughBlocks + width - 1) / width;
    if (rows < cinfo->comp_info[0].height_in_blocks) {
      if (!jpeg_has_multiple_scans(cinfo)) {
        r.enoughRows = static_cast<JDIMENSION>(rows);
      } else if (cinfo->progressive_mode && !cinfo->arith_code && r.errors.pub.num_warnings == 0 &&
                 readFirstRows(*cinfo, bytes, byteCount, static_cast<uint32_t>(rows), out)) {
        return true;
      }
    }
  }
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(cinfo);
  r.enoughRows = 0;
  if (arrays == nullptr || r.errors.pub.num_warnings != 0 || !takeSteps(*cinfo, out)) return false;
  copyRows(r, arrays[0], cinfo->comp_info[0].height_in_blocks, out);
  jpeg_finish_decompress(cinfo);
  return r.errors.pub.num_warnings == 0;
}

}  // namespace

bool readFirstComponentCoefficients(const uint8_t* bytes, size_t byteCount,
                                    ComponentCoefficients& out, size_t enoughBlocks) {
  static_assert(sizeof(JCOEF) == sizeof(int16_t), "libjpeg keeps 16-bit coefficients");
  if (bytes == nullptr || byteCount < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  auto reader = std::make_unique<Reader>();
  startErrorManager(&reader->cinfo, reader->errors);
  return readSteps(*reader, bytes, byteCount, enoughBlocks, out);
}

}  // namespace vesko
