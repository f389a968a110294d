/*
 * Leaves out groups made up of reference files alone, by finding the highest group number,
 * flagging groups with a new file, then copying the flagged groups' pictures.
 */
#include "output/reference_groups.h"

#include <cstdint>

namespace vesko {

std::vector<ImageSignature*> groupsWithNewFiles(const std::vector<ImageSignature*>& resultOrder) {
  uint32_t lastGroup = 0;
  for (const ImageSignature* picture : resultOrder)
    if (picture->groupNo > lastGroup) lastGroup = picture->groupNo;
  // Indexed by group number: a highest of 5 needs six slots, 0 to 5.
  std::vector<uint8_t> hasNewFile(size_t{lastGroup} + 1, 0);
  for (const ImageSignature* picture : resultOrder)
    if (!picture->isReference) hasNewFile[picture->groupNo] = 1;
  std::vector<ImageSignature*> shown;
  shown.reserve(resultOrder.size());
  for (ImageSignature* picture : resultOrder)
    if (hasNewFile[picture->groupNo]) shown.push_back(picture);
  return shown;
}

}  // namespace vesko
