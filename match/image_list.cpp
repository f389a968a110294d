#include "match/image_list.h"

#include <utility>

#include "match/grouping.h"
#include "match/pair_matching.h"

namespace vesko {

ImageList::~ImageList() {
  // The working vector holds plain pointers: free it first, then the tree
  // drops its reference to every record, which destroys them.
  std::vector<ImageSignature*>().swap(workingVector);
}

bool ImageList::add(ImageFileHandle image, uint32_t fileSize) {
  SignatureHandle record(new ImageSignature(std::move(image), fileSize));
  addRecord(record.get());
  return true;  // `record` goes out of scope: the tree is the only holder
}

void ImageList::addRecord(ImageSignature* record) {
  record->loadSeq = nextSeq_++;
  entries_.insert(record);
}

size_t ImageList::recordCount() const { return entries_.size(); }

bool ImageList::fillWorkingVector() {
  if (entries_.size() == 0) return false;
  workingVector.clear();
  entries_.inOrder(workingVector);
  return true;
}

void ImageList::matchAllPairs(unsigned workers) {
  alike_ = matchAllPairsAlike(workingVector, workers);
}

void ImageList::buildGroups() { workingVector = buildGroupsOver(workingVector); }

bool initialOrderBefore(const ImageSignature& a, const ImageSignature& b) {
  // Key 1: shape, with a tolerance band of 100 (aspect values stay far below
  // 2^30 in magnitude, so the difference is computed without overflow).
  const int64_t d = int64_t{a.orientedAspect} - int64_t{b.orientedAspect};
  if (d <= -100) return true;
  if (d >= 100) return false;
  // Keys 2 to 4 ascending: coarse layout, fine layout, mean colour (Cr, Cb, Y).
  if (a.lumaMask4 != b.lumaMask4) return a.lumaMask4 < b.lumaMask4;
  if (a.lumaMask != b.lumaMask) return a.lumaMask < b.lumaMask;
  const uint32_t colourA = (uint32_t{a.meanCr8} << 16) | (uint32_t{a.meanCb8} << 8) | a.meanY8;
  const uint32_t colourB = (uint32_t{b.meanCr8} << 16) | (uint32_t{b.meanCb8} << 8) | b.meanY8;
  if (colourA != colourB) return colourA < colourB;
  // Keys 5 to 7 descending: area, width, file size.
  const uint32_t areaA = a.jpegWidth * a.jpegHeight;
  const uint32_t areaB = b.jpegWidth * b.jpegHeight;
  if (areaA != areaB) return areaA > areaB;
  if (a.jpegWidth != b.jpegWidth) return a.jpegWidth > b.jpegWidth;
  return a.fileSize > b.fileSize;
}

}  // namespace vesko
