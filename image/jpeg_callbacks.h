#pragma once
// What libjpeg calls back during a decompression: the error manager that
// keeps its messages and jumps back on a fatal error, the progress monitor
// that bounds the work of the scans, and the source that hands out bytes
// held in memory.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "image/scan_plan.h"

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
  // The file is damaged as libjpeg sees it: one of its warnings, printed or
  // not, was of corrupt data (a bad code, data cut short, a marker out of
  // place, a bogus progression).
  bool corruptData = false;
  // The source ran out of bytes before libjpeg had read the end-of-image
  // marker: the file ends early.
  bool ranOut = false;
  // libjpeg's own emit_message, which counts the warnings and prints the
  // first one through output_message.
  void (*standardEmit)(j_common_ptr, int) = nullptr;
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

// Begins a file with a fresh error manager: no message, no failure, no
// scan work, no sign of damage, and no warning yet (libjpeg passes on only the first of each
// file). Sets cinfo->err; the progress monitor is the manager's `progress`.
void startErrorManager(j_decompress_ptr cinfo, JpegErrorManager& manager);

// Makes libjpeg read bytes[0, count) in place, with no copy; past the end
// it reads an end-of-image marker, again and again. The source is made in
// the object's permanent pool the first time.
void installMemorySource(j_decompress_ptr cinfo, const uint8_t* bytes, size_t count);

// From where the installed source has got to in bytes (inside the first
// span), the source goes on through the end of spans[0] and then hands out
// the other spans one after the other. spans stays alive while libjpeg
// reads.
void continueWithSpans(j_decompress_ptr cinfo, const uint8_t* bytes, const std::vector<ByteSpan>& spans);

}  // namespace vesko
