#pragma once
#include <cstdint>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// Grouping of one picture: alone when it has no partners, else its whole
// connected component (chain order, groups, sub-groups). Appends the grouped
// pictures to `result`; may advance `groupCounter`.
void groupComponent(ImageSignature& picture, std::vector<ImageSignature*>& result,
                    uint32_t& groupCounter);

// The picture's connected component in chain order.
void orderComponent(ImageSignature& picture, std::vector<ImageSignature*>& component);

// True when some match at distance 20 or less names a grouped picture.
bool hasNearGroupedPartner(const ImageSignature& picture);

// In-group comparator: flatChroma clear first, then larger area, sameCount,
// sameCount+nearCount, all matches, fileSize.
bool inGroupBefore(const ImageSignature& a, const ImageSignature& b);

// The whole pass over pictures in initial order; returns the result order.
std::vector<ImageSignature*> buildGroupsOver(const std::vector<ImageSignature*>& initialOrder);

}  // namespace vesko
