#include "image/jpeg_callbacks.h"

#include <algorithm>
#include <cstdlib>

#include <jerror.h>

#include "image/jpeg_decoder.h"

namespace vesko {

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

// The warnings that tell of damaged data, as against those of a marker's
// version or a transform flag, which a sound file may give.
bool corruptDataWarning(int code) {
  switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
      return true;
    default:
      return false;
  }
}

// Every message passes here, printed or not: the warnings of damage are
// noted, then libjpeg's own handling prints what it prints.
void emitMessage(j_common_ptr cinfo, int level) {
  auto* mgr = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (level < 0 && corruptDataWarning(cinfo->err->msg_code)) mgr->corruptData = true;
  mgr->standardEmit(cinfo, level);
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
  // libjpeg asks for more after the last byte only when it has not yet met
  // the end-of-image marker.
  reinterpret_cast<JpegErrorManager*>(cinfo->err)->ranOut = true;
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

}  // namespace

void startErrorManager(j_decompress_ptr cinfo, JpegErrorManager& manager) {
  manager.fatal = false;
  manager.outOfMemory = false;
  manager.messages.clear();
  manager.corruptData = false;
  manager.ranOut = false;
  // The scan work is counted per file: a count left from the last file
  // would fail a file that is well within its own budget.
  manager.work = {};
  cinfo->err = jpeg_std_error(&manager.pub);
  manager.pub.error_exit = fatalError;
  manager.pub.output_message = keepMessage;
  manager.standardEmit = manager.pub.emit_message;
  manager.pub.emit_message = emitMessage;
  manager.pub.addon_message_table = kOwnMessages;
  manager.pub.first_addon_message = kTooManyScans;
  manager.pub.last_addon_message = kTooMuchScanWork;
  manager.progress.progress_monitor = limitScans;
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

void continueWithSpans(j_decompress_ptr cinfo, const uint8_t* bytes, const std::vector<ByteSpan>& spans) {
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  const size_t position = static_cast<size_t>(src->pub.next_input_byte - bytes);
  src->pub.bytes_in_buffer = spans[0].end - position;
  src->nextSpan = spans.data() + 1;
  src->spansLeft = spans.size() - 1;
}

}  // namespace vesko
