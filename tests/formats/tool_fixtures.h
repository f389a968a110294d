#pragma once
// Fixtures of the picture formats other than JPEG, made at test time from
// generated bitmaps by the system's own encoders (ImageMagick's convert,
// cwebp and img2webp, avifenc, heif-enc), and the checks the decoder tests
// share.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format_picture.h"
#include "support/test_support.h"

namespace vesko::test {

// Writes the bitmap as a binary PPM (3 channels) or PGM (1 channel).
void writePnm(const std::string& path, const Bitmap& bitmap);

// Runs a command line of the shell whose first word is the tool's full
// path; its output goes to a log beside `output`. Returns "" when the tool
// made `output`, else what went wrong (a missing tool named as such, with
// the set-up step that installs it), for the test's failure message. The
// file is a stored fixture (support/fixture_cache.h), keyed by the command
// with the paths of output's folder as placeholders and the bytes of the
// files it names as quoted words: the Windows build takes it from the
// folder of stored fixtures instead of running the tool.
std::string runTool(const std::string& tool, const std::string& arguments,
                    const std::string& output);

// The tools' paths: Debian's own (/usr/bin/convert, not a stand-in found
// earlier in PATH).
inline const std::string kConvert = "/usr/bin/convert";
inline const std::string kCwebp = "/usr/bin/cwebp";
inline const std::string kImg2webp = "/usr/bin/img2webp";
inline const std::string kAvifenc = "/usr/bin/avifenc";
inline const std::string kHeifEnc = "/usr/bin/heif-enc";

// A single-quoted shell word.
std::string quoted(const std::string& text);

// The mean absolute difference between the decoded samples and the
// bitmap's, over every sample; a large figure (1000) when their sizes or
// channels differ.
double meanDifference(const FormatPicture& picture, const Bitmap& bitmap);

// What a decoder is asked in the tests: a pixel limit far above the
// fixtures, and a reserve that counts its calls and the bytes asked.
struct CountedRequest {
  uint64_t calls = 0;
  uint64_t bytes = 0;
  bool grant = true;
  FormatRequest request(uint64_t maxPixels = 100'000'000);
};

// The bytes with a 32-bit big- or little-endian value written at `at`.
void putBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void putLittleEndian16(std::vector<uint8_t>& bytes, size_t at, uint16_t value);
void putLittleEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

// The first offset of `tag` in the bytes, or bytes.size() when it is absent.
size_t findBytes(const std::vector<uint8_t>& bytes, const std::string& tag, size_t from = 0);

}  // namespace vesko::test
