// STUB: to be replaced by group building.
#include "match/grouping.h"

namespace vesko {

void groupComponent(ImageSignature&, std::vector<ImageSignature*>&, uint32_t&) {}
void orderComponent(ImageSignature&, std::vector<ImageSignature*>&) {}
bool hasNearGroupedPartner(const ImageSignature&) { return false; }
bool inGroupBefore(const ImageSignature&, const ImageSignature&) { return false; }
std::vector<ImageSignature*> buildGroupsOver(const std::vector<ImageSignature*>& v) { return v; }

}  // namespace vesko
