#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesko {

// The order the files of a threaded load begin in. A file that takes long
// and begins late ends the pass alone on one core, so a file begins ahead of
// its turn by an amount that grows with its size.

// The furthest a file may begin ahead of its turn is one place less than
// this; the loader makes no file a candidate further on than this many
// places past the first file not begun.
constexpr size_t kMaxPull = 1024;

// Turns the file sizes in `keys` (in command-line order, none negative)
// into start keys for `workers` workers: file i gets
//
//   i - pull(i),  pull(i) = 4 * workers * size(i) / mean size, below kMaxPull
//
// (the fraction dropped). While a file of m mean sizes loads, the other
// workers load about m * workers files; the factor allows for multi-scan
// files, which cost more per byte than the size tells. With every size 0
// the keys are the indices. Allocates nothing.
void sizesToStartKeys(std::vector<int64_t>& keys, unsigned workers);

// The start order over start keys: file a begins before file b when its
// key is lower, or the keys are equal and a comes first on the command
// line (files of one size begin in command-line order).
inline bool beginsBefore(const std::vector<int64_t>& keys, size_t a, size_t b) {
  return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
}

}  // namespace vesko
