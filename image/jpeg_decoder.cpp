#include "image/jpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "image/load_gate.h"
#include "image/pixel_image.h"

namespace vesko {

// libjpeg's standard error manager with two methods replaced: the message
// output appends to `messages` instead of writing to stderr, and a fatal
// error jumps back to the guarded step instead of ending the process. The
// progress monitor that bounds the scans lives here too, for the lifetime
// of the decompression.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  bool fatal = false;
  bool outOfMemory = false;
  std::string messages;
  // The blocks the scans of the current file have walked so far, and the
  // most they may walk; begun anew for every file.
  struct ScanWork {
    uint64_t walked = 0;
    uint64_t budget = 0;
    uint64_t pictureBlocks = 0;
    int scan = 0;               // the scan whose rows `rows` counts
    unsigned rows = 0;          // rows of blocks of `scan` already counted
  } work;
};

namespace {

// The decoder's own messages, numbered after libjpeg's in its add-on table
// and formatted by libjpeg like its own.
enum OwnMessage { kTooManyScans = 1000, kTooMuchScanWork = 1001 };
const char* const kOwnMessages[] = {
    "Scan number %d exceeds maximum scans (%d)",                      // kTooManyScans
    "Scan number %d exceeds maximum work (%d passes over the picture)",  // kTooMuchScanWork
    nullptr,
};

void keepMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  auto* mgr = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  mgr->messages += text;
  mgr->messages += '\n';
}

[[noreturn]] void fatalError(j_common_ptr cinfo) {
  keepMessage(cinfo);
  auto* mgr = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  mgr->fatal = true;
  // "Insufficient memory" cases 1 and 3 are single requests beyond what
  // libjpeg allocates at all, asked for by the data; the others are
  // allocations the system refused.
  if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) {
    const int memoryCase = cinfo->err->msg_parm.i[0];
    mgr->outOfMemory = memoryCase != 1 && memoryCase != 3;
  }
  std::longjmp(mgr->jump, 1);
}

// The blocks one pass over every component of the frame walks, as an
// interleaved scan of all of them does (rows and columns of MCUs in full).
uint64_t blocksOfPicture(j_decompress_ptr d) {
  if (d->num_components == 1)
    return static_cast<uint64_t>(d->comp_info[0].width_in_blocks) * d->comp_info[0].height_in_blocks;
  const uint64_t across = (d->image_width + 8u * d->max_h_samp_factor - 1) / (8u * d->max_h_samp_factor);
  const uint64_t down = (d->image_height + 8u * d->max_v_samp_factor - 1) / (8u * d->max_v_samp_factor);
  uint64_t blocks = 0;
  for (int c = 0; c < d->num_components; ++c)
    blocks += across * d->comp_info[c].h_samp_factor * down * d->comp_info[c].v_samp_factor;
  return blocks;
}

// The blocks one row of the current scan holds: its MCUs across the picture
// when it is interleaved, the component's block rows of one iMCU row when
// it is not.
uint64_t blocksPerScanRow(j_decompress_ptr d) {
  if (d->comps_in_scan == 1) {
    const jpeg_component_info* c = d->cur_comp_info[0];
    return static_cast<uint64_t>(c->width_in_blocks) * c->v_samp_factor;
  }
  return static_cast<uint64_t>(d->MCUs_per_row) * d->blocks_in_MCU;
}

[[noreturn]] void failScan(j_common_ptr cinfo, int code, int scan, int limit) {
  cinfo->err->msg_code = code;
  cinfo->err->msg_parm.i[0] = scan;
  cinfo->err->msg_parm.i[1] = limit;
  (*cinfo->err->error_exit)(cinfo);
  std::abort();  // error_exit never returns
}

// libjpeg calls the progress monitor before each step of its input: every
// row of blocks of every scan while it gathers a multi-scan file, and every
// output row. A scan counts as soon as its marker is read, so the file
// fails before libjpeg walks the picture for the first scan over the limit.
//
// libjpeg walks every block of a scan's components, whatever the scan
// holds, so a few bytes of scans claiming a large picture cost seconds.
// The rows each scan has walked are counted, and a file whose scans walk
// more than kScanWorkPasses passes over the whole picture (and more than
// kScanWorkFloor blocks, so that a small picture may use all its scans)
// fails at the row over the budget. libjpeg's own progression scripts walk
// at most 6 passes (grey and four components).
void limitScans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  const int scan = d->input_scan_number;
  if (scan > JpegDecoder::kMaxScans) failScan(cinfo, kTooManyScans, scan, JpegDecoder::kMaxScans);
  if (scan < 1 || d->global_state == 0) return;
  auto* mgr = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  auto& work = mgr->work;
  if (work.budget == 0) {
    work.pictureBlocks = blocksOfPicture(d);
    work.budget = std::max<uint64_t>(work.pictureBlocks * JpegDecoder::kScanWorkPasses,
                                     JpegDecoder::kScanWorkFloor);
  }
  if (scan != work.scan) {
    work.scan = scan;
    work.rows = 0;
  }
  const unsigned rows = d->input_iMCU_row;
  if (rows <= work.rows) return;
  work.walked += (rows - work.rows) * blocksPerScanRow(d);
  work.rows = rows;
  if (work.walked > work.budget)
    failScan(cinfo, kTooMuchScanWork, scan, JpegDecoder::kScanWorkPasses);
}

// The source manager over bytes in memory. The input is not copied: libjpeg
// reads it in place, either whole or as spans of it one after the other
// (the reduced read), which libjpeg cannot tell from one run of the same
// bytes. When the input runs out, the source hands out an end-of-image
// marker, again and again.
struct MemorySource {
  jpeg_source_mgr pub;
  JOCTET* eoiBuffer;
  const uint8_t* base;
  const ByteSpan* nextSpan;  // spans still to hand out after the current one
  size_t spansLeft;
};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  while (src->spansLeft > 0) {
    const ByteSpan span = *src->nextSpan++;
    --src->spansLeft;
    if (span.end > span.begin) {
      src->pub.next_input_byte = src->base + span.begin;
      src->pub.bytes_in_buffer = span.end - span.begin;
      return TRUE;
    }
  }
  src->eoiBuffer[0] = 0xFF;
  src->eoiBuffer[1] = JPEG_EOI;
  src->pub.next_input_byte = src->eoiBuffer;
  src->pub.bytes_in_buffer = 2;
  return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  size_t n = static_cast<size_t>(count);
  while (n >= src->pub.bytes_in_buffer) {
    n -= src->pub.bytes_in_buffer;
    src->pub.next_input_byte += src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    // Without another span the next read meets the end-of-image marker.
    if (src->spansLeft == 0) return;
    fillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= n;
}

void installMemorySource(j_decompress_ptr cinfo, const uint8_t* bytes, size_t count) {
  if (cinfo->src == nullptr) {
    auto* src = static_cast<MemorySource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
    src->eoiBuffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, 2));
    cinfo->src = &src->pub;
  }
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  src->pub.init_source = initSource;
  src->pub.fill_input_buffer = fillInputBuffer;
  src->pub.skip_input_data = skipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = termSource;
  src->pub.next_input_byte = bytes;
  src->pub.bytes_in_buffer = count;
  src->base = bytes;
  src->nextSpan = nullptr;
  src->spansLeft = 0;
}

j_decompress_ptr dinfo(void* p) { return static_cast<j_decompress_ptr>(p); }

}  // namespace

bool scanSkippingVerified() {
#if defined(LIBJPEG_TURBO_VERSION_NUMBER) && LIBJPEG_TURBO_VERSION_NUMBER == 2001005
  return true;
#else
  return false;
#endif
}

JpegDecoder::JpegDecoder() = default;

JpegDecoder::~JpegDecoder() {
  destroy();
  delete dinfo(decompressor);
  delete errorManager;
}

void JpegDecoder::destroy() {
  finish();
  if (live) {
    jpeg_destroy_decompress(dinfo(decompressor));
    live = 0;
  }
}

void JpegDecoder::finish() {
  ready = 0;
  if (live) {
    j_decompress_ptr cinfo = dinfo(decompressor);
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
  coefficients.release();
}

const std::string& JpegDecoder::messages() const {
  static const std::string none;
  return errorManager ? errorManager->messages : none;
}

bool JpegDecoder::fatal() const { return errorManager && errorManager->fatal; }
uint64_t JpegDecoder::scanWork() const { return errorManager ? errorManager->work.walked : 0; }
uint64_t JpegDecoder::pictureBlocks() const { return errorManager ? errorManager->work.pictureBlocks : 0; }
bool JpegDecoder::outOfMemory() const { return errorManager && errorManager->outOfMemory; }

int32_t JpegDecoder::outputWidth() const { return static_cast<int32_t>(dinfo(decompressor)->output_width); }
int32_t JpegDecoder::outputHeight() const { return static_cast<int32_t>(dinfo(decompressor)->output_height); }
size_t JpegDecoder::outputRowBytes() const {
  return static_cast<size_t>(dinfo(decompressor)->output_width) * static_cast<size_t>(outputBits) / 8;
}

void JpegDecoder::begin() {
  // The libjpeg object serves kFilesPerObject files, then a new one frees
  // the tables the old one gathered.
  if (filesOfObject >= kFilesPerObject)
    destroy();
  else
    finish();
  if (!decompressor) decompressor = new jpeg_decompress_struct{};
  if (!errorManager) errorManager = new JpegErrorManager{};
  errorManager->fatal = false;
  errorManager->outOfMemory = false;
  errorManager->messages.clear();
  // The scan work is counted per file: a count left from the last file
  // would fail a file that is well within its own budget.
  errorManager->work = {};
  keptSpans.clear();
  droppedScans = 0;
  j_decompress_ptr cinfo = dinfo(decompressor);
  // As a new error manager: no warning yet (libjpeg passes on only the
  // first of each file).
  cinfo->err = jpeg_std_error(&errorManager->pub);
  errorManager->pub.error_exit = fatalError;
  errorManager->pub.output_message = keepMessage;
  errorManager->pub.addon_message_table = kOwnMessages;
  errorManager->pub.first_addon_message = kTooManyScans;
  errorManager->pub.last_addon_message = kTooMuchScanWork;
  errorManager->progress.progress_monitor = limitScans;
}

bool JpegDecoder::open(const uint8_t* bytes, size_t byteCount, bool useScaledDecode,
                       LoadTicket* ticket, const DecodeSettings& settings) {
  begin();
  if (!headerSteps(bytes, byteCount, useScaledDecode, settings)) {
    finish();
    return false;
  }
  ScanPlan plan;
  if (settings.skipUnreadScans && scanSkippingVerified()) plan = reducedRead(bytes, byteCount);
  // Outside the guarded steps: waiting here holds nothing of libjpeg's
  // beyond the header. The reduced read needs what the full one does (the
  // same frame), and its check of the scan data needs a sixteenth of the
  // coefficient buffer, given back before libjpeg allocates it.
  if (ticket) ticket->reserve(workBytes);
  bool reduced = false;
  if (plan.usable()) {
    try {
      reduced = scansDecodeCleanly(bytes, plan);
    } catch (const std::bad_alloc&) {
      // The check is only a way to go faster.
    }
  }
  if (reduced) {
    droppedScans = plan.droppedScans;
    keptSpans = std::move(plan.kept);
    plan = ScanPlan{};
    if (startReduced(bytes) && errorManager->pub.num_warnings == 0) {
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
        finish();
        return false;
      }
      reduced = false;
    }
  }
  if (!reduced) {
    dinfo(decompressor)->do_block_smoothing = settings.blockSmoothing ? TRUE : FALSE;
    if (!startSteps()) {
      finish();
      return false;
    }
  }
  if (outputBits == 8)
    for (uint32_t v = 0; v < 256; ++v) greyRamp[v] = 0xFF000000u | (v << 16) | (v << 8) | v;
  ready = 1;
  return true;
}

// Every libjpeg call that may fail runs below a setjmp in these small
// functions; their locals are trivially destructible, so the jump back skips
// no destructor.
bool JpegDecoder::headerSteps(const uint8_t* bytes, size_t byteCount, bool useScaledDecode,
                              const DecodeSettings& settings) {
  j_decompress_ptr cinfo = dinfo(decompressor);
  if (setjmp(errorManager->jump)) return false;
  if (!live) {
    jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    live = 1;
    filesOfObject = 0;
    coefficients.attach(cinfo);
    // Creation clears every field but the error manager.
    cinfo->progress = &errorManager->progress;
  }
  ++filesOfObject;
  installMemorySource(cinfo, bytes, byteCount);
  jpeg_read_header(cinfo, TRUE);
  headerWidth = static_cast<int32_t>(cinfo->image_width);
  headerHeight = static_cast<int32_t>(cinfo->image_height);
  unsigned denom = 1;
  if (settings.scaleDenom != 0) {
    denom = settings.scaleDenom;
  } else if (useScaledDecode && headerWidth >= 512 && headerHeight >= 512) {
    if (headerWidth >= 2048 && headerHeight >= 2048)
      denom = 8;
    else if (headerWidth >= 1024)
      denom = 4;
    else
      denom = 2;
  }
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
  workBytes = bitmapBytes + coefBytes;
  return true;
}

ScanPlan JpegDecoder::reducedRead(const uint8_t* bytes, size_t byteCount) {
  j_decompress_ptr cinfo = dinfo(decompressor);
  // A warning of the header is the file's first either way, but the
  // reduced read is only used when it meets none.
  if (!cinfo->progressive_mode || cinfo->arith_code || errorManager->pub.num_warnings != 0)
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
  j_decompress_ptr cinfo = dinfo(decompressor);
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  const size_t position = static_cast<size_t>(src->pub.next_input_byte - bytes);
  src->pub.bytes_in_buffer = keptSpans[0].end - position;
  src->nextSpan = keptSpans.data() + 1;
  src->spansLeft = keptSpans.size() - 1;
  // Without the AC scans libjpeg would smooth the blocks of a progression
  // it sees as incomplete; the full read of a complete one does not.
  cinfo->do_block_smoothing = FALSE;
  return startSteps();
}

bool JpegDecoder::startSteps() {
  j_decompress_ptr cinfo = dinfo(decompressor);
  if (setjmp(errorManager->jump)) return false;
  jpeg_start_decompress(cinfo);
  outputBits = 8 * cinfo->output_components;
  if (outputBits != 8 && outputBits != 24) outputBits = 24;
  return true;
}

bool JpegDecoder::readAll(uint8_t* destination) {
  if (!ready) return false;
  const bool done = readSteps(destination);
  finish();
  return done;
}

bool JpegDecoder::readSteps(uint8_t* destination) {
  j_decompress_ptr cinfo = dinfo(decompressor);
  if (setjmp(errorManager->jump)) return false;
  const size_t width = cinfo->output_width;
  const size_t jpegRow = static_cast<size_t>(cinfo->output_components) * width;
  const size_t outRow = width * static_cast<size_t>(outputBits) / 8;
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
      // libjpeg hands out Adobe CMYK inverted (255 = no ink): each pixel
      // becomes R = C*K/255, G = M*K/255, B = Y*K/255, rounded.
      for (size_t x = 0; x < width; ++x, in += 4) {
        const unsigned k = in[3];
        out[3 * x] = static_cast<uint8_t>((in[0] * k + 127) / 255);
        out[3 * x + 1] = static_cast<uint8_t>((in[1] * k + 127) / 255);
        out[3 * x + 2] = static_cast<uint8_t>((in[2] * k + 127) / 255);
      }
    } else {
      std::memcpy(out, in, copy);
      if (fill > 0) std::memset(out + copy, 0, fill);
    }
    out += outRow;
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace vesko
