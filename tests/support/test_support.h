#pragma once
// Shared test helpers: bitmap builders, a JPEG encoder for fixtures made at
// test time, a scoped temporary directory and a runner for the real binary.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
};
std::vector<uint8_t> encodeJpegWith(const Bitmap& bmp, const JpegEncoding& encoding);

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

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);
std::vector<uint8_t> readFile(const std::string& path);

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

// A FILE* whose output is kept in memory, for code that writes to a stream.
class CapturedStream {
 public:
  CapturedStream() : stream(open_memstream(&data_, &size_)) {}
  ~CapturedStream() {
    if (stream) std::fclose(stream);
    std::free(data_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  // Everything written so far.
  std::string text() {
    std::fflush(stream);
    return std::string(data_, size_);
  }

 private:
  // Declared before `stream`: open_memstream sets them as the stream opens.
  char* data_ = nullptr;
  size_t size_ = 0;

 public:
  FILE* const stream;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

// Runs the built vesko binary with the arguments in directory cwd.
RunResult runVesko(const std::vector<std::string>& args, const std::string& cwd);

// Like runVesko, with `inChild` called in the child process just before the
// binary is started (to lower a resource limit or drop root's rights).
RunResult runVeskoWith(const std::vector<std::string>& args, const std::string& cwd,
                       const std::function<void()>& inChild);

// Runs `work` in a forked child and returns the text it produced (the
// child's exit status is not looked at). Lets a test change its process
// (rights, limits) without changing the test process.
std::string inChildProcess(const std::function<std::string()>& work);

// The user and group that dropRootRights switches to.
inline constexpr unsigned kUnprivilegedId = 65534;

// For a process running as root: takes on user and group kUnprivilegedId
// without supplementary groups, so that file permissions apply to it as
// they do to an ordinary user. Does nothing for a process that is not root.
// Ends the process with status 125 when it cannot.
void dropRootRights();

// When running as root: hands the tree (links themselves, not their targets)
// to kUnprivilegedId, so that a process after dropRootRights owns it as the
// test does. Does nothing otherwise.
void giveTreeToUnprivilegedUser(const std::string& path);

// True when a process after dropRootRights can enter and read the directory
// (its parents may bar the way, for instance a temporary directory below a
// home directory).
bool unprivilegedCanReach(const std::string& dir);

// True when a process after dropRootRights can run the built vesko binary
// (a build below a private directory, such as one made by mktemp -d, bars it).
bool unprivilegedCanRunVesko();

// Replaces every seconds figure of the timing lines ("%10.4f sec.") by
// "<t> sec." so outputs can be compared exactly.
std::string maskSeconds(const std::string& err);

}  // namespace vesko::test
