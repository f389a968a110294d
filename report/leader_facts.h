#pragma once
// How each listed picture stands to its group's first picture, and the
// bytes each file counts for in what is set aside. Pure.
#include <cstdint>
#include <string>
#include <vector>

#include "report/report_data.h"
#include "signature/image_signature.h"

namespace vesko {

// An EXIF orientation value (1 to 8, 1 upright; image/picture_ops.h
// turnedUpright) for an orientation of signature/orientations.h: the picture
// shown as that value says stands as the orientation turns it.
uint8_t exifOrientationOf(unsigned orientation);

// Sets distanceToLeader and orientationToLeader of each listed picture:
// the run's distance to the first picture of its group in result order and,
// with `everyOrientation`, the orientation in which it matches that picture
// (exifOrientationOf; 1 otherwise, and for a picture in no group).
void fillLeaderFacts(const std::vector<ImageSignature*>& resultOrder, bool everyOrientation,
                     std::vector<ListedFacts>& listed);

// One listed file as the file system shows it.
struct CountedFile {
  uint64_t size = 0;
  bool symbolicLink = false;
  bool hasFileNo = false;  // device and fileNo are known
  uint64_t device = 0;
  uint64_t fileNo = 0;
};

// What each file of `files` (in listing order) counts for: its size; 0 and
// "link" for a symbolic link; 0 and "hard link" for a name of a file that a
// name listed earlier (not a link) already counted.
struct Counted {
  uint64_t bytes = 0;
  std::string as;
};
std::vector<Counted> countedBytesOf(const std::vector<CountedFile>& files);

}  // namespace vesko
