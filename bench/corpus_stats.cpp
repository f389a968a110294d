// Loads a corpus through the tool's own loader and image list, one file at a
// time, matches all pairs and prints the terms of the memory bound the bench
// checks: the largest file, the largest decoded bitmap (and, beside the
// bound, libjpeg's largest coefficient buffer), the number of
// pictures and the number of recorded matches (map entries; each matching
// pair is recorded in both pictures' maps), and the share of pairs that get
// past the distance's early tests.
//
//   corpus_stats [-i] FILE... | @LISTFILE
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "list_file.h"
#include "image/jpeg_loader.h"
#include "match/image_list.h"
#include "signature/image_signature.h"

namespace {

struct HeaderErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void onFatal(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<HeaderErrors*>(cinfo->err)->jump, 1); }
void onMessage(j_common_ptr) {}

// Bytes of the whole-picture coefficient buffer libjpeg keeps while it
// decodes a multi-scan (progressive) file: one 128-byte block per 8x8 block
// of every component at full size, whatever the output scale. 0 for
// single-scan files, which libjpeg decodes a row of blocks at a time.
uint64_t coefficientBufferBytes(const uint8_t* bytes, size_t size) {
  jpeg_decompress_struct cinfo{};
  HeaderErrors err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onFatal;
  err.pub.output_message = onMessage;
  jpeg_create_decompress(&cinfo);
  uint64_t total = 0;
  if (setjmp(err.jump) == 0) {
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (jpeg_has_multiple_scans(&cinfo))
      for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const uint64_t across = (uint64_t{cinfo.image_width} * comp.h_samp_factor + 8ull * cinfo.max_h_samp_factor - 1) /
                                (8ull * cinfo.max_h_samp_factor);
        const uint64_t down = (uint64_t{cinfo.image_height} * comp.v_samp_factor + 8ull * cinfo.max_v_samp_factor - 1) /
                              (8ull * cinfo.max_v_samp_factor);
        total += across * down * sizeof(JBLOCK);
      }
  }
  jpeg_destroy_decompress(&cinfo);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  bool scaled = true;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-i") == 0) {
      scaled = false;
    } else if (argv[i][0] == '@') {
      if (!readList(argv[i] + 1, files)) {
        std::fprintf(stderr, "corpus_stats: cannot read %s\n", argv[i] + 1);
        return 2;
      }
    } else {
      files.emplace_back(argv[i]);
    }
  }

  vesko::ImageList list;
  std::vector<uint8_t> buffer;
  uint64_t largestFile = 0, largestBitmap = 0, largestCoefficients = 0, bytes = 0;
  for (const std::string& path : files) {
    buffer.clear();
    vesko::DecodeOutcome decoded;
    if (vesko::readFileInto(path.c_str(), buffer)) {
      bytes += buffer.size();
      largestFile = std::max<uint64_t>(largestFile, buffer.size());
      if (buffer.size() >= 2 && buffer[0] == 0xFF && buffer[1] == 0xD8)
        largestCoefficients = std::max(largestCoefficients, coefficientBufferBytes(buffer.data(), buffer.size()));
      decoded = vesko::decodeJpegFile(path.c_str(), buffer.data(), buffer.size(), scaled);
      if (decoded.image)
        largestBitmap = std::max<uint64_t>(
            largestBitmap, static_cast<uint64_t>(decoded.image->bitmap.rowStride) * decoded.image->bitmap.height);
    }
    list.add(std::move(decoded.image), static_cast<uint32_t>(buffer.size()));
  }
  uint64_t entries = 0, passed = 0;
  if (list.fillWorkingVector()) {
    list.matchAllPairs();
    const std::vector<vesko::ImageSignature*>& v = list.workingVector;
    for (const vesko::ImageSignature* s : v) entries += s->matches.size();
    // How the corpus spreads: pairs that get past the distance's early tests.
    for (size_t i = 0; i < v.size(); ++i)
      for (size_t j = i + 1; j < v.size(); ++j) passed += vesko::isUnrelatedPair(*v[i], *v[j]) ? 0 : 1;
  }
  const double pairs = static_cast<double>(list.recordCount()) * (static_cast<double>(list.recordCount()) - 1) / 2;
  std::printf("pictures=%zu\nbytes=%llu\nlargest_file=%llu\nlargest_bitmap=%llu\nlargest_coefficient_buffer=%llu\nmatch_entries=%llu\nearly_test_pass_share=%.5f\n",
              list.recordCount(), static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(largestFile), static_cast<unsigned long long>(largestBitmap),
              static_cast<unsigned long long>(largestCoefficients),
              static_cast<unsigned long long>(entries), pairs > 0 ? static_cast<double>(passed) / pairs : 0.0);
  return 0;
}
