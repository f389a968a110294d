#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// Where the listings write and in which form: picture names to `out`,
// names refused by batch lines to `err`; batchMode 0 a plain listing, 1 copy
// and 2 move batch lines whose new names start with `prefix`.
struct ListingOutput {
  FILE* out = stdout;
  FILE* err = stderr;
  int32_t batchMode = 0;
  std::string prefix = "tmp\\img";
};

// Prints one picture's line: its quoted path, or a copy/move batch line.
void printName(const ListingOutput& output, uint32_t groupNo, uint16_t subGroupNo,
               uint16_t memberNo, const ImageSignature& signature);

// The listings walk the pictures in result order and print with printName.
void printAllNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output);
void printNearNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output);
void printSameNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output);

// Gathers the pictures of one group for the not-same-directory listing;
// destruction flushes the last group.
struct GroupBuffer {
  explicit GroupBuffer(const ListingOutput& output) : output(output) {}
  GroupBuffer(const GroupBuffer&) = delete;
  GroupBuffer& operator=(const GroupBuffer&) = delete;
  ~GroupBuffer() { flush(); }

  // Prints the gathered group (then a blank line) when a picture lies
  // outside the first picture's directory. Does not empty the buffer.
  void flush();

  const ListingOutput& output;
  std::vector<const ImageSignature*> pictures;
  uint32_t groupNo = 0;
};

void printNotSameDirNames(const std::vector<ImageSignature*>& resultOrder, GroupBuffer& buffer);

}  // namespace vesko
