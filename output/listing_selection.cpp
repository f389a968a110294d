#include "output/listing_selection.h"

#include "output/listings.h"

namespace vesko {

namespace {

// Whether the listing starts a new run (group or sub-group) at `p` after
// `last`, the picture it showed before.
bool startsNewRun(ListingChoice choice, const ImageSignature& last, const ImageSignature& p) {
  if (choice == ListingChoice::near) return last.groupNo != p.groupNo;
  return last.groupNo != p.groupNo || last.subGroupNo != p.subGroupNo;
}

}  // namespace

std::vector<SelectedPicture> selectListed(const std::vector<ImageSignature*>& resultOrder,
                                          ListingChoice choice) {
  std::vector<SelectedPicture> selected;
  const size_t n = resultOrder.size();
  if (choice == ListingChoice::all) {
    for (size_t i = 0; i < n; ++i) selected.push_back({i, false});
    return selected;
  }
  if (choice == ListingChoice::notSameDirectory) {
    for (size_t i = 0; i < n; ++i) {
      const ImageSignature& p = *resultOrder[i];
      if (p.subGroupNo == 0) continue;
      // The group runs up to the next grouped picture of another group;
      // pictures without a sub-group within it are passed over.
      size_t end = i + 1;
      while (end < n &&
             (resultOrder[end]->subGroupNo == 0 || resultOrder[end]->groupNo == p.groupNo))
        ++end;
      bool elsewhere = false;
      for (size_t k = i + 1; k < end; ++k)
        if (resultOrder[k]->subGroupNo != 0 && outsideDirectoryOf(p.path, resultOrder[k]->path))
          elsewhere = true;
      if (elsewhere) {
        for (size_t k = i; k < end; ++k)
          if (resultOrder[k]->subGroupNo != 0) selected.push_back({k, false});
        selected.back().blankAfter = true;
      }
      i = end - 1;
    }
    return selected;
  }
  const bool same = choice == ListingChoice::same;
  for (size_t i = 0; i < n; ++i) {
    const ImageSignature& p = *resultOrder[i];
    if (same ? p.memberNo == 0 : p.subGroupNo == 0) continue;
    if (!selected.empty() && startsNewRun(choice, *resultOrder[selected.back().position], p))
      selected.back().blankAfter = true;
    selected.push_back({i, false});
  }
  return selected;
}

}  // namespace vesko
