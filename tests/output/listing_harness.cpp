/*
 * Turns a test's records into signatures, and runs the chosen listing over them with its output
 * captured in memory. Settings in the output member can be changed between construction and
 * printing.
 */
#include "output/listing_harness.h"

namespace vesko::test {

ListingHarness::ListingHarness(const std::vector<Pic>& pics, int32_t batchMode) {
  output.out = out.stream;
  output.err = err.stream;
  output.batchMode = batchMode;
  for (const Pic& p : pics) {
    ImageSignature& s = storage.emplace_back();
    s.path = keptPath(p.path);
    s.groupNo = p.groupNo;
    s.subGroupNo = p.subGroupNo;
    s.memberNo = p.memberNo;
    s.jpegWidth = p.width;
    s.jpegHeight = p.height;
    s.fileSize = p.fileSize;
    // The pointers stay valid as more records are added, because a deque does not move its
    // elements when it grows at the end.
    order.push_back(&s);
  }
}

void ListingHarness::print(Listing listing) {
  switch (listing) {
    case Listing::All: printAllNames(order, output); break;
    case Listing::Near: printNearNames(order, output); break;
    case Listing::Same: printSameNames(order, output); break;
    case Listing::NotSameDir: {
      GroupBuffer buffer(output);
      printNotSameDirNames(order, buffer);
    } break;  // the buffer's destruction judges the last group
  }
}

}  // namespace vesko::test
