#pragma once
// The files of the thread-start tests: pictures with alike copies, two
// damaged files, a file that is not a JPEG and a missing file.
#include <string>
#include <vector>

#include "image/damaged_jpegs.h"
#include "support/test_support.h"

namespace vesko::test {

// Writes f0.jpg .. f29.jpg into `dir` (f23.jpg stays missing) and returns
// their paths in that order.
inline std::vector<std::string> writeThreadStartFiles(const TempDir& dir) {
  std::vector<std::string> paths;
  const std::vector<DamagedJpeg> damaged = damagedJpegs();
  for (int i = 0; i < 30; ++i) {
    paths.push_back(dir.file(std::string("f").append(std::to_string(i)).append(".jpg")));
    if (i == 7) {
      writeFile(paths.back(), damaged[0].bytes);
    } else if (i == 19) {
      writeFile(paths.back(), damaged.back().bytes);
    } else if (i == 11) {
      writeFile(paths.back(), std::string("text\n"));
    } else if (i != 23) {  // 23 stays missing
      const int base = i % 10;  // every picture has alike copies
      writeFile(paths.back(),
                encodeJpeg(scene(40 + 3 * base, 30 + 2 * base, static_cast<uint32_t>(base)), 60 + i));
    }
  }
  return paths;
}

}  // namespace vesko::test
