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

void ImageList::add(ImageFileHandle image, uint32_t fileSize) {
  SignatureHandle record(new ImageSignature(std::move(image), fileSize));
  addRecord(record.get());
}  // `record` goes out of scope: the tree is the only holder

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

void ImageList::matchAllPairs(unsigned workers, bool oriented, const EarlierPairs* earlier,
                              PassPairs* found) {
  alike_ = matchAllPairsAlike(workingVector, workers, oriented, &measuredPairs_, earlier, found);
}

void ImageList::buildGroups() { workingVector = buildGroupsOver(workingVector); }

}  // namespace vesko
