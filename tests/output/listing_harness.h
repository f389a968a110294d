#pragma once
// Runs the listings over records laid out by a test: the listing output
// goes into memory, the records stand in result order.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "output/listings.h"
#include "support/test_support.h"

namespace vesko::test {

// One record: its path written with '\' between directories (keptPath turns
// it into the form the run keeps), its numbers, its JPEG's size.
struct Pic {
  const char* path;
  uint32_t groupNo;
  uint32_t subGroupNo;
  uint32_t memberNo;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fileSize = 0;
};

enum class Listing { All, Near, Same, NotSameDir };

struct ListingHarness {
  explicit ListingHarness(const std::vector<Pic>& pics, int32_t batchMode = kPlainLines);
  ListingHarness(const ListingHarness&) = delete;
  ListingHarness& operator=(const ListingHarness&) = delete;

  // Prints the records with one listing; NotSameDir judges the last group
  // as the buffer goes, as the run does.
  void print(Listing listing);

  CapturedStream out;
  CapturedStream err;
  ListingOutput output;
  std::deque<ImageSignature> storage;
  std::vector<ImageSignature*> order;
};

}  // namespace vesko::test
