/*
 * Measures listed pictures against the first of their group, and works out which files add bytes
 * to a total. Group firsts come from the whole result order, so a picture finds its leader even
 * when that leader is not listed. The byte count is separate and depends on the order of its
 * files.
 */
#include "report/leader_facts.h"

#include <set>
#include <utility>

#include "match/run_distance.h"

namespace vesko {

uint8_t exifOrientationOf(unsigned orientation) {
  // orientations.h: 0 itself, 1 mirrored left to right, 2 top to bottom,
  // 3 half turn, 4 transposed, 5 quarter anticlockwise, 6 quarter
  // clockwise, 7 transversed.
  static const uint8_t exif[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return orientation < 8 ? exif[orientation] : 1;
}

void fillLeaderFacts(const std::vector<ImageSignature*>& resultOrder, bool everyOrientation,
                     std::vector<ListedFacts>& listed) {
  // The first picture of each position's group, found once.
  std::vector<size_t> leaderOf(resultOrder.size());
  size_t leader = 0;
  for (size_t i = 0; i < resultOrder.size(); ++i) {
    const ImageSignature& p = *resultOrder[i];
    // Sub-group 0 stands alone and also ends the group before it; groups 7, 7, 9 in sub-groups 1,
    // 2, 1 give leaders 0, 0, 2.
    if (i == 0 || p.subGroupNo == 0 || resultOrder[i - 1]->subGroupNo == 0 ||
        p.groupNo != resultOrder[i - 1]->groupNo)
      leader = i;
    leaderOf[i] = leader;
  }
  for (ListedFacts& facts : listed) {
    // Set before the skips below, so leaders and ungrouped pictures keep no stale values.
    facts.distanceToLeader = 0;
    facts.orientationToLeader = 1;
    if (facts.position >= resultOrder.size()) continue;
    const size_t first = leaderOf[facts.position];
    if (first == facts.position || resultOrder[facts.position]->subGroupNo == 0) continue;
    const DistanceAndOrientation found = runDistanceAndOrientation(
        *resultOrder[facts.position], *resultOrder[first], everyOrientation);
    facts.distanceToLeader = found.distance;
    facts.orientationToLeader = exifOrientationOf(found.orientation);
  }
}

std::vector<Counted> countedBytesOf(const std::vector<CountedFile>& files) {
  std::vector<Counted> counted(files.size());
  std::set<std::pair<uint64_t, uint64_t>> seen;  // device, file number
  for (size_t k = 0; k < files.size(); ++k) {
    const CountedFile& f = files[k];
    // Tested first, so a link never enters `seen` and a later real name still counts in full.
    if (f.symbolicLink) {
      counted[k].as = "link";
    } else if (f.hasFileNo && !seen.insert({f.device, f.fileNo}).second) {
      counted[k].as = "hard link";
    } else {
      counted[k].bytes = f.size;
    }
  }
  return counted;
}

}  // namespace vesko
