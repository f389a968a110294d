#pragma once
// Shared test helpers: bitmap builders, a JPEG encoder for fixtures made at
// test time, a scoped temporary directory, a runner for the real binary and
// file times. What differs between systems is in test_support_posix.cpp and
// test_support_win32.cpp; what only POSIX systems can do (a hook in the
// child process, other users' rights) is in test_support_posix.h.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_times.h"

namespace vesko::test {

// Packed RGB (or grey, channels 1) pixels.
struct Bitmap {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::vector<uint8_t> pixels;
  uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
};

Bitmap solid(int w, int h, uint8_t r, uint8_t g, uint8_t b);
Bitmap solidGrey(int w, int h, uint8_t v);
// Top half colour a, bottom half colour b (rows < h/2 are a).
Bitmap topBottom(int w, int h, const uint8_t a[3], const uint8_t b[3]);
// Left half colour a, right half colour b (columns < w/2 are a).
Bitmap leftRight(int w, int h, const uint8_t a[3], const uint8_t b[3]);
// A deterministic "photo-like" picture: smooth gradients and a few shapes,
// varied by seed.
Bitmap scene(int w, int h, uint32_t seed);
// A photograph-like picture: value noise over several octaves (soft
// shapes, finer detail, each octave weaker) and a little grain, in colour;
// detailed enough for the checks that read a JPEG's coefficients.
Bitmap texture(int w, int h, uint32_t seed);
// The grey picture of an RGB one (ITU-R BT.601 weights, rounded).
Bitmap greyOf(const Bitmap& rgb);
// Nearest-neighbour resize and crop helpers for variants.
Bitmap resized(const Bitmap& src, int w, int h);
Bitmap cropped(const Bitmap& src, int x0, int y0, int w, int h);
// The bitmap in orientation o (signature/orientations.h): mirrored left to
// right by bit 0, top to bottom by bit 1, then transposed by bit 2, pixel by
// pixel.
Bitmap turnedBitmap(const Bitmap& src, unsigned o);

// Encodes with libjpeg's compressor. channels 3 = RGB, 1 = grey; cmyk writes a
// 4-component Adobe CMYK JPEG whose decoded pixels give back the RGB picture,
// sequential or with libjpeg's default progression.
std::vector<uint8_t> encodeJpeg(const Bitmap& bmp, int quality = 90);
std::vector<uint8_t> encodeCmykJpeg(const Bitmap& rgb, int quality = 90, bool progressive = false);
// The same as encodeJpeg, written as a progressive (multi-scan) file.
std::vector<uint8_t> encodeProgressiveJpeg(const Bitmap& bmp, int quality = 90);

// One scan of a scan script: frame component indices, the band and the
// successive approximation bits.
struct ScanScript {
  std::vector<int> components;
  int ss = 0, se = 0, ah = 0, al = 0;
};

// What libjpeg's compressor is told for one file. The picture's channels
// choose the colour space: 1 grey, 3 YCbCr (or, with cmyk, an Adobe CMYK
// file whose decoded pixels give the RGB picture back, as encodeCmykJpeg).
struct JpegEncoding {
  int quality = 90;
  bool cmyk = false;
  // Sampling factors (h, v) per component, luma first; empty: libjpeg's
  // defaults (2x2 luma for YCbCr).
  std::vector<std::pair<int, int>> sampling;
  bool progressive = false;  // libjpeg's own progression
  // A scan script instead of libjpeg's (libjpeg refuses an incomplete DC
  // or a band out of order).
  std::vector<ScanScript> scans;
  bool arithmetic = false;
  unsigned restartInterval = 0;  // MCUs between restart markers
  int restartRows = 0;           // or MCU rows
  // The colour space the file stores: libjpeg's choice for the input
  // (YCbCr, grey, or CMYK with cmyk), RGB as it is (3 channels), or YCCK
  // (with cmyk).
  enum class Stored { standard, rgb, ycck } stored = Stored::standard;
  // 64 entries in natural order: the first component's quantization table
  // instead of the IJG one of `quality` (the others keep theirs).
  std::vector<unsigned> lumaTable;
};
std::vector<uint8_t> encodeJpegWith(const Bitmap& bmp, const JpegEncoding& encoding);
// A scan of a script, and the encoding of libjpeg's own progression with
// the given sampling factors (empty: its defaults).
ScanScript scan(std::vector<int> components, int ss, int se, int ah, int al);
JpegEncoding progressive(std::vector<std::pair<int, int>> sampling = {});

// A JPEG cut at its scans: what comes up to the first table or scan after
// the frame, each scan with the markers written just before it (its tables,
// restart interval) and its data, and what follows the last scan. Joined
// again in another order they make a file with the scans in that order.
struct JpegParts {
  std::vector<uint8_t> head;
  std::vector<std::vector<uint8_t>> scans;
  std::vector<uint8_t> tail;
};
JpegParts splitScans(const std::vector<uint8_t>& jpeg);
std::vector<uint8_t> joinScans(const JpegParts& parts);

// A path written with '\\' between directories, in the form the run keeps
// paths in: unchanged on Windows, every '\\' a '/' elsewhere.
std::string keptPath(std::string path);

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);
std::vector<uint8_t> readFile(const std::string& path);

// Makes the directory and its missing parents, the path's bytes taken as
// the program takes them (std::filesystem would read names beyond ASCII in
// another code page on Windows). Throws when it cannot.
void createDirectories(const std::string& path);

// A fresh directory under the system temp dir, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A FILE* whose output is kept for reading back, for code that writes to a
// stream: in memory where the system has open_memstream, else in a
// temporary file that goes when the stream closes. Binary either way: what
// is read back is what was written.
class CapturedStream {
 public:
  CapturedStream();
  ~CapturedStream();
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  // Everything written so far.
  std::string text();

 private:
  // The memory stream's buffer, which open_memstream sets as the stream
  // opens (declared before `stream`); unused for a temporary file.
  char* data_ = nullptr;
  size_t size_ = 0;

 public:
  FILE* const stream;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status; on POSIX 128 + signal for a killed process
};

// Runs the built vesko binary with the arguments in directory cwd. A run
// that prints nothing at all on either stream is a test failure: every run
// of the program writes its usage, a message or its timing lines, so
// silence means the binary did not really run (a Windows build under a
// Wine without its 32-bit loader exits 0 and prints nothing).
//
// Where the program's standard streams are text streams that end lines with
// CR LF (Windows), `out` and `err` come back with every CR LF turned into
// LF, the exact inverse of that translation, so that they compare with what
// the program wrote.
RunResult runVesko(const std::vector<std::string>& args, const std::string& cwd);

// A file's last-access and last-write time as Unix times.
struct FileStamp {
  bool found = false;  // false: the file's times could not be read
  UnixTime access;
  UnixTime write;
};
FileStamp fileStamp(const std::string& path);

// Sets a file's last-access and last-write time to a whole Unix second;
// throws when it cannot.
void setFileStamp(const std::string& path, int64_t unixSeconds);

// The system's real-time clock in whole seconds since 1970, read from the
// clock behind currentFileTime() but converted without it: a time read
// before currentFileTime() is never later than the one it gives. (time()
// may read a coarser clock and lag by a tick.)
int64_t wallClockSeconds();

// Writes `head` at the start of a new file of `size` bytes whose rest is a
// hole: no blocks are written for it. False when the file system cannot
// hold such a file (the file may then be left shorter).
bool writeSparseFile(const std::string& path, const std::vector<uint8_t>& head, uint64_t size);

// Replaces every seconds figure of the timing lines ("%10.4f sec.") by
// "<t> sec." so outputs can be compared exactly.
std::string maskSeconds(const std::string& err);

// JSON lines without their "facts" fields (`,"facts":{...}`), for the
// tests of what the other fields say; strings inside the object may hold
// any character.
std::string withoutFacts(const std::string& jsonLines);

// The lines of `text`, each without its '\n'; what follows the last '\n'
// is not a line.
std::vector<std::string> linesOf(const std::string& text);
// The same for output that must end with a whole line: a test fails when
// text follows the last '\n'.
std::vector<std::string> wholeLinesOf(const std::string& text);

}  // namespace vesko::test
