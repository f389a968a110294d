#include "image/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "facts/jpeg_quality.h"
#include "image/decode_scale.h"
#include "image/jpeg_callbacks.h"
#include "image/load_gate.h"
#include "image/pixel_image.h"

namespace vesko {

struct JpegDecoder::Libjpeg {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager errors{};
};

void JpegDecoder::DestroyDecompress::operator()(jpeg_decompress_struct* cinfo) const {
  jpeg_destroy_decompress(cinfo);
}

bool scanSkippingVerified() {
#if defined(LIBJPEG_TURBO_VERSION_NUMBER) && LIBJPEG_TURBO_VERSION_NUMBER == 2001005
  return true;
#else
  return false;
#endif
}

JpegDecoder::JpegDecoder() = default;

JpegDecoder::~JpegDecoder() { destroy(); }

void JpegDecoder::destroy() {
  finish();
  created_.reset();
}

void JpegDecoder::finish() {
  ready_ = false;
  if (created_) {
    j_decompress_ptr cinfo = created_.get();
    // Frees everything of the file (libjpeg's image pool) and makes the
    // object ready for another; it cannot fail.
    jpeg_abort_decompress(cinfo);
    // Tables persist in a libjpeg object from one datastream to the next
    // (for streams that leave them out); a file must not see another's, so
    // the object forgets them, as a new one has none. Their storage stays in
    // the object's permanent pool until it is destroyed.
    for (int i = 0; i < NUM_QUANT_TBLS; ++i) cinfo->quant_tbl_ptrs[i] = nullptr;
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
      cinfo->dc_huff_tbl_ptrs[i] = nullptr;
      cinfo->ac_huff_tbl_ptrs[i] = nullptr;
    }
  }
  coefficients_.release();
}

const std::string& JpegDecoder::messages() const {
  static const std::string none;
  return libjpeg_ ? libjpeg_->errors.messages : none;
}

bool JpegDecoder::fatal() const { return libjpeg_ && libjpeg_->errors.fatal; }
uint64_t JpegDecoder::scanWork() const { return libjpeg_ ? libjpeg_->errors.work.walked : 0; }
uint64_t JpegDecoder::pictureBlocks() const { return libjpeg_ ? libjpeg_->errors.work.pictureBlocks : 0; }
bool JpegDecoder::outOfMemory() const { return libjpeg_ && libjpeg_->errors.outOfMemory; }

int32_t JpegDecoder::outputWidth() const {
  return libjpeg_ ? static_cast<int32_t>(libjpeg_->cinfo.output_width) : 0;
}
int32_t JpegDecoder::outputHeight() const {
  return libjpeg_ ? static_cast<int32_t>(libjpeg_->cinfo.output_height) : 0;
}
size_t JpegDecoder::outputRowBytes() const {
  return static_cast<size_t>(outputWidth()) * static_cast<size_t>(outputBits_) / 8;
}

void JpegDecoder::begin() {
  // The libjpeg object serves kFilesPerObject files, then a new one frees
  // the tables the old one gathered.
  if (filesOfObject_ >= kFilesPerObject)
    destroy();
  else
    finish();
  if (!libjpeg_) libjpeg_ = std::make_unique<Libjpeg>();
  keptSpans_.clear();
  droppedScans_ = 0;
  facts_ = PictureFacts{};
  startErrorManager(&libjpeg_->cinfo, libjpeg_->errors);
}

bool JpegDecoder::open(const uint8_t* bytes, size_t byteCount, bool useScaledDecode,
                       LoadTicket* ticket, const DecodeSettings& settings) {
  begin();
  if (!headerSteps(bytes, byteCount, useScaledDecode, settings)) {
    if (fatal()) facts_.damaged = Tristate::yes;
    finish();
    return false;
  }
  ScanPlan plan;
  if (settings.skipUnreadScans && scanSkippingVerified()) plan = reducedRead(bytes, byteCount);
  // Outside the guarded steps: waiting here holds nothing of libjpeg's
  // beyond the header. The reduced read needs what the full one does (the
  // same frame), and its check of the scan data needs a sixteenth of the
  // coefficient buffer, given back before libjpeg allocates it.
  if (ticket) ticket->reserve(workBytes_);
  bool reduced = false;
  if (plan.usable()) {
    try {
      reduced = scansDecodeCleanly(bytes, plan);
    } catch (const std::bad_alloc&) {
      // The check is only a way to go faster.
    }
  }
  if (reduced) {
    droppedScans_ = plan.droppedScans;
    keptSpans_ = std::move(plan.kept);
    plan = ScanPlan{};
    if (startReduced(bytes) && libjpeg_->errors.pub.num_warnings == 0) {
      // Read without the dropped scans.
    } else if (outOfMemory()) {
      finish();
      return false;
    } else {
      // Something the checks did not foresee made libjpeg warn or fail:
      // the file is read again in full, so that what it reports is what
      // the full read reports.
      begin();
      if (!headerSteps(bytes, byteCount, useScaledDecode, settings)) {
        if (fatal()) facts_.damaged = Tristate::yes;
        finish();
        return false;
      }
      reduced = false;
    }
  }
  if (!reduced) {
    libjpeg_->cinfo.do_block_smoothing = settings.blockSmoothing ? TRUE : FALSE;
    if (!startSteps()) {
      facts_.damaged = Tristate::yes;
      finish();
      return false;
    }
  }
  ready_ = true;
  return true;
}

// Every libjpeg call that may fail runs below a setjmp in these small
// functions; their locals are trivially destructible, so the jump back skips
// no destructor.
bool JpegDecoder::headerSteps(const uint8_t* bytes, size_t byteCount, bool useScaledDecode,
                              const DecodeSettings& settings) {
  j_decompress_ptr cinfo = &libjpeg_->cinfo;
  if (setjmp(libjpeg_->errors.jump)) return false;
  if (!created_) {
    jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    created_.reset(cinfo);
    filesOfObject_ = 0;
    coefficients_.attach(cinfo);
    // Creation clears every field but the error manager.
    cinfo->progress = &libjpeg_->errors.progress;
  }
  ++filesOfObject_;
  installMemorySource(cinfo, bytes, byteCount);
  jpeg_read_header(cinfo, TRUE);
  noteHeaderFacts();
  headerWidth_ = static_cast<int32_t>(cinfo->image_width);
  headerHeight_ = static_cast<int32_t>(cinfo->image_height);
  const unsigned denom = chooseScale(headerWidth_, headerHeight_, useScaledDecode, settings.scaleDenom);
  if (denom > 1) {
    cinfo->dct_method = JDCT_IFAST;
    cinfo->scale_num = 1;
    cinfo->scale_denom = denom;
  }
  // Refuse pictures whose bitmap, or the whole-picture coefficient buffer
  // that multi-scan files need, would exceed the allocation limit: a tiny
  // file may claim 65500 x 65500 pixels.
  jpeg_calc_output_dimensions(cinfo);
  const uint64_t channels = cinfo->output_components == 1 ? 1 : 3;
  const uint64_t bitmapBytes = static_cast<uint64_t>(cinfo->output_width) * cinfo->output_height * channels;
  if (bitmapBytes > PixelImage::kMaxBytes) return false;
  uint64_t coefBytes = 0;
  if (jpeg_has_multiple_scans(cinfo)) {
    for (int c = 0; c < cinfo->num_components; ++c) {
      const jpeg_component_info& comp = cinfo->comp_info[c];
      const uint64_t wBlocks = (static_cast<uint64_t>(cinfo->image_width) * comp.h_samp_factor +
                                8ull * cinfo->max_h_samp_factor - 1) / (8ull * cinfo->max_h_samp_factor);
      const uint64_t hBlocks = (static_cast<uint64_t>(cinfo->image_height) * comp.v_samp_factor +
                                8ull * cinfo->max_v_samp_factor - 1) / (8ull * cinfo->max_v_samp_factor);
      coefBytes += wBlocks * hBlocks * sizeof(JBLOCK);
    }
    if (coefBytes > PixelImage::kMaxBytes) return false;
  }
  workBytes_ = bitmapBytes + coefBytes;
  return true;
}

ScanPlan JpegDecoder::reducedRead(const uint8_t* bytes, size_t byteCount) {
  j_decompress_ptr cinfo = &libjpeg_->cinfo;
  // A warning of the header is the file's first either way, but the
  // reduced read is only used when it meets none.
  if (!cinfo->progressive_mode || cinfo->arith_code || libjpeg_->errors.pub.num_warnings != 0)
    return ScanPlan{};
  // The components libjpeg gives the 1 x 1 transform at this scale, which
  // reads the DC coefficient alone.
  uint32_t unreadAc = 0;
  for (int c = 0; c < cinfo->num_components && c < 32; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
#if JPEG_LIB_VERSION >= 70
    const bool dcOnly = comp.DCT_h_scaled_size == 1 && comp.DCT_v_scaled_size == 1;
#else
    const bool dcOnly = comp.DCT_scaled_size == 1;
#endif
    if (dcOnly) unreadAc |= 1u << c;
  }
  if (unreadAc == 0) return ScanPlan{};
  ScanPlan plan = planScans(bytes, byteCount, unreadAc, kMaxScans);
  if (!plan.usable()) return plan;
  // The walk must have read the frame libjpeg read.
  bool same = plan.width == cinfo->image_width && plan.height == cinfo->image_height &&
              static_cast<int>(plan.components.size()) == cinfo->num_components;
  for (int c = 0; same && c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    same = plan.components[c].id == comp.component_id && plan.components[c].h == comp.h_samp_factor &&
           plan.components[c].v == comp.v_samp_factor;
  }
  // libjpeg has read the header up to the first scan's data, which the
  // reduced read keeps: from there on it reads the kept spans.
  const auto* src = cinfo->src;
  const size_t position = static_cast<size_t>(src->next_input_byte - bytes);
  if (!same || src->bytes_in_buffer != byteCount - position || plan.kept.empty() ||
      plan.kept[0].begin != 0 || position > plan.kept[0].end)
    plan.verdict = ScanPlanVerdict::markerLayout;
  return plan;
}

bool JpegDecoder::startReduced(const uint8_t* bytes) {
  j_decompress_ptr cinfo = &libjpeg_->cinfo;
  continueWithSpans(cinfo, bytes, keptSpans_);
  // Without the AC scans libjpeg would smooth the blocks of a progression
  // it sees as incomplete; the full read of a complete one does not.
  cinfo->do_block_smoothing = FALSE;
  return startSteps();
}

bool JpegDecoder::startSteps() {
  j_decompress_ptr cinfo = &libjpeg_->cinfo;
  if (setjmp(libjpeg_->errors.jump)) return false;
  jpeg_start_decompress(cinfo);
  outputBits_ = 8 * cinfo->output_components;
  if (outputBits_ != 8 && outputBits_ != 24) outputBits_ = 24;
  return true;
}

bool JpegDecoder::readAll(uint8_t* destination) {
  if (!ready_) return false;
  const bool done = readSteps(destination);
  const JpegErrorManager& errors = libjpeg_->errors;
  facts_.damaged = !done || errors.fatal || errors.corruptData || errors.ranOut ? Tristate::yes : Tristate::no;
  finish();
  return done;
}

void JpegDecoder::noteHeaderFacts() {
  const j_decompress_ptr cinfo = &libjpeg_->cinfo;
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE: facts_.colour = ColourModel::grey; break;
    case JCS_YCbCr: facts_.colour = ColourModel::ycbcr; break;
    case JCS_RGB: facts_.colour = ColourModel::rgb; break;
    case JCS_CMYK: facts_.colour = ColourModel::cmyk; break;
    case JCS_YCCK: facts_.colour = ColourModel::ycck; break;
    default: facts_.colour = ColourModel::unknown; break;
  }
  facts_.progressive = cinfo->progressive_mode ? Tristate::yes : Tristate::no;
  // The tables of the first component and, when it has another, the
  // second's: libjpeg keeps them in natural order, as the header gave them.
  QuantTables tables;
  uint16_t luminance[64], chrominance[64];
  const auto tableOf = [cinfo](int component, uint16_t* out) {
    if (component >= cinfo->num_components) return false;
    const int slot = cinfo->comp_info[component].quant_tbl_no;
    if (slot < 0 || slot >= NUM_QUANT_TBLS || !cinfo->quant_tbl_ptrs[slot]) return false;
    for (int i = 0; i < 64; ++i) out[i] = cinfo->quant_tbl_ptrs[slot]->quantval[i];
    return true;
  };
  if (tableOf(0, luminance)) {
    tables.luminance = luminance;
    if (cinfo->num_components > 1 &&
        cinfo->comp_info[1].quant_tbl_no != cinfo->comp_info[0].quant_tbl_no &&
        tableOf(1, chrominance))
      tables.chrominance = chrominance;
  }
  facts_.quality = estimateJpegQuality(tables);
}

bool JpegDecoder::readSteps(uint8_t* destination) {
  j_decompress_ptr cinfo = &libjpeg_->cinfo;
  if (setjmp(libjpeg_->errors.jump)) return false;
  const size_t width = cinfo->output_width;
  const size_t jpegRow = static_cast<size_t>(cinfo->output_components) * width;
  const size_t outRow = width * static_cast<size_t>(outputBits_) / 8;
  const bool cmyk = cinfo->out_color_space == JCS_CMYK && cinfo->output_components == 4;
  uint8_t* out = destination;
  if (!cmyk && jpegRow == outRow) {
    // The rows libjpeg writes are the bitmap's: it writes them in place,
    // as many at a time as it hands out at once.
    JSAMPROW rows[kRowsAtOnce];
    while (cinfo->output_scanline < cinfo->output_height) {
      const JDIMENSION left = cinfo->output_height - cinfo->output_scanline;
      const JDIMENSION count = left < kRowsAtOnce ? left : kRowsAtOnce;
      for (JDIMENSION k = 0; k < count; ++k) rows[k] = out + k * outRow;
      out += outRow * jpeg_read_scanlines(cinfo, rows, count);
    }
    jpeg_finish_decompress(cinfo);
    return true;
  }
  const size_t copy = jpegRow < outRow ? jpegRow : outRow;
  const size_t fill = outRow - copy;
  JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(jpegRow), 1);
  while (cinfo->output_scanline < cinfo->output_height) {
    jpeg_read_scanlines(cinfo, row, 1);
    const JSAMPLE* in = row[0];
    if (cmyk) {
      invertedCmykToRgb(in, width, out);
    } else {
      std::memcpy(out, in, copy);
      if (fill > 0) std::memset(out + copy, 0, fill);
    }
    out += outRow;
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

void invertedCmykToRgb(const uint8_t* cmyk, size_t width, uint8_t* rgb) {
  for (size_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = cmyk[3];
    rgb[0] = static_cast<uint8_t>((cmyk[0] * k + 127) / 255);
    rgb[1] = static_cast<uint8_t>((cmyk[1] * k + 127) / 255);
    rgb[2] = static_cast<uint8_t>((cmyk[2] * k + 127) / 255);
  }
}

}  // namespace vesko
