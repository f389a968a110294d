#pragma once
#include <cstdint>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

struct RunContext;

// The listings walk the pictures in result order and print with printName.
void printAllNames(const std::vector<ImageSignature*>& resultOrder, RunContext& run);
void printNearNames(const std::vector<ImageSignature*>& resultOrder, RunContext& run);
void printSameNames(const std::vector<ImageSignature*>& resultOrder, RunContext& run);

// Gathers the pictures of one group for the not-same-directory listing;
// destruction flushes the last group.
struct GroupBuffer {
  explicit GroupBuffer(RunContext& run) : run(run) {}
  GroupBuffer(const GroupBuffer&) = delete;
  GroupBuffer& operator=(const GroupBuffer&) = delete;
  ~GroupBuffer() { flush(); }

  // Prints the gathered group (then a blank line) when a picture lies
  // outside the first picture's directory. Does not empty the buffer.
  void flush();

  RunContext& run;
  std::vector<const ImageSignature*> pictures;
  uint32_t groupNo = 0;
};

void printNotSameDirNames(const std::vector<ImageSignature*>& resultOrder, GroupBuffer& buffer);

}  // namespace vesko
