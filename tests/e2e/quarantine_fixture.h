#pragma once
// What the quarantine tests of both systems build and compare: the files of
// a tree by their relative paths, and the small library that two runs with
// opposite rules act on.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace vesko::test {

using Files = std::map<std::string, std::vector<uint8_t>>;

// Every regular file below `root` (a link to one included) with its bytes,
// by its path relative to it ('/' between folders); with `withLinks` also
// every other symbolic link, with no bytes.
inline Files filesBelow(const std::string& root, bool withLinks = false) {
  namespace fs = std::filesystem;
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    if (entry.is_regular_file())
      files[name] = readFile(entry.path().string());
    else if (withLinks && entry.is_symlink())
      files[name] = {};
  }
  return files;
}

// Writes into `pics` (its folders x/y made) three copies of one scene in
// three sizes, x/a.jpg, x/y/b.jpg and c.jpg, and two of another, one.jpg
// the larger, dated oldest first in that order.
inline void writeRoundsLibrary(const std::string& pics) {
  createDirectories(pics + "/x/y");
  const Bitmap first = scene(320, 240, 41);
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"x/a.jpg", encodeJpeg(first, 90)},
      {"x/y/b.jpg", encodeJpeg(first, 80)},
      {"c.jpg", encodeJpeg(first, 70)},
      {"one.jpg", encodeJpeg(scene(200, 150, 42), 90)},
      {"two.jpg", encodeJpeg(resized(scene(200, 150, 42), 100, 75), 90)},
  };
  int64_t stamp = 1000000000;
  for (const auto& [name, bytes] : files) {
    writeFile(pics + "/" + name, bytes);
    setFileStamp(pics + "/" + name, stamp += 1000);
  }
}

}  // namespace vesko::test
