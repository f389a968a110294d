// STUB: to be replaced by the image list implementation.
#include "match/image_list.h"

namespace vesko {

ImageList::~ImageList() = default;
bool ImageList::add(ImageFileHandle image, uint32_t fileSize) {
  auto* rec = new ImageSignature(std::move(image), fileSize);
  addRecord(rec);
  return true;
}
void ImageList::addRecord(ImageSignature* record) { record->loadSeq = nextSeq_++; entries_.insert(record); }
size_t ImageList::recordCount() const { return entries_.size(); }
bool ImageList::fillWorkingVector() {
  if (entries_.size() == 0) return false;
  workingVector.clear();
  entries_.inOrder(workingVector);
  return true;
}
void ImageList::matchAllPairs() {}
void ImageList::buildGroups() {}
bool initialOrderBefore(const ImageSignature&, const ImageSignature&) { return false; }

}  // namespace vesko
